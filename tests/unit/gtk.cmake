# The Linux backend's own rules, its factory and its default window icon.
if(TARGET platform_gtk)
  tavora_unit_test(platform_gtk_tests
    SOURCES gtk/engine_policy_test.cpp gtk/default_icon_test.cpp gtk/backend_test.cpp
    LIBS platform_gtk)
  target_include_directories(platform_gtk_tests PRIVATE "${PROJECT_SOURCE_DIR}/platform/gtk/src")
endif()
