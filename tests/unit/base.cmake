# The platform's base: SemVer, file names, threads, the diagnostic log and
# the fail-fast end.
tavora_unit_test(platform_base_tests
  SOURCES base/semver_test.cpp base/file_name_test.cpp base/process_test.cpp
    base/diagnostic_test.cpp
  LIBS platform_base)
