# The invoke channel and the core command groups, driven from pages in a real
# engine: a probe program with the shell's own grant, and the shipped shell.
add_executable(invoke_probe invoke/invoke_probe.cpp)
target_link_libraries(invoke_probe PRIVATE tavora_config platform_commands platform_gtk)
tavora_warnings(invoke_probe)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME e2e.platform.invoke_channel
  COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/invoke/run_invoke_e2e.py"
          "$<TARGET_FILE:invoke_probe>" "${CMAKE_CURRENT_LIST_DIR}/invoke/probe.js"
          "${PROJECT_SOURCE_DIR}/icons/32x32.png")
add_test(NAME e2e.shell.cloud_calls_refused
  COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/invoke/shell_cloud_refused.py"
          "$<TARGET_FILE:tavora-shell>" "$<TARGET_FILE:invoke_probe>" ${TAVORA_HOME_DOMAIN})
add_test(NAME e2e.platform.offline_page_refused
  COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/invoke/offline_page_refused.py"
          "$<TARGET_FILE:invoke_probe>" "${CMAKE_CURRENT_LIST_DIR}/invoke/probe.js"
          "${PROJECT_SOURCE_DIR}/icons/32x32.png")
set_tests_properties(e2e.platform.invoke_channel e2e.shell.cloud_calls_refused
                     e2e.platform.offline_page_refused PROPERTIES
  LABELS e2e TIMEOUT 300 RESOURCE_LOCK tavora_display)
add_test(NAME e2e.platform.document_change
  COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/invoke/document_change.py"
          "$<TARGET_FILE:invoke_probe>" "${CMAKE_CURRENT_LIST_DIR}/invoke/document_change.js"
          "${PROJECT_SOURCE_DIR}/icons/32x32.png")
set_tests_properties(e2e.platform.document_change PROPERTIES
  LABELS e2e TIMEOUT 300 RESOURCE_LOCK tavora_display)
