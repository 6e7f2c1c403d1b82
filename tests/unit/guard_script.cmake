tavora_unit_test(guard_script_test
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/guard_script_test.cpp"
  LIBS tavora_guard_script)
