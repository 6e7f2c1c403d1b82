# The Windows binding's portable rules, tested on the build machine.
tavora_unit_test(win32_engine_profile_tests
  SOURCES win32/engine_profile_test.cpp
  LIBS platform_app)
target_include_directories(win32_engine_profile_tests PRIVATE
  "${PROJECT_SOURCE_DIR}/platform/win32/src")
