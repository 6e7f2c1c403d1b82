# The application builder's portable rules and the Linux backend's process
# operations.
tavora_unit_test(platform_backend_tests
  SOURCES
    backend/runtime_folder_test.cpp
    backend/process_test.cpp
  LIBS platform_core)
