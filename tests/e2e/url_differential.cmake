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

  # libFuzzer target for the parser; built with clang only, not run by ctest.
  # libstdc++ 12's <expected> needs clang 16 or later (Debian: clang-19 and
  # libclang-rt-19-dev):
  #   cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_C_COMPILER=clang-19
  #   cmake --build build/fuzz --target url_fuzzer && build/fuzz/tests/e2e/url_fuzzer -max_total_time=60
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    get_target_property(url_sources platform_url SOURCES)
    get_target_property(url_dir platform_url SOURCE_DIR)
    list(TRANSFORM url_sources PREPEND "${url_dir}/")
    add_executable(url_fuzzer "${differential_dir}/url_fuzzer.cpp" ${url_sources})
    target_include_directories(url_fuzzer PRIVATE
                               $<TARGET_PROPERTY:platform_url,INCLUDE_DIRECTORIES>)
    target_link_libraries(url_fuzzer PRIVATE PkgConfig::ICU_UC)
    target_compile_options(url_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(url_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
  endif()
endif()
