# Names offered for downloads and the bounded diagnostics of the invoke channel.
tavora_unit_test(platform_hardening_tests
  SOURCES core/file_name_test.cpp core/drop_log_test.cpp
  LIBS platform_core)
target_include_directories(platform_hardening_tests PRIVATE "${PROJECT_SOURCE_DIR}/platform/core/src")
