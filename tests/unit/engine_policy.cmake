# The Linux backend's choice of engine settings from the machine's rendering facts.
tavora_unit_test(platform_gtk_policy_tests
  SOURCES backend/engine_policy_test.cpp
  LIBS platform_gtk)
target_include_directories(platform_gtk_policy_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/gtk/src)
