# Embedded content, app-local responses and the two Brotli decoders.
pkg_check_modules(BROTLI_CODEC REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
tavora_unit_test(platform_content_tests
  SOURCES content/embedded_content_test.cpp content/app_local_test.cpp
  LIBS platform_content PkgConfig::BROTLI_CODEC)

tavora_unit_test(brotli_rfc7932_test SOURCES content/decode_rfc7932_test.cpp
                 LIBS platform_brotli_rfc7932 PkgConfig::BROTLI_CODEC)
target_include_directories(brotli_rfc7932_test PRIVATE "${PROJECT_SOURCE_DIR}/platform/content/src/brotli")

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
  SOURCES content/embed_content_tool_test.cpp "${embed_fixture_source}" ${embed_bytes_sources}
  LIBS platform_content)
target_compile_definitions(embed_content_tool_tests PRIVATE
  EMBED_FIXTURE_DIR="${embed_fixture_dir}" EMBED_BINARY_FILE="${PROJECT_SOURCE_DIR}/icons/32x32.png")
