# SPDX-License-Identifier: MIT
"""A hostile frame cannot trap the user in save dialogs: a frame of another
origin that, without a gesture, keeps loading nested frames answering with an
attachment opens no dialog; a click on the top document that starts five
downloads opens one dialog at a time, for each in turn; and a close request, sent as a window manager sends it,
closes the window while the dialog is open, writing nothing. Prints the number
of save dialogs each phase opened.

usage: shell_download_trap.py SHELL HOME_DOMAIN
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from shellenv import (Checks, Failure, Response, ShellEnv, StderrLog, attachment,  # noqa: E402
                      descendants, eventually, files_under, harness_page)

SHELL, HOME = sys.argv[1:3]
FRAMES = "frames.example.net"
# The shell reports its count of refusals at 1, 2, 4, 8 ...: the trap's four
# reach 4, so the trap's phase ends on a line of its own.
NESTED = 4
# Without any gesture: one nested attachment frame a second.
TRAP = """<p>ad</p><script>
let n = 0;
const timer = setInterval(() => {
  if (++n > %d) { clearInterval(timer); return; }
  const frame = document.createElement('iframe');
  frame.src = '/attachment?' + n;
  document.body.appendChild(frame);
}, 1000);
</script>""" % NESTED
# One click, five downloads of the top document's own; spaced, since a
# navigation that has not become a download yet gives way to the next.
MAIN_BODY = """
<button id=five style="position:fixed;left:20px;top:20px;width:300px;height:80px"
        onclick="for (let i = 1; i <= 5; ++i) setTimeout(() => {
                   const a = document.createElement('a');
                   a.href = '/file' + i; a.download = 'file' + i + '.txt';
                   document.body.appendChild(a); a.click(); }, 400 * i)">five</button>
"""


class DialogCounter:
    """Every save dialog seen, by X window id."""

    def __init__(self, env):
        self.env = env
        self.seen = set()

    def poll_until(self, condition, timeout):
        """Notes the dialogs until condition() holds."""
        def done():
            self.seen.update(self.open())
            return condition()
        eventually(done, timeout)

    def open(self):
        return self.env.visible_windows("^Save File$")


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def main():
    check = Checks()
    with ShellEnv([HOME, FRAMES]) as env:
        home = env.path("home")
        env.route(HOME, "/", Response(200, harness_page("main", MAIN_BODY)))
        for i in range(1, 6):
            env.route(HOME, f"/file{i}", attachment(f"file {i}", f"file{i}.txt"))
        env.route(FRAMES, "/trap", Response(200, TRAP))
        env.route(FRAMES, "*", lambda request: attachment("trap", "trap.txt")
                  if request.path.startswith("/attachment?") else None)
        shell = env.start(SHELL)
        err_log = StderrLog(shell)
        reported = lambda count: f"platform: refused {count} download(s)" in err_log.text()  # noqa: E731
        env.hub.wait_hello("main")
        window = env.find_window("^TavoraAI$")
        before = files_under(home)

        # 1. The trap: a frame of another origin, no gesture.
        trap = DialogCounter(env)
        env.hub.eval("main", f"""
            const frame = document.createElement('iframe');
            frame.src = 'https://{FRAMES}/trap';
            document.body.appendChild(frame);""")
        env.hub.wait(lambda: len([r for r in env.hub.requests_to(FRAMES)
                                  if r.path.startswith("/attachment?")]) >= NESTED, 30,
                     "the frame's nested attachment frames")
        trap.poll_until(lambda: trap.seen or reported(NESTED), 30)
        print(f"figure: save dialogs opened by the trap frame: {len(trap.seen)}", flush=True)
        check("a frame of another origin without a gesture opens no save dialog",
              not trap.seen, sorted(trap.seen))
        check("... and writes nothing", files_under(home) == before, files_under(home) - before)

        # 2. One click that starts five downloads of the top document: one
        # dialog at a time, the others asked in turn. Four are cancelled; the
        # fifth stays open for the close request.
        click = DialogCounter(env)
        most_at_once = 0
        window.click(100, 50)
        env.hub.wait(lambda: len([r for r in env.hub.requests_to(HOME)
                                  if r.path.startswith("/file")]) >= 5, 30,
                     "the five downloads' requests")
        for turn in range(5):
            click.poll_until(lambda: len(click.seen) > turn, 30)
            most_at_once = max(most_at_once, len(click.open()))
            if turn < 4 and click.open():
                shown = click.open()[0]
                env.x("xdotool", "windowfocus", "--sync", shown)
                env.x("xdotool", "key", "Escape")
                click.poll_until(lambda: shown not in click.open(), 30)
        print(f"figure: save dialogs opened by one click that starts five downloads: "
              f"{len(click.seen)}, at most {most_at_once} at once", flush=True)
        check("a click that starts five downloads asks for each in turn, one dialog at a time",
              len(click.seen) == 5 and most_at_once == 1, (sorted(click.seen), most_at_once))

        # 3. A close request while the dialog is open.
        open_now = click.open()
        check("a save dialog is open before the close request", open_now, open_now)
        engine = descendants(shell.pid)
        window.close()
        try:
            status, _, err = err_log.wait_exit(15)
            closed = True
        except Failure as failure:
            status, err, closed = None, str(failure), False
        print(f"figure: the window obeyed a close request with a save dialog open: "
              f"{'yes' if closed else 'no'}", flush=True)
        check("a close request ends the program while the save dialog is open",
              closed and status == 0, f"{status} {err[-2000:]}")
        # Once the engine's processes have ended, nothing more can be written.
        eventually(lambda: not any(running(pid) for pid in engine), 10)
        check("closing with the dialog open writes nothing", files_under(home) == before,
              files_under(home) - before)
        if closed:
            check("the refusals are reported in a bounded number of lines",
                  1 <= err.count("platform: refused") <= 4, err)
    check.finish()


if __name__ == "__main__":
    main()
