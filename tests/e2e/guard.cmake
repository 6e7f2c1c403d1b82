# The guard script in headless Chromium, the engine family of the Windows web
# view, driven with real input through the DevTools protocol.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

add_executable(print_guard_script "${CMAKE_CURRENT_LIST_DIR}/guard/print_guard_script.cpp")
target_link_libraries(print_guard_script PRIVATE tavora_guard_script)
tavora_warnings(print_guard_script)

# A missing node or chromium makes the test fail, never skip.
find_program(NODE_EXECUTABLE node)
find_program(CHROMIUM_EXECUTABLE chromium PATHS /usr/bin)
add_test(NAME guard_script_in_chromium
  COMMAND "${NODE_EXECUTABLE}" "${CMAKE_CURRENT_LIST_DIR}/guard/guard_in_chromium.mjs"
          --printer "$<TARGET_FILE:print_guard_script>" --chromium "${CHROMIUM_EXECUTABLE}")
set_tests_properties(guard_script_in_chromium PROPERTIES LABELS e2e TIMEOUT 300)
