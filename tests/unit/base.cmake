# The platform's base: SemVer, file names, threads, the diagnostic log and
# the fail-fast end.
tavora_unit_test(platform_base_tests
  SOURCES base/semver_test.cpp base/file_name_test.cpp base/process_test.cpp
    base/diagnostic_test.cpp base/words_test.cpp
  LIBS platform_base)
# The compiled-in catalog's lookup is private to the base.
target_include_directories(platform_base_tests PRIVATE "${PROJECT_SOURCE_DIR}/platform/base/src")
