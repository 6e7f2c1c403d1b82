# The invoke channel and the core command groups, driven from pages in a real
# engine by a test program that carries the shell's own grant.
add_executable(invoke_probe invoke/invoke_probe.cpp)
target_link_libraries(invoke_probe PRIVATE platform_core tavora_config)
tavora_warnings(invoke_probe)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME invoke_channel_in_engine
  COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/invoke/run_invoke_e2e.py"
          --probe "$<TARGET_FILE:invoke_probe>"
          --script "${CMAKE_CURRENT_SOURCE_DIR}/invoke/probe.js"
          --png "${PROJECT_SOURCE_DIR}/icons/32x32.png")
set_tests_properties(invoke_channel_in_engine PROPERTIES LABELS e2e TIMEOUT 240)
