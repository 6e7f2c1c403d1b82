# The shell's words in the user's language and its controls through the
# accessibility bus. tavora_e2e_test is shell.cmake's.
tavora_e2e_test(e2e.shell.face shell_face.py $<TARGET_FILE:tavora-shell> ${TAVORA_HOME_DOMAIN})
