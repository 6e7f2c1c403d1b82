# SPDX-License-Identifier: MIT
"""Shows the shipped shell working without network: a local stand-in answers
for the service's home domain, inside private namespaces, as in the
end-to-end tests. Saves a screenshot of the window, then closes it.

usage: demo.py SHELL HOME_DOMAIN SCREENSHOT
"""

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e",
                                "harness"))
from shellenv import Response, ShellEnv, harness_page, wait_exit  # noqa: E402

SHELL, HOME, SCREENSHOT = sys.argv[1:4]

PAGE = """
<style>
  body { margin: 0; font-family: sans-serif; background: #f8f7f4; color: #292622; }
  header { padding: 24px 40px; background: #292622; color: #f8f7f4; font-size: 24px; }
  main { padding: 32px 40px; font-size: 16px; line-height: 1.6; }
  code { background: #ece9e4; padding: 2px 6px; }
</style>
<header>TavoraAI workbench (local stand-in)</header>
<main>
  <p>This page is served by a local stand-in for <code>https://%(home)s/</code>.</p>
  <p>The shell identifies itself as:<br><code id=ua></code></p>
  <p>Right-click here: the engine's menu stays hidden outside text fields.</p>
  <p><input placeholder="A text field keeps its menu" size=40></p>
</main>
<script>
  // The gate token at the end is the service's business: keep it out of the screenshot.
  document.getElementById("ua").textContent =
      navigator.userAgent.replace(/[0-9a-f]{32}$/, "(gate token, hidden)");
</script>
"""


def main():
    with ShellEnv([HOME]) as env:
        env.route(HOME, "/", Response(200, harness_page("main", PAGE % {"home": HOME},
                                                        "TavoraAI workbench")))
        shell = env.start(SHELL)
        env.hub.wait_hello("main", timeout=60)
        window = env.find_window("^TavoraAI$")
        time.sleep(1.5)  # let the page paint
        window.screenshot(env.path("shot.png"))
        shutil.copyfile(env.path("shot.png"), SCREENSHOT)
        window.close()
        status, _, _ = wait_exit(shell, 30)
    print(f"demo: the shell showed the stand-in workbench and ended with status {status}")
    print(f"demo: screenshot saved to {SCREENSHOT}")


if __name__ == "__main__":
    main()
