# The invoke channel's decoder and host end, and the portable parts of the
# core command groups.
tavora_unit_test(platform_invoke_tests
  SOURCES
    invoke/invoke_channel_test.cpp
    invoke/command_groups_test.cpp
    invoke/bounded_resources_test.cpp
  LIBS platform_core)
target_include_directories(platform_invoke_tests PRIVATE "${PROJECT_SOURCE_DIR}/platform/core/src")
