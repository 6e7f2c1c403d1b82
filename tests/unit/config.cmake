# The shell's configuration, identity, connecting page, user agent and grant.
tavora_unit_test(tavora_config_tests
  SOURCES config/config_test.cpp config/grant_test.cpp config/test_default_icon.cpp
  LIBS tavora_config)
target_compile_definitions(tavora_config_tests PRIVATE
  TAVORA_CONFIG_SOURCE_DIR="${PROJECT_SOURCE_DIR}/config")
