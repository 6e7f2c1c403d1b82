# SPDX-License-Identifier: MIT
"""A page that blocks its main thread is never reloaded by itself: after about
15 s the shell asks, in a dialog that names the product, whether to wait or
reload; the dialog goes when the page answers again. Reload ends the page's
process and the page loads again; a close request is obeyed while the dialog
is open. The user keeps pressing a key meanwhile, as a user would: the engine
notices a hung page when its input goes unanswered.

usage: shell_hung_page.py SHELL HOME_DOMAIN
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from shellenv import TIME_SCALE, Checks, Failure, Response, ShellEnv, harness_page, wait_exit  # noqa: E402

SHELL, HOME = sys.argv[1:3]
DIALOG = "^TavoraAI is not responding$"
# Busy for `seconds`, then says so on its own channel.
BUSY = """setTimeout(() => {
  const end = Date.now() + %d * 1000;
  while (Date.now() < end) {}
  fetch('/__harness/hello?ch=awake', {method: 'POST', body: JSON.stringify({href: location.href})});
}, 200);"""


def main():
    check = Checks()
    with ShellEnv([HOME]) as env:
        env.route(HOME, "/", Response(200, harness_page("main", "<input autofocus>")))
        shell = env.start(SHELL)
        env.hub.wait_hello("main")
        window = env.find_window("^TavoraAI$")

        def xdotool(*args):
            # Bounded: on a loaded machine an X call now and then takes long.
            try:
                return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=env.display),
                                      capture_output=True, text=True, timeout=20).stdout
            except subprocess.TimeoutExpired:
                return ""

        def dialogs():
            return xdotool("search", "--onlyvisible", "--name", DIALOG).split()

        def hang(seconds, until, timeout):
            """Starts a busy loop and presses a key now and then until `until()` holds."""
            env.hub.eval("main", BUSY % seconds)
            start = time.monotonic()
            deadline = start + timeout * TIME_SCALE
            while not until():
                if time.monotonic() > deadline or shell.poll() is not None:
                    return None
                window.key("shift")
                time.sleep(1)  # pacing: a key a second, as a waiting user presses
            return time.monotonic() - start

        # 1. Busy for 30 s: asked after about 15 s, not reloaded, the dialog goes by itself.
        loads = len(env.hub.requests_to(HOME, "/"))
        hellos = env.hub.hello_count()
        asked_after = hang(30, dialogs, 40)
        print(f"figure: seconds from a page's hang to the dialog: {asked_after}", flush=True)
        check("a hung page brings up the dialog after about 15 s",
              asked_after is not None and 14 <= asked_after <= 30 * TIME_SCALE, asked_after)
        check("... which names the product", len(dialogs()) == 1, env.visible_windows("responding"))
        try:
            env.hub.wait_hello("awake", after=hellos, timeout=30)
            env.hub.wait(lambda: not dialogs(), 10, "the dialog to go")
        except Failure:
            pass
        check("the dialog goes by itself once the page answers again", not dialogs(), dialogs())
        check("the hung page was not reloaded", len(env.hub.requests_to(HOME, "/")) == loads,
              env.hub.requests_to(HOME, "/"))
        check("... and its document lives on",
              env.hub.eval("main", "return document.readyState") == "complete")

        # 2. Reload: the page's process ends and the page loads again.
        hellos = env.hub.hello_count()
        asked_after = hang(120, dialogs, 40)
        check("the dialog comes again on the next hang", asked_after is not None, asked_after)
        if asked_after is not None:
            try:
                env.answer_question(DIALOG, "alt+r")
            except Failure:
                pass  # the checks below say what did not happen
            try:
                env.hub.wait_request(HOME, "/", after=loads, timeout=30, process=shell)
                env.hub.wait_hello("main", after=hellos, timeout=30)
            except Failure:
                pass
            check("Reload loads the page again", len(env.hub.requests_to(HOME, "/")) == loads + 1,
                  env.hub.requests_to(HOME, "/"))
            check("... in a page that answers, with the dialog gone",
                  env.hub.eval("main", "return 1 + 1") == 2 and not dialogs(), dialogs())

        # 3. A close request while the dialog is open.
        asked_after = hang(120, dialogs, 40)
        check("the dialog is open before the close request", asked_after is not None, asked_after)
        window.close()
        try:
            status, _, err = wait_exit(shell, 15)
        except Failure as failure:
            status, err = None, str(failure)
        check("a close request ends the program while the dialog is open", status == 0,
              f"{status} {err[-2000:]}")
    check.finish()


if __name__ == "__main__":
    main()
