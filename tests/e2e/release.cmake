# scripts/release end to end: an unsigned and a signed release of the same
# commit, each a clean build of the release and windows presets in a folder of
# its own, compared byte for byte; the signatures checked with osslsigncode and
# the signed programs run under Wine in the Windows tests' prefix. The builds
# hold the display lock: on two cores they would starve the display tests.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(release_e2e Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/release_e2e.py"
    --source "${PROJECT_SOURCE_DIR}" --work "${CMAKE_BINARY_DIR}/release-e2e"
    --windows-build "${PROJECT_SOURCE_DIR}/build/windows" --wine-work "${CMAKE_BINARY_DIR}/wine-e2e"
    --home "${TAVORA_HOME_DOMAIN}" --media "${TAVORA_MEDIA_HOST}" --gate "${TAVORA_GATE_TOKEN}")

add_test(NAME e2e.release.unsigned COMMAND ${release_e2e} unsigned)
add_test(NAME e2e.release.signed COMMAND ${release_e2e} signed)
set_tests_properties(e2e.release.unsigned PROPERTIES
  LABELS e2e TIMEOUT 2400 FIXTURES_SETUP release_a RESOURCE_LOCK tavora_display)
set_tests_properties(e2e.release.signed PROPERTIES
  LABELS e2e TIMEOUT 2400 FIXTURES_SETUP release_b RESOURCE_LOCK tavora_display)

add_test(NAME e2e.release.certificate_errors COMMAND ${release_e2e} certificate-errors)
set_tests_properties(e2e.release.certificate_errors PROPERTIES LABELS e2e TIMEOUT 300)

add_test(NAME e2e.release.reproducible COMMAND ${release_e2e} reproducible)
set_tests_properties(e2e.release.reproducible PROPERTIES
  LABELS e2e TIMEOUT 600 FIXTURES_REQUIRED "release_a;release_b" RESOURCE_LOCK tavora_display)

add_test(NAME e2e.release.signatures_standin COMMAND ${release_e2e} signatures)
set_tests_properties(e2e.release.signatures_standin PROPERTIES
  LABELS e2e TIMEOUT 900 FIXTURES_REQUIRED "release_b;windows_build;wine_prefix"
  RESOURCE_LOCK tavora_display)
