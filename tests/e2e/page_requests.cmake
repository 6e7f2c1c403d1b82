# What a page can put in front of the user without a permission prompt:
# sign-in dialogs for credentials challenges, and desktop notifications.
# tavora_e2e_test is shell.cmake's, included after this fragment: the calls
# wait for the end of the folder.
cmake_language(DEFER CALL tavora_e2e_test e2e.shell.page_requests_sign_in shell_page_requests.py
               $<TARGET_FILE:tavora-shell> ${TAVORA_HOME_DOMAIN} ai.tavora.workbench.desktop
               sign-in)
cmake_language(DEFER CALL tavora_e2e_test e2e.shell.page_requests_notifications
               shell_page_requests.py $<TARGET_FILE:tavora-shell> ${TAVORA_HOME_DOMAIN}
               ai.tavora.workbench.desktop notifications)
