# The invoke channel, what is checked of a post before it is read, its gate,
# the permission table, globs and the command names.
tavora_unit_test(platform_invoke_tests
  SOURCES
    invoke/invoke_channel_test.cpp
    invoke/invoke_gate_test.cpp
    invoke/invoke_intake_test.cpp
    invoke/permissions_test.cpp
    invoke/glob_test.cpp
    invoke/commands_test.cpp
  LIBS platform_invoke)
