# End-to-end tests of the shipped shell and of the platform under Xvfb.
add_executable(platform-probe ${CMAKE_CURRENT_LIST_DIR}/probe/probe.cpp)
target_link_libraries(platform-probe PRIVATE platform_commands platform_gtk)
tavora_warnings(platform-probe)

# Another program to drag files from.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
add_executable(drag-source ${CMAKE_CURRENT_LIST_DIR}/drag_source/drag_source.cpp)
target_link_libraries(drag-source PRIVATE PkgConfig::GTK3)
tavora_warnings(drag-source)

# Each scenario runs the program under Xvfb in private mount and network
# namespaces (root), with local https servers standing in for the service.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(e2e_dir "${CMAKE_CURRENT_LIST_DIR}")

function(tavora_e2e_test name script)
  add_test(NAME ${name} COMMAND Python3::Interpreter "${e2e_dir}/${script}" ${ARGN})
  # One display-heavy scenario at a time keeps the timings sane on two cores.
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT 300 RESOURCE_LOCK tavora_display)
endfunction()

tavora_e2e_test(e2e.shell.session shell_session.py $<TARGET_FILE:tavora-shell> $<TARGET_FILE:drag-source>
                ${TAVORA_HOME_DOMAIN} ${TAVORA_MEDIA_HOST} ${TAVORA_GATE_TOKEN}
                ai.tavora.workbench.desktop)
tavora_e2e_test(e2e.shell.first_load shell_first_load.py $<TARGET_FILE:tavora-shell>
                ${TAVORA_HOME_DOMAIN} ai.tavora.workbench.desktop)
tavora_e2e_test(e2e.platform.setup_failure platform_setup_failure.py
                $<TARGET_FILE:platform-probe>)
tavora_e2e_test(e2e.shell.offline shell_offline.py $<TARGET_FILE:tavora-shell> ${TAVORA_HOME_DOMAIN}
                ${CMAKE_BINARY_DIR}/offline-e2e)
