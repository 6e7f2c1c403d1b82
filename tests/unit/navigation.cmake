# The navigation allow-list: one case table, through allow_navigation and
# through the navcheck binary.
find_package(nlohmann_json REQUIRED)
set(navigation_cases "${CMAKE_CURRENT_SOURCE_DIR}/data/navigation_cases.json")
tavora_unit_test(navigation_test SOURCES navigation_test.cpp
                 LIBS tavora_navigation nlohmann_json::nlohmann_json)
target_compile_definitions(navigation_test PRIVATE NAVIGATION_CASES="${navigation_cases}")

if(TARGET navcheck)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME navcheck_cases
           COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/navcheck_test.py"
                   --navcheck $<TARGET_FILE:navcheck> --cases "${navigation_cases}"
                   --home "${TAVORA_HOME_DOMAIN}" --media "${TAVORA_MEDIA_HOST}")
  set_tests_properties(navcheck_cases PROPERTIES LABELS e2e)
endif()
