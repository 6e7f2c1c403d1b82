# The Windows backend's portable part: the WebView2 engine's options,
# settings and the binding's pure rules.
tavora_unit_test(win32_engine_profile_tests
  SOURCES win32/engine_profile_test.cpp
  LIBS platform_core)
target_include_directories(win32_engine_profile_tests PRIVATE
  "${PROJECT_SOURCE_DIR}/platform/win32/src")
