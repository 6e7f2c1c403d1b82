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

# The build-time embedder, run on a small folder and on single files as the
# build runs it.
include(TavoraEmbed)
set(embed_fixture_dir "${CMAKE_CURRENT_SOURCE_DIR}/data/embed")
set(embed_fixture_source "${CMAKE_CURRENT_BINARY_DIR}/embedded_fixture.cpp")
tavora_embed(OUTPUT "${embed_fixture_source}" FUNCTION embed_test::fixture
             FOLDER "${embed_fixture_dir}")
# Single files as they are: binary bytes, and nothing at all.
set(embed_bytes_files "${PROJECT_SOURCE_DIR}/icons/32x32.png" "${embed_fixture_dir}/dir/sub/empty.txt")
set(embed_bytes_names binary empty)
set(embed_bytes_sources "")
foreach(file name IN ZIP_LISTS embed_bytes_files embed_bytes_names)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded_bytes_${name}.cpp")
  tavora_embed(OUTPUT "${output}" FUNCTION embed_test::${name} FILE "${file}")
  list(APPEND embed_bytes_sources "${output}")
endforeach()
tavora_unit_test(embed_content_tool_tests
  SOURCES core/embed_content_tool_test.cpp "${embed_fixture_source}" ${embed_bytes_sources}
  LIBS platform_core)
target_compile_definitions(embed_content_tool_tests PRIVATE
  EMBED_FIXTURE_DIR="${embed_fixture_dir}" EMBED_BINARY_FILE="${PROJECT_SOURCE_DIR}/icons/32x32.png")
