# Our RFC 7932 decoder (the Windows build's) against the packaged libbrotli.
pkg_check_modules(BROTLI_CODEC REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
tavora_unit_test(brotli_rfc7932_test SOURCES "${CMAKE_CURRENT_LIST_DIR}/brotli/decode_rfc7932_test.cpp"
                 LIBS platform_brotli_rfc7932 PkgConfig::BROTLI_CODEC)
target_include_directories(brotli_rfc7932_test PRIVATE "${PROJECT_SOURCE_DIR}/platform/core/src/brotli")
