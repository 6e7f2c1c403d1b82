# End-to-end tests of the Windows executable under Wine. scripts/test builds
# the `windows` preset (build/windows) before any test; the first test here
# only brings it up to date with this build's host tools (a no-op after
# scripts/test, a build when run on its own). The others run its programs in
# one private Wine prefix, made once per run and removed at the end. The build
# and every Wine test hold the display lock of the other end-to-end tests: on
# two cores they would starve each other.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(windows_build "${PROJECT_SOURCE_DIR}/build/windows")
set(wine_e2e Python3::Interpreter "${PROJECT_SOURCE_DIR}/tests/windows/wine_e2e.py"
    --build "${windows_build}" --source "${PROJECT_SOURCE_DIR}"
    --work "${CMAKE_BINARY_DIR}/wine-e2e" --company "${TAVORA_COMPANY_NAME}")

add_test(NAME e2e.windows.build
  COMMAND bash -c "cmake --preset windows -DTAVORA_HOST_TOOLS_DIR='${CMAKE_BINARY_DIR}/tools' >/dev/null && cmake --build --preset windows -j 2"
  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}")
set_tests_properties(e2e.windows.build PROPERTIES
  LABELS e2e TIMEOUT 2400 FIXTURES_SETUP windows_build RESOURCE_LOCK tavora_display)

add_test(NAME e2e.windows.resources COMMAND ${wine_e2e} resources)
set_tests_properties(e2e.windows.resources PROPERTIES
  LABELS e2e TIMEOUT 120 FIXTURES_REQUIRED windows_build)

add_test(NAME e2e.windows.wine_prefix COMMAND ${wine_e2e} prefix)
add_test(NAME e2e.windows.wine_cleanup COMMAND ${wine_e2e} cleanup)
set_tests_properties(e2e.windows.wine_prefix PROPERTIES
  LABELS e2e TIMEOUT 600 FIXTURES_SETUP wine_prefix RESOURCE_LOCK tavora_display)
set_tests_properties(e2e.windows.wine_cleanup PROPERTIES
  LABELS e2e TIMEOUT 120 FIXTURES_CLEANUP wine_prefix RESOURCE_LOCK tavora_display)

foreach(scenario runtime-missing runtime-env broken-loader window icons paths installer)
  string(REPLACE "-" "_" name "${scenario}")
  add_test(NAME e2e.windows.${name} COMMAND ${wine_e2e} ${scenario})
  set_tests_properties(e2e.windows.${name} PROPERTIES
    LABELS e2e TIMEOUT 300 FIXTURES_REQUIRED "windows_build;wine_prefix" RESOURCE_LOCK tavora_display)
endforeach()

# The WebView2 binding of the shipped executable, driven through the stand-in
# runtime (tests/windows/standin) in the same Wine prefix.
set(standin_e2e Python3::Interpreter "${PROJECT_SOURCE_DIR}/tests/windows/standin_e2e.py"
    --build "${windows_build}" --source "${PROJECT_SOURCE_DIR}" --work "${CMAKE_BINARY_DIR}/wine-e2e"
    --home "${TAVORA_HOME_DOMAIN}" --media "${TAVORA_MEDIA_HOST}" --gate "${TAVORA_GATE_TOKEN}")
foreach(scenario environment navigation frames local-origin invoke lifecycle close-during-creation
                 recovery-offline recovery-errors recovery-processes recovery-recreation
                 downloads handoff filters connecting-id busy-page
                 downloads-partial downloads-queue browser-exit answers-held connecting-data
                 busy-page-stale-snapshot external-drop drops
                 certificate-errors basic-auth permissions
                 failed-link close-leave-guard close-download words)
  string(REPLACE "-" "_" name "${scenario}")
  add_test(NAME e2e.windows.standin_${name} COMMAND ${standin_e2e} ${scenario})
  set_tests_properties(e2e.windows.standin_${name} PROPERTIES
    LABELS e2e TIMEOUT 600 FIXTURES_REQUIRED "windows_build;wine_prefix" RESOURCE_LOCK tavora_display)
endforeach()
