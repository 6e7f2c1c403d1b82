# The Linux backend's own rules, and its factory.
if(TARGET platform_gtk)
  tavora_unit_test(platform_gtk_tests
    SOURCES gtk/rendering_test.cpp gtk/backend_test.cpp gtk/parity_test.cpp
    LIBS platform_gtk)
  target_include_directories(platform_gtk_tests PRIVATE "${PROJECT_SOURCE_DIR}/platform/gtk/src")
endif()
