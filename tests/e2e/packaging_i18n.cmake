# The package's desktop entry and metainfo in English and Chinese, read as the
# desktop reads them, and scripts/setup for the Linux shell alone (its build of
# the package holds the display lock, as the package tests do).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(case entries setup)
  add_test(NAME e2e.package.i18n_${case}
           COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/packaging_i18n.py"
                   "${PROJECT_SOURCE_DIR}" "${CMAKE_BINARY_DIR}" ai.tavora.workbench.desktop ${case})
endforeach()
set_tests_properties(e2e.package.i18n_entries PROPERTIES LABELS e2e TIMEOUT 120)
set_tests_properties(e2e.package.i18n_setup PROPERTIES LABELS e2e TIMEOUT 1800
                     RESOURCE_LOCK tavora_display)
