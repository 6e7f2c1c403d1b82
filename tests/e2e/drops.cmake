# Drags from another program onto local pages that listen for them, and onto
# one that does not.
add_test(NAME e2e.platform.drops
  COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/invoke/drops.py"
          "$<TARGET_FILE:invoke_probe>" "${CMAKE_CURRENT_LIST_DIR}/invoke/drops.js"
          "${PROJECT_SOURCE_DIR}/icons/32x32.png" "$<TARGET_FILE:drag-source>")
set_tests_properties(e2e.platform.drops PROPERTIES
  LABELS e2e TIMEOUT 300 RESOURCE_LOCK tavora_display)
