# SPDX-License-Identifier: MIT
"""Downloads in the shipped shell ask the user with a save dialog and write
nothing before the user confirms; a frame of another origin cannot start one
without a user gesture.

usage: shell_downloads.py SHELL HOME_DOMAIN
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from shellenv import (Checks, Failure, Response, ShellEnv, StderrLog, attachment,  # noqa: E402
                      eventually, files_under, harness_page)

SHELL, HOME = sys.argv[1:3]
FRAMES = "frames.example.net"
BLOB_DOWNLOAD = """
const link = document.createElement('a');
link.href = URL.createObjectURL(new Blob(['%s']));
link.download = 'blob.txt';
document.body.appendChild(link);
link.click();
"""
MAIN_BODY = """
<a id=report href="/report.txt" download="report.txt"
   style="position:fixed;left:20px;top:20px;font-size:30px">report</a>
<a id=evil href="/evil" style="position:fixed;left:20px;top:120px;font-size:30px">evil</a>
"""


def read_text(path):
    try:
        with open(path, errors="replace") as file:
            return file.read()
    except OSError:
        return None


def main():
    check = Checks()
    with ShellEnv([HOME, FRAMES]) as env:
        home = env.path("home")
        env.route(HOME, "/", Response(200, harness_page("main", MAIN_BODY)))
        env.route(HOME, "/report.txt", attachment("the report", "report.txt"))
        env.route(HOME, "/evil", attachment("evil", "../../.bashrc"))
        env.route(FRAMES, "/frame", Response(200, harness_page("frame", "<p>frame</p>")))
        env.route(FRAMES, "/attachment", attachment("frame attachment", "frame.txt"))
        shell = env.start(SHELL)
        err_log = StderrLog(shell)
        env.hub.wait_hello("main")
        window = env.find_window("^TavoraAI$")
        page = lambda code: env.hub.eval("main", code)  # noqa: E731
        before = files_under(home)

        def dialogs():
            return env.visible_windows("^Save File$")

        # A frame of another origin, without a gesture: refused, no dialog.
        page(f"""
            const frame = document.createElement('iframe');
            frame.src = 'https://{FRAMES}/frame';
            document.body.appendChild(frame);""")
        env.hub.wait_hello("frame")
        env.hub.eval("frame", BLOB_DOWNLOAD % "frame blob")
        page(f"""
            const frame = document.createElement('iframe');
            frame.src = 'https://{FRAMES}/attachment';
            document.body.appendChild(frame);""")
        env.hub.wait_request(FRAMES, "/attachment")
        # The shell reports its count of refusals at 1, 2, 4 ...: at 2 both are decided.
        eventually(lambda: "platform: refused 2 download(s)" in err_log.text() or dialogs(), 30)
        check("a frame's blob download and attachment frame show no dialog", not dialogs())
        check("... and write no file under HOME", files_under(home) == before,
              files_under(home) - before)

        # The top document's own download asks; cancelling writes nothing.
        page(BLOB_DOWNLOAD % "top blob")
        env.hub.wait(lambda: dialogs(), 30, "the save dialog")
        # No sentinel: a download waiting for its destination shows nothing until
        # it is written, so watch for a while (scaled).
        eventually(lambda: files_under(home) != before, 1)
        check("nothing is written while the dialog is open", files_under(home) == before,
              files_under(home) - before)
        dialog = dialogs()[0]
        env.x("xdotool", "windowfocus", "--sync", dialog)
        env.x("xdotool", "key", "Escape")
        env.hub.wait(lambda: not dialogs(), 30, "the dialog to close")

        # A real click on a download link; the user picks the place.
        window.click(40, 35)
        env.hub.wait(lambda: dialogs(), 30, "the save dialog after a click")
        chosen = os.path.join(env.path("chosen"), "saved report.txt")
        os.makedirs(os.path.dirname(chosen))
        dialog = dialogs()[0]
        env.x("xdotool", "windowfocus", "--sync", dialog)
        env.x("xdotool", "key", "ctrl+a")
        env.x("xdotool", "type", "--delay", "20", chosen)
        env.x("xdotool", "key", "Return")
        def saved_report():
            return os.path.exists(chosen) and open(chosen).read() == "the report"
        try:
            env.hub.wait(saved_report, 30, "the report where the user chose")
        except Failure:
            pass
        # The accepted download is the cancelled one's sentinel: written after it
        # had every chance to be. The report's own strays are judged below.
        stray = {path for path in files_under(home) - before
                 if read_text(os.path.join(home, path)) != "the report"}
        check("cancelling the dialog writes nothing", not stray, stray)
        check("with the dialog accepted the file is where the user chose", saved_report(),
              sorted(files_under(env.path("chosen"))))
        check("... and nowhere else under HOME", files_under(home) == before,
              files_under(home) - before)

        # A suggested name that climbs out of the folder is offered plain.
        window.click(40, 135)
        env.hub.wait(lambda: dialogs(), 30, "the save dialog for a crafted name")
        dialog = dialogs()[0]
        env.x("xdotool", "windowfocus", "--sync", dialog)
        env.x("xdotool", "key", "Return")
        saved = env.hub.wait(lambda: files_under(home) - before, 30, "the crafted download")
        check("a crafted name is saved as a plain name in the download folder",
              saved in ({"bashrc"}, {os.path.join("Downloads", "bashrc")}) and
              not os.path.exists(os.path.join(home, ".bashrc")), saved)

        window.close()
        status, _, err = err_log.wait_exit(30)
        check("the window closes with status 0", status == 0, f"{status} {err}")
        check("the shell itself refused the frame's downloads", "platform: refused" in err, err)
    check.finish()


if __name__ == "__main__":
    main()
