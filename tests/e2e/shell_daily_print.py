# SPDX-License-Identifier: MIT
"""Printing as a daily user does it: printing to a file writes the page's
title as a PDF into the user's folder, never output.pdf into the working
folder. Prints the figure.

usage: shell_daily_print.py SHELL HOME_DOMAIN
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from shellenv import Checks, Response, ShellEnv, eventually, harness_page  # noqa: E402

SHELL, HOME = sys.argv[1:3]
PRINT = "^Print$"
TITLE = "Quarterly report"
MAIN_BODY = """
<button style="position:fixed;left:20px;top:20px;width:300px;height:60px"
        onclick="window.print(); fetch('/after-print')">print</button>
<p style="margin-top:120px">the report</p>
"""


def main():
    check = Checks()
    with ShellEnv([HOME]) as env:
        home = env.path("home")
        downloads = os.path.join(home, "Downloads")
        os.makedirs(downloads)
        env.route(HOME, "/", Response(200, harness_page("main", MAIN_BODY, title=TITLE)))
        env.route(HOME, "/after-print", Response(204, content_type=None))
        work = os.getcwd()
        stray_before = os.path.exists(os.path.join(work, "output.pdf"))
        shell = env.start(SHELL)
        env.hub.wait_hello("main")
        window = env.find_window("^TavoraAI$")

        # Print to File (the only printer without a print server): the page's title.
        window.click(800, 600)
        window.key("ctrl+p")
        dialog = env.hub.wait(lambda: env.visible_windows(PRINT), 30, "the print dialog")[0]
        # Without a print server no printer is chosen: the one row is clicked.
        from shellenv import XWindow
        left, top, _, _ = XWindow(env, dialog).geometry()
        env.x("xdotool", "mousemove", "--sync", str(left + 80), str(top + 87), "click", "1")
        env.x("xdotool", "windowfocus", "--sync", dialog)
        env.x("xdotool", "key", "alt+p")
        wanted = os.path.join(downloads, TITLE + ".pdf")

        def written():
            return os.path.exists(wanted) and open(wanted, "rb").read(5) == b"%PDF-"
        eventually(written, 60)
        print(f"figure: printing to a file wrote: {sorted(os.listdir(downloads))}", flush=True)
        check("printing to a file writes the page's title as a PDF in the user's folder",
              written(), sorted(os.listdir(downloads)))
        check("... and nothing into the working folder",
              stray_before or not os.path.exists(os.path.join(work, "output.pdf")))

        window.close()
        status = shell.wait(30)
        check("the window closes with status 0", status == 0, status)
    check.finish()


if __name__ == "__main__":
    main()
