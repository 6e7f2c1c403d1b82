# The running application: recovery rules, the fixed-runtime folder, the
# pre-check of invoke posts on a window, and resource bounds.
tavora_unit_test(platform_app_tests
  SOURCES
    app/recovery_test.cpp
    app/web_policy_test.cpp
    app/runtime_folder_test.cpp
    app/invoke_intake_test.cpp
    app/bounded_resources_test.cpp
  LIBS platform_test_support)
