# The shipped shell in daily use, tried with real input. tavora_e2e_test is shell.cmake's.
# Downloads, uploads and printing as a user sees them.
tavora_e2e_test(e2e.shell.daily_downloads shell_daily_downloads.py $<TARGET_FILE:tavora-shell>
                ${TAVORA_HOME_DOMAIN})
tavora_e2e_test(e2e.shell.daily_uploads shell_daily_uploads.py $<TARGET_FILE:tavora-shell>
                ${TAVORA_HOME_DOMAIN})
tavora_e2e_test(e2e.shell.daily_print shell_daily_print.py $<TARGET_FILE:tavora-shell>
                ${TAVORA_HOME_DOMAIN})
# Closing that keeps the user's work, failed links that keep the workbench,
# back and forward keys.
foreach(scenario nothing guard download)
  tavora_e2e_test(e2e.shell.daily_close_${scenario} shell_daily_close.py
                  $<TARGET_FILE:tavora-shell> ${TAVORA_HOME_DOMAIN} ${scenario})
endforeach()
tavora_e2e_test(e2e.shell.daily_links shell_daily_links.py $<TARGET_FILE:tavora-shell>
                ${TAVORA_HOME_DOMAIN})
