# The running application: recovery rules, the web policy, the permission
# answers and the fixed-runtime folder.
tavora_unit_test(platform_app_tests
  SOURCES
    app/closing_test.cpp
    app/downloads_test.cpp
    app/load_policy_test.cpp
    app/page_dialogs_test.cpp
    app/page_requests_test.cpp
    app/paste_test.cpp
    app/recovery_test.cpp
    app/web_policy_test.cpp
    app/permission_store_test.cpp
    app/question_test.cpp
    app/runtime_folder_test.cpp
  LIBS platform_test_support nlohmann_json::nlohmann_json)
target_compile_definitions(platform_app_tests PRIVATE
  FRAME_CASES="${CMAKE_CURRENT_SOURCE_DIR}/data/frame_cases.json")
