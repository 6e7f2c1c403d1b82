# SPDX-License-Identifier: MIT
"""What a page may open as a dialog, tried with real input and counted as
windows.

print: a frame of another origin that calls print() in a loop without a
gesture, after forged announcements, opens no print dialog; the top
document's print(), a click on the frame's own print button and the user's
Ctrl+P each open one, never two at a time; and a close request, sent as a
window manager sends it, ends the program while a print dialog is open.

script: a frame's prompt, alert and confirm (with a forged mark) are
answered as dismissed without a dialog; the top document's prompt is named
with its origin and its answer goes to the top document; a document that
opens alerts back to back gets three, then none until a new document; and a
close request ends the program while an alert is open.

Prints the figures: dialogs each phase opened.

usage: shell_page_dialogs.py SHELL HOME_DOMAIN print|script
"""

import os
import re
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from shellenv import (Checks, Failure, Response, ShellEnv, eventually, harness_page,  # noqa: E402
                      wait_exit)

SHELL, HOME, MODE = sys.argv[1:4]
FRAMES = "frames.example.net"
PRINT = "^Print$"
NAMED = "^" + re.escape(f"https://{HOME} says") + "$"
# Where the frame sits in the page, and so its button on the screen.
FRAME_BOX = (20, 120, 400, 200)
FRAME_STYLE = "position:fixed;left:{}px;top:{}px;width:{}px;height:{}px;border:0".format(*FRAME_BOX)
LOOP_CALLS = 60  # 12 s at one call each 200 ms

# Each print() of the loop comes after forged announcements: any frame may post
# to the handler, but not with its key.
PRINT_FRAME = """<body style="margin:0">
<button style="width:100%%;height:100%%" onclick="print(); fetch('/clicked')">print</button>
<script>
const announce = (text) => {
  try { webkit.messageHandlers.platformDialogs.postMessage(text); } catch (e) {}
};
let n = 0;
const timer = setInterval(() => {
  if (++n > %d) { clearInterval(timer); fetch('/loop-done'); return; }
  announce('print');
  announce('0'.repeat(20) + 'print');
  print();
  fetch('/printed?' + n);
}, 200);
addEventListener('message', () => { print(); fetch('/asked-again'); });
</script></body>""" % LOOP_CALLS

# The texts start with a forged mark: the top document's dialogs carry a key in
# front, which no frame knows.
ASKING_FRAME = """<script>
const forged = '0'.repeat(20);
const typed = prompt(forged + 'Password for your account');
alert(forged + 'A frame says hello');
const sure = confirm(forged + 'Frame: sure?');
fetch('/answered?' + encodeURIComponent(JSON.stringify([typed, sure])));
</script>"""


class Dialogs:
    """Every dialog window seen, by X window id."""

    def __init__(self, env, name):
        self.env = env
        self.name = name
        self.seen = []

    def open(self):
        shown = self.env.visible_windows(self.name)
        self.seen += [w for w in shown if w not in self.seen]
        return shown

    def wait_new(self, what, timeout=30):
        before = len(self.seen)
        if not eventually(lambda: self.open() and len(self.seen) > before, timeout):
            raise Failure(f"timed out waiting for {what}")
        return self.seen[-1]

    def press(self, window_id, key):
        """A key in the dialog; it may have gone meanwhile."""
        try:
            self.env.x("xdotool", "windowfocus", "--sync", window_id)
            self.env.x("xdotool", "key", "--clearmodifiers", key)
        except Exception:  # noqa: BLE001 (the window went between the look and the key)
            pass

    def wait_gone(self, window_id, what, timeout=30):
        if not eventually(lambda: window_id not in self.open(), timeout):
            raise Failure(f"timed out waiting for {what} to close")

    def close(self, window_id, key, what):
        """Presses key in the dialog until it goes."""
        def gone():
            if window_id not in self.open():
                return True
            self.press(window_id, key)
            return False
        if not eventually(gone, 30, interval=0.5):
            raise Failure(f"{what} did not close on {key}")


class PageCall:
    """A page script that waits for a dialog, run while the test answers it."""

    def __init__(self, env, code):
        self.result = None
        self.error = None
        self.thread = threading.Thread(target=self._run, args=(env, code), daemon=True)
        self.thread.start()

    def _run(self, env, code):
        try:
            self.result = env.hub.eval("main", code, timeout=60)
        except Exception as error:  # noqa: BLE001 (reported by the caller)
            self.error = error

    def done(self, timeout=30):
        self.thread.join(timeout * 3)
        return not self.thread.is_alive()


def close_ends_program(check, env, shell, window, what):
    window.close()
    try:
        status, _, err = wait_exit(shell, 15)
        closed = True
    except Failure as failure:
        status, err, closed = None, str(failure), False
    print(f"figure: the window obeyed a close request with {what} open: "
          f"{'yes' if closed else 'no'}", flush=True)
    check(f"a close request ends the program while {what} is open", closed and status == 0,
          f"{status} {err[-2000:]}")
    return err if closed else ""


def print_phases(check, env, shell, window):
    page = lambda code: env.hub.eval("main", code)  # noqa: E731
    dialogs = Dialogs(env, PRINT)

    # 1. A frame of another origin calls print() in a loop without a gesture.
    page(f"""const frame = document.createElement('iframe');
             frame.src = 'https://{FRAMES}/print'; frame.style = '{FRAME_STYLE}';
             document.body.appendChild(frame);""")
    # Whatever opens is closed as a user would, so the loop may go on.
    def loop_over():
        for window_id in dialogs.open():
            dialogs.press(window_id, "Escape")
        return env.hub.requests_to(FRAMES, "/loop-done")
    eventually(loop_over, 60)
    calls = len([r for r in env.hub.requests_to(FRAMES) if r.path.startswith("/printed?")])
    print(f"figure: print dialogs opened by the frame's loop of {LOOP_CALLS} calls in 12 s: "
          f"{len(dialogs.seen)}", flush=True)
    check("the frame's loop ran to its end: its print() calls never waited for a dialog",
          calls == LOOP_CALLS, calls)
    # The sentinel: the top document's own print() through the same signal.
    page("print()")
    top = dialogs.wait_new("the top document's print dialog")
    check("a frame's print() without a gesture opens no dialog; the top document's opens one",
          dialogs.seen == [top], dialogs.seen)

    # 2. One at a time: more print() calls and a click on the frame's button while it is open.
    page("print(); print()")
    left, top_edge, width, height = FRAME_BOX
    clicks = len(env.hub.requests_to(FRAMES, "/clicked"))
    window.click(left + width // 2, top_edge + height // 2)
    env.hub.wait(lambda: len(env.hub.requests_to(FRAMES, "/clicked")) > clicks, 30,
                 "the click on the frame's print button")
    dialogs.close(top, "Escape", "the top document's print dialog")
    page("print()")
    second = dialogs.wait_new("the next print dialog")
    check("while a print dialog is open, nothing opens another",
          dialogs.open() == [second] and len(dialogs.seen) == 2, dialogs.seen)
    dialogs.close(second, "Escape", "the second print dialog")

    # 3. A user gesture in the frame: a click on its own print button.
    window.click(left + width // 2, top_edge + height // 2)
    clicked = dialogs.wait_new("the print dialog of a click in the frame")
    check("a click on the frame's print button opens one dialog", dialogs.open() == [clicked])
    dialogs.close(clicked, "Escape", "the clicked frame's print dialog")
    # The click was spent on that dialog: a print() after it, without one, opens nothing,
    # which the top document's next print() shows.
    page(f"document.querySelector('iframe').contentWindow.postMessage('print', 'https://{FRAMES}')")
    env.hub.wait(lambda: env.hub.requests_to(FRAMES, "/asked-again"), 30,
                 "the frame's print() after the click")
    page("print()")
    after = dialogs.wait_new("the top document's print dialog after the click's")
    check("nothing opened between the clicked dialog and the top document's",
          dialogs.seen[-2:] == [clicked, after] and dialogs.open() == [after], dialogs.seen)
    dialogs.close(after, "Escape", "the top document's print dialog")

    # 4. The user's own Ctrl+P, then a close request while its dialog is open.
    window.click(800, 600)
    window.key("ctrl+p")
    own = dialogs.wait_new("the print dialog of Ctrl+P")
    check("Ctrl+P opens the print dialog", dialogs.open() == [own])
    err = close_ends_program(check, env, shell, window, "a print dialog")
    if err:
        check("the refusals are reported in a bounded number of lines",
              1 <= err.count("platform: refused") <= 8, err)


def script_phases(check, env, shell, window):
    page = lambda code: env.hub.eval("main", code)  # noqa: E731
    # The root and the main window.
    baseline = set(env.top_level_windows())

    def others():
        return [w for w in env.top_level_windows() if w not in baseline]

    def new_document():
        hellos = env.hub.hello_count()
        page("setTimeout(() => location.reload(), 100)")
        env.hub.wait_hello("main", after=hellos)

    # 1. A frame's prompt, alert and confirm.
    seen_meanwhile = set()
    page(f"""const frame = document.createElement('iframe');
             frame.src = 'https://{FRAMES}/ask'; frame.style = '{FRAME_STYLE}';
             document.body.appendChild(frame);""")

    def answered():
        seen_meanwhile.update(others())
        return [r for r in env.hub.requests_to(FRAMES) if r.path.startswith("/answered?")]
    found = eventually(answered, 30)
    check("the frame's prompt, alert and confirm return without the user answering", found)
    if found:
        check("... answered as dismissed: prompt null, confirm false",
              found[0].path == "/answered?" + "%5Bnull%2Cfalse%5D", found[0].path)
    print(f"figure: dialog windows opened by the frame's prompt, alert and confirm: "
          f"{len(seen_meanwhile)}", flush=True)
    check("... and no dialog window opened", not seen_meanwhile, sorted(seen_meanwhile))

    # The sentinel: the top document's prompt, named with its origin.
    named = Dialogs(env, NAMED)
    call = PageCall(env, "return prompt('Your name', 'someone')")
    prompt = named.wait_new("the top document's prompt")
    print(f"figure: the top document's prompt is titled "
          f"{env.x('xprop', '-id', prompt, '_NET_WM_NAME').strip()}", flush=True)
    named.press(prompt, "ctrl+a")
    env.x("xdotool", "type", "--delay", "30", "hunter2")
    named.press(prompt, "Return")
    check("the top document's prompt returns what the user typed",
          call.done() and call.result == "hunter2", (call.result, call.error))
    check("nothing typed reached the frame's host",
          not [r for r in env.hub.requests_to(FRAMES) if "hunter2" in r.path])
    check("the frame's dialogs made no window before the top document's", named.seen == [prompt]
          and not (seen_meanwhile - {prompt}), named.seen)

    # 2. Back to back, in a document of its own: a loop of alerts, each closed as soon as it shows.
    new_document()
    loop = PageCall(env, "for (let i = 0; i < 12; ++i) alert('loop ' + i); return 'done'")

    def loop_over():
        for window_id in named.open():
            named.press(window_id, "Return")
        return not loop.thread.is_alive()
    before = len(named.seen)
    eventually(loop_over, 30)
    shown = len(named.seen) - before
    print(f"figure: alerts shown by a back-to-back loop of 12: {shown}", flush=True)
    check("a loop of alerts ends without the user closing all of them",
          loop.result == "done", (loop.result, loop.error))
    check("a document that opens alerts back to back gets three", shown == 3, shown)
    # Still stopped in the same document: the call returns with nothing shown.
    check("the same document's next alert is answered without a dialog",
          page("alert('still stopped'); return 'returned'") == "returned"
          and len(named.seen) == before + 3 and not named.open(), named.seen)

    # 3. A new document asks again.
    new_document()
    call = PageCall(env, "return confirm('Sure?')")
    confirm = named.wait_new("the new document's confirm")
    named.press(confirm, "Return")
    check("a new document's confirm shows, and OK answers true",
          call.done() and call.result is True, (call.result, call.error))

    # 4. A close request while an alert is open.
    PageCall(env, "alert('close me')")
    named.wait_new("the alert to close the window over")
    close_ends_program(check, env, shell, window, "an alert")


def main():
    check = Checks()
    with ShellEnv([HOME, FRAMES]) as env:
        env.route(HOME, "/", Response(200, harness_page("main", "<p>workbench</p>")))
        env.route(FRAMES, "/print", Response(200, PRINT_FRAME))
        env.route(FRAMES, "/ask", Response(200, ASKING_FRAME))
        env.route(FRAMES, "*", Response(204, content_type=None))
        shell = env.start(SHELL)
        env.hub.wait_hello("main")
        window = env.find_window("^TavoraAI$")
        if MODE == "print":
            print_phases(check, env, shell, window)
        else:
            script_phases(check, env, shell, window)
    check.finish()


if __name__ == "__main__":
    main()
