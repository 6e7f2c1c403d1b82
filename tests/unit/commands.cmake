# The core command groups, driven through a fake backend.
tavora_unit_test(platform_commands_tests
  SOURCES commands/command_groups_test.cpp
  LIBS platform_test_support)
target_include_directories(platform_commands_tests PRIVATE "${PROJECT_SOURCE_DIR}/platform/commands/src")
