# The fake backend, the application assembled on it as the shell assembles
# it, and a way to call its handlers, for tests of the command groups, the
# command host and the fuzzers.
add_library(platform_test_support STATIC support/fake_backend.cpp support/fake_app.cpp
            support/assembled_app.cpp support/page_calls.cpp)
# The tests of the command layer see its private state.
target_include_directories(platform_test_support PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}"
                           "${PROJECT_SOURCE_DIR}/platform/commands/src")
target_link_libraries(platform_test_support PUBLIC platform_commands GTest::gtest)
tavora_warnings(platform_test_support)
