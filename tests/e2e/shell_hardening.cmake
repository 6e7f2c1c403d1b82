# The shipped shell under attack from its pages: main-frame navigations,
# downloads, floods of the invoke channel, refused navigations, sign-in
# prompts, pointer lock and the sandbox. tavora_e2e_test is shell.cmake's.
tavora_e2e_test(e2e.shell.main_frame shell_main_frame.py $<TARGET_FILE:tavora-shell>
                ${TAVORA_HOME_DOMAIN} ai.tavora.workbench.desktop)
tavora_e2e_test(e2e.shell.downloads shell_downloads.py $<TARGET_FILE:tavora-shell>
                ${TAVORA_HOME_DOMAIN})
tavora_e2e_test(e2e.shell.invoke_flood shell_invoke_flood.py $<TARGET_FILE:tavora-shell>
                ${TAVORA_HOME_DOMAIN} flood)
tavora_e2e_test(e2e.shell.invoke_flood_full_stderr shell_invoke_flood.py
                $<TARGET_FILE:tavora-shell> ${TAVORA_HOME_DOMAIN} full-stderr)
tavora_e2e_test(e2e.shell.refused_navigation shell_refused_navigation.py
                $<TARGET_FILE:tavora-shell> ${TAVORA_HOME_DOMAIN})
tavora_e2e_test(e2e.shell.confinement shell_confinement.py $<TARGET_FILE:tavora-shell>
                ${TAVORA_HOME_DOMAIN})
# Save-dialog trap, recovery that cannot strand the user, and a hung page.
tavora_e2e_test(e2e.shell.download_trap shell_download_trap.py $<TARGET_FILE:tavora-shell>
                ${TAVORA_HOME_DOMAIN})
tavora_e2e_test(e2e.shell.hung_page shell_hung_page.py $<TARGET_FILE:tavora-shell>
                ${TAVORA_HOME_DOMAIN})
tavora_e2e_test(e2e.shell.recovery_limits shell_recovery_limits.py $<TARGET_FILE:tavora-shell>
                ${TAVORA_HOME_DOMAIN})
