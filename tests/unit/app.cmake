# The running application: recovery rules, the web policy, the permission
# answers and the fixed-runtime folder.
tavora_unit_test(platform_app_tests
  SOURCES
    app/page_dialogs_test.cpp
    app/page_requests_test.cpp
    app/recovery_test.cpp
    app/web_policy_test.cpp
    app/permission_store_test.cpp
    app/question_test.cpp
    app/runtime_folder_test.cpp
  LIBS platform_test_support)
