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
    core/recovery_test.cpp
  LIBS platform_core PkgConfig::BROTLIENC)

# The build-time embedder, run on a small folder as the build runs it.
include(TavoraEmbedContent)
set(embed_fixture_dir "${CMAKE_CURRENT_SOURCE_DIR}/data/embed")
set(embed_fixture_source "${CMAKE_CURRENT_BINARY_DIR}/embedded_fixture.cpp")
tavora_embed_content("${embed_fixture_source}" "${embed_fixture_dir}" embed_test::fixture)
tavora_unit_test(embed_content_tool_tests
  SOURCES core/embed_content_tool_test.cpp "${embed_fixture_source}"
  LIBS platform_core)
target_compile_definitions(embed_content_tool_tests PRIVATE
  EMBED_FIXTURE_DIR="${embed_fixture_dir}")
