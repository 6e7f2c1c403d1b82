# The fake backend and an application running on it, for tests of the
# command groups and the command host.
add_library(platform_test_support STATIC support/fake_backend.cpp support/fake_app.cpp)
target_include_directories(platform_test_support PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(platform_test_support PUBLIC platform_commands GTest::gtest)
tavora_warnings(platform_test_support)
