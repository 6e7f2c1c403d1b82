# Embedded content, app-local responses and the two Brotli decoders.
pkg_check_modules(BROTLI_CODEC REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
tavora_unit_test(platform_content_tests
  SOURCES content/embedded_content_test.cpp content/app_local_test.cpp
  LIBS platform_content PkgConfig::BROTLI_CODEC)

tavora_unit_test(brotli_rfc7932_test SOURCES content/decode_rfc7932_test.cpp
                 LIBS platform_brotli_rfc7932 PkgConfig::BROTLI_CODEC)
target_include_directories(brotli_rfc7932_test PRIVATE "${PROJECT_SOURCE_DIR}/platform/content/src/brotli")

# The build-time embedder, run on a small folder as the build runs it.
include(TavoraEmbedContent)
set(embed_fixture_dir "${CMAKE_CURRENT_SOURCE_DIR}/data/embed")
set(embed_fixture_source "${CMAKE_CURRENT_BINARY_DIR}/embedded_fixture.cpp")
tavora_embed_content("${embed_fixture_source}" "${embed_fixture_dir}" embed_test::fixture)
tavora_unit_test(embed_content_tool_tests
  SOURCES content/embed_content_tool_test.cpp "${embed_fixture_source}"
  LIBS platform_content)
target_compile_definitions(embed_content_tool_tests PRIVATE
  EMBED_FIXTURE_DIR="${embed_fixture_dir}")
