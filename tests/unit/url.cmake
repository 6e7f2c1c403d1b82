find_package(nlohmann_json REQUIRED)
tavora_unit_test(url_test SOURCES url/url_test.cpp LIBS platform_url nlohmann_json::nlohmann_json)
target_compile_definitions(url_test PRIVATE URL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
