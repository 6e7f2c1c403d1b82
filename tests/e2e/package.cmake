# The Linux package, built from the release preset (up to date once
# scripts/test has built it) and installed on this machine with apt-get.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME e2e.package.deb
         COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/package_deb.py" "${PROJECT_SOURCE_DIR}"
                 ${TAVORA_HOME_DOMAIN} ai.tavora.workbench.desktop ${PROJECT_VERSION})
# Alone with the display tests: its build would slow their waits down.
set_tests_properties(e2e.package.deb PROPERTIES LABELS e2e TIMEOUT 3600 RESOURCE_LOCK tavora_display)

# `cmake --install` of the same release build into a temporary prefix.
add_test(NAME e2e.package.install
         COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/package_install.py" "${PROJECT_SOURCE_DIR}"
                 ai.tavora.workbench.desktop)
set_tests_properties(e2e.package.install PROPERTIES LABELS e2e TIMEOUT 3600 RESOURCE_LOCK tavora_display)
