# The shell's configuration, identity, connecting page, default icon, user agent
# and grant.
tavora_unit_test(tavora_config_tests
  SOURCES config/config_test.cpp config/grant_test.cpp config/default_icon_test.cpp
  LIBS tavora_config)
target_compile_definitions(tavora_config_tests PRIVATE
  TAVORA_CONFIG_SOURCE_DIR="${PROJECT_SOURCE_DIR}/config")
