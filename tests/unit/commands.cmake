# The command layer (intake, gate, the core groups and their bounds), driven
# as pages drive it, through a fake backend.
tavora_unit_test(platform_commands_tests
  SOURCES
    commands/command_groups_test.cpp
    commands/window_group_test.cpp
    commands/webview_group_test.cpp
    commands/event_group_test.cpp
    commands/menu_group_test.cpp
    commands/image_group_test.cpp
    commands/path_group_test.cpp
    commands/app_group_test.cpp
    commands/invoke_intake_test.cpp
    commands/bounded_resources_test.cpp
  LIBS platform_test_support)
