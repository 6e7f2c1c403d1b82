# The find bar keeps the user's query from the page. tavora_e2e_test is
# shell.cmake's, included after this fragment: the call waits for the end of
# the folder.
cmake_language(DEFER CALL tavora_e2e_test e2e.shell.find_private shell_find_private.py
               $<TARGET_FILE:tavora-shell> ${TAVORA_HOME_DOMAIN})
