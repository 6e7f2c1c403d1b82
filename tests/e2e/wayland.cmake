# The main session scenario again, under a Wayland compositor (headless sway
# run as an unprivileged user) instead of Xvfb.
tavora_e2e_test(e2e.shell.session_wayland shell_session.py $<TARGET_FILE:tavora-shell>
                $<TARGET_FILE:drag-source> ${TAVORA_HOME_DOMAIN} ${TAVORA_MEDIA_HOST}
                ${TAVORA_GATE_TOKEN} ai.tavora.workbench.desktop wayland)
# The browser keys of the parity scenario (find bar, print, reload) there too.
tavora_e2e_test(e2e.shell.parity_keys_wayland shell_parity_keys.py $<TARGET_FILE:tavora-shell>
                ${TAVORA_HOME_DOMAIN} wayland)
