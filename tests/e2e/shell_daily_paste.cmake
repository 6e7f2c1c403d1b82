# Pasting into the shipped shell with real keys: an image from another program
# reaches the page as a file, text as text. tavora_e2e_test is shell.cmake's.
tavora_e2e_test(e2e.shell.daily_paste shell_daily_paste.py $<TARGET_FILE:tavora-shell>
                ${TAVORA_HOME_DOMAIN})
