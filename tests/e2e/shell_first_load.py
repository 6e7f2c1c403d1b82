# SPDX-License-Identifier: MIT
"""The shipped shell when the first load is redirected off the service, on a
display scaled by 2: the hop is cancelled, the window stays on the empty page,
and its physical sizes double. Then a start whose profile folder cannot be
created.

usage: shell_first_load.py SHELL HOME_DOMAIN APP_IDENTIFIER
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from shellenv import TIME_SCALE, Checks, Response, ShellEnv, eventually, wait_exit  # noqa: E402

SHELL, HOME, APP_IDENTIFIER = sys.argv[1:4]
OUTSIDE = "outside.example.net"


def main():
    check = Checks()
    with ShellEnv([HOME, OUTSIDE]) as env:
        env.route(HOME, "/", Response(302, headers={"Location": f"https://{OUTSIDE}/"}))
        env.route(OUTSIDE, "/", Response(200, "<title>outside</title>outside"))
        shell = env.start(SHELL, GDK_SCALE="2")
        env.hub.wait_request(HOME, "/", process=shell)
        window = env.find_window("^TavoraAI$")
        # No sentinel: without a document the window has nothing else to load; the hop gets time.
        time.sleep(2 * TIME_SCALE)
        check("a redirect of the first load is cancelled at the hop",
              not env.hub.requests_to(OUTSIDE) and shell.poll() is None)
        window.screenshot(env.path("empty.png"))
        colours = env.x("convert", env.path("empty.png"), "-format", "%k", "info:").strip()
        check("the window stays on the engine's empty page", colours == "1", colours)
        # 1440x900 logical on a 960x540 logical screen: centred, overflowing equally.
        check("with a scale of 2 the client area is 2880x1800 physical pixels, centred",
              window.geometry() == (-480, -360, 2880, 1800), window.geometry())
        check("the minimum size doubles too",
              "minimum size: 2048 by 1360" in window.size_hints(), window.size_hints())
        window.resize(1000, 600)
        check("the window cannot be made smaller than 2048x1360 physical pixels",
              eventually(lambda: window.geometry()[2:] == (2048, 1360), 10), window.geometry())
        window.close()
        status, _, err = wait_exit(shell, 30)
        check("closing the window ends the process with status 0", status == 0, f"{status} {err}")

        # The user data folder is a file, so the profile folder cannot be made.
        blocked = env.path("not-a-folder")
        open(blocked, "w").close()
        served = len(env.hub.requests_to(HOME, "/"))
        status, _, err = wait_exit(env.start(SHELL, XDG_DATA_HOME=blocked), 60)
        expected = ("Failed to setup app: error encountered during setup hook: runtime error: "
                    f"failed to create the profile folder {blocked}/{APP_IDENTIFIER}: ")
        check("a profile folder that cannot be created stops the start with the file-system error",
              status != 0 and err.startswith(expected) and err.count("\n") == 1 and
              len(env.hub.requests_to(HOME, "/")) == served, f"{status} {err!r}")
    check.finish()


if __name__ == "__main__":
    main()
