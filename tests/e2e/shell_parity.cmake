# What the Linux shell offers beyond the page: browser keys, spelling,
# permission prompts, drag and drop, placement and file modes.
# tavora_e2e_test is shell.cmake's.
tavora_e2e_test(e2e.shell.parity_keys shell_parity_keys.py $<TARGET_FILE:tavora-shell>
                ${TAVORA_HOME_DOMAIN})
tavora_e2e_test(e2e.shell.parity_permissions shell_parity_permissions.py
                $<TARGET_FILE:tavora-shell> ${TAVORA_HOME_DOMAIN} ai.tavora.workbench.desktop)
