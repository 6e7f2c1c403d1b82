# The URL parser against whatwg-url, the reference implementation of the URL
# Standard (node, tests/js/node_modules from scripts/setup), on generated inputs.
if(NOT CMAKE_CROSSCOMPILING)
  set(differential_dir "${PROJECT_SOURCE_DIR}/tests/differential")
  add_executable(url_driver "${differential_dir}/url_driver.cpp")
  target_link_libraries(url_driver PRIVATE platform_url)
  tavora_warnings(url_driver)

  find_program(NODE_EXECUTABLE node REQUIRED)
  add_test(NAME url_differential
           COMMAND "${NODE_EXECUTABLE}" "${differential_dir}/run.mjs"
                   --driver $<TARGET_FILE:url_driver> --count 200000 --seed 1)
  set_tests_properties(url_differential PROPERTIES LABELS "e2e;diff" TIMEOUT 600)
endif()
