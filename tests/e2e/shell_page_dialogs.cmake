# What a page may open as a dialog: print dialogs and script dialogs (alert,
# confirm, prompt), tried with real input. tavora_e2e_test is shell.cmake's.
tavora_e2e_test(e2e.shell.page_dialogs_print shell_page_dialogs.py $<TARGET_FILE:tavora-shell>
                ${TAVORA_HOME_DOMAIN} print)
tavora_e2e_test(e2e.shell.page_dialogs_script shell_page_dialogs.py $<TARGET_FILE:tavora-shell>
                ${TAVORA_HOME_DOMAIN} script)
