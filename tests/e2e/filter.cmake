# The navigation filter fails closed: refused top-level targets send nothing
# when the profile's cache cannot hold it. tavora_e2e_test is shell.cmake's,
# included after this fragment: the call waits for the end of the folder.
cmake_language(DEFER CALL tavora_e2e_test e2e.shell.filter_closed shell_filter_closed.py
               $<TARGET_FILE:tavora-shell> ${TAVORA_HOME_DOMAIN} ai.tavora.workbench.desktop)
