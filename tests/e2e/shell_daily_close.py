# SPDX-License-Identifier: MIT
"""Closing the window keeps the user's work: with nothing at stake it ends the
program at once with status 0; a page that guards its document (beforeunload)
is asked first, as before a reload, and the window stays when the user stays
on the page; a download that still runs is asked about once: staying keeps it
running, quitting ends the program. Prints what each close led to.

usage: shell_daily_close.py SHELL HOME_DOMAIN nothing|guard|download
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from servers import EndlessDownload  # noqa: E402
from shellenv import Checks, Response, ShellEnv, eventually, harness_page, wait_exit  # noqa: E402

SHELL, HOME, SCENARIO = sys.argv[1:4]
DOWNLOAD_PORT = 8444
QUESTION = "^A download is running$"
GUARD_BODY = """
<div style="position:fixed;left:0;top:0;width:400px;height:300px;background:#ddd">work</div>
<script>
window.addEventListener('beforeunload', (event) => {
  if (!window.unsaved) return;
  navigator.sendBeacon('/guard-ran');
  event.preventDefault();
  event.returnValue = '';
});
</script>"""
DOWNLOAD_BODY = f"""
<a href="https://{HOME}:{DOWNLOAD_PORT}/big.bin"
   style="position:fixed;left:0;top:0;width:400px;height:300px;background:#ddd">download</a>"""


def start(env, body):
    env.route(HOME, "/", Response(200, harness_page("main", body)))
    shell = env.start(SHELL)
    env.hub.wait_hello("main")
    return shell, env.find_window("^TavoraAI$")


def nothing_at_stake(check):
    with ShellEnv([HOME]) as env:
        shell, window = start(env, "<p>workbench</p>")
        window.close()
        status, _, err = wait_exit(shell, 30)
        check("with nothing at stake, closing ends the program with status 0", status == 0,
              f"{status} {err}")


def leave_guard(check):
    with ShellEnv([HOME]) as env:
        env.route(HOME, "/guard-ran", Response(204))
        shell, window = start(env, GUARD_BODY)
        env.hub.eval("main", "window.unsaved = true; window.work = 42;")
        window.click(100, 100)  # the engine asks only a page the user has used
        window.close()
        env.hub.wait_request(HOME, "/guard-ran", timeout=30, process=shell)
        print("figure: the page's guard ran on close", flush=True)
        # The engine's question sits inside the page; Escape stays on the page.
        # The page answering again is the sentinel: its call had to be answered first.
        window.key("Escape")
        work = env.hub.eval("main", "return window.work", timeout=30)
        check("the page's guard keeps the window and the page's work", shell.poll() is None
              and work == 42, f"{shell.poll()} {work}")
        check("... and the shell asked nothing of its own", not env.visible_windows(QUESTION))

        window.close()
        env.hub.wait_request(HOME, "/guard-ran", timeout=30, after=1, process=shell)
        window.key("Return")  # leave the page
        status, _, err = wait_exit(shell, 30)
        check("leaving the page closes the window, status 0", status == 0, f"{status} {err}")


def running_download(check):
    with ShellEnv([HOME]) as env:
        server = EndlessDownload(DOWNLOAD_PORT, env.path("server.crt"), env.path("server.key"))
        shell, window = start(env, DOWNLOAD_BODY)
        window.click(100, 100)
        env.hub.wait(lambda: env.visible_windows("^Save File$"), 30, "the save dialog")
        target = os.path.join(env.path("chosen"), "big.bin")
        os.makedirs(os.path.dirname(target))
        dialog = env.visible_windows("^Save File$")[0]
        env.x("xdotool", "windowfocus", "--sync", dialog)
        env.x("xdotool", "key", "ctrl+a")
        env.x("xdotool", "type", "--delay", "20", target)
        env.x("xdotool", "key", "Return")
        env.hub.wait(lambda: not env.visible_windows("^Save File$") and server.sent > 65536, 30,
                     "the download under way")

        window.close()
        env.hub.wait(lambda: env.visible_windows(QUESTION), 30, "the question before quitting")
        check("a running download is asked about in one question",
              len(env.visible_windows(QUESTION)) == 1, env.visible_windows(QUESTION))
        env.answer_question(QUESTION, "Return")  # the default: stay
        sent = server.sent
        env.hub.wait(lambda: server.sent > sent + 65536 or server.ended.is_set(), 30,
                     "more of the download")
        check("staying keeps the window and the download running",
              shell.poll() is None and not server.ended.is_set(), f"{shell.poll()} {server.sent}")

        window.close()
        env.hub.wait(lambda: env.visible_windows(QUESTION), 30, "the question again")
        env.answer_question(QUESTION, "alt+q")
        status, _, err = wait_exit(shell, 30)
        check("quitting anyway ends the program with status 0", status == 0, f"{status} {err}")
        check("... and the download with it", eventually(server.ended.is_set, 10), server.sent)
        print(f"figure: bytes the download fetched after the user stayed: {server.sent - sent}",
              flush=True)
        server.close()


def main():
    check = Checks()
    # One environment a process: each close ends its program.
    {"nothing": nothing_at_stake, "guard": leave_guard, "download": running_download}[SCENARIO](check)
    check.finish()


if __name__ == "__main__":
    main()
