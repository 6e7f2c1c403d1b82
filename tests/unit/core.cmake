# Portable platform core: versions, globs, embedded content, app-local
# responses, permissions and the invoke gate.
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
tavora_unit_test(platform_core_tests
  SOURCES
    core/semver_test.cpp
    core/glob_test.cpp
    core/embedded_content_test.cpp
    core/app_local_test.cpp
    core/permissions_test.cpp
    core/invoke_gate_test.cpp
    core/commands_test.cpp
  LIBS platform_core PkgConfig::BROTLIENC)
