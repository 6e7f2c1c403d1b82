# SPDX-License-Identifier: MIT
"""What the Linux shell offers beyond the page, used as a person would: the
find, print and reload keys (and a page keeping a key it prevents), spelling
suggestions in a text field and drag and drop inside the page. The keys go
under X11 (Xvfb) and Wayland (headless sway); the seat of the headless
compositor has no pointer, so spelling and dragging are checked under X11 only.

usage: shell_parity_keys.py SHELL HOME_DOMAIN [x11|wayland]
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from shellenv import Checks, Failure, Response, ShellEnv, eventually, harness_page  # noqa: E402

SHELL, HOME = sys.argv[1:3]
DISPLAY = sys.argv[3] if len(sys.argv) > 3 else "x11"
# Sent after the keys under test, F2 has the page load a frame; the engine
# asks about that navigation after any reload the keys before it started,
# and a reload that starts stops it.
SENTINEL_KEY = "F2"
SENTINEL_PAGE = """<!doctype html><script>
fetch("/__harness/hello?ch=sentinel", {method: "POST", body: JSON.stringify({href: location.href})});
</script>"""

BODY = """
<input id=field style="position:fixed;left:20px;top:20px;width:300px;height:30px;font-size:16px">
<div id=source draggable=true
     style="position:fixed;left:20px;top:100px;width:120px;height:60px;background:#99f">drag me</div>
<div id=target style="position:fixed;left:400px;top:100px;width:240px;height:160px;background:#9f9">
  drop here</div>
<iframe id=sentinel hidden></iframe>
<div style="height:4000px"></div><p>zebrafish one</p>
<div style="height:4000px"></div><p>zebrafish two</p>
<div style="height:2000px"></div>
<script>
  window.__keep = false;
  var sentinels = 0;
  document.addEventListener("keydown", function (event) {
    if (window.__keep) event.preventDefault();
    if (event.key === "F2") document.getElementById("sentinel").src = "/sentinel?" + ++sentinels;
  });
  window.__dropped = [];
  source.addEventListener("dragstart", function (event) {
    event.dataTransfer.setData("text/plain", "from the page");
  });
  target.addEventListener("dragover", function (event) { event.preventDefault(); });
  target.addEventListener("drop", function (event) {
    event.preventDefault();
    window.__dropped.push(event.dataTransfer.getData("text/plain"));
  });
</script>
"""


def main():
    check = Checks()
    with ShellEnv([HOME], display=DISPLAY) as env:
        env.route(HOME, "/", Response(200, harness_page("main", BODY)))
        env.route(HOME, "*", lambda request: Response(200, SENTINEL_PAGE)
                  if request.path.startswith("/sentinel?") else None)
        # English suggestions, whatever the machine's locale.
        env.start(SHELL, LANGUAGE="en_US")
        env.hub.wait_hello("main")
        window = env.find_window("^TavoraAI$")
        page = lambda code: env.hub.eval("main", code)  # noqa: E731

        def typed_keys():
            return [e["key"] for e in page("return window.__events") if e["type"] == "keydown"
                    and e["key"] not in ("Control", "Shift")]

        def print_dialogs():
            return env.visible_windows("^Print$")

        def hellos_since(count, channel):
            with env.hub.lock:
                return [href for ch, href in env.hub.hellos[count:] if ch == channel]

        def soon(predicate, what):
            try:
                return bool(env.hub.wait(predicate, 10, what))
            except Failure:
                return False

        def press_in_page(*keys):
            if env.wayland:
                page("document.activeElement.blur()")
            else:
                window.click(800, 600)
            page("window.__events.length = 0")
            window.key(*keys)

        # The page keeps the keys it prevents.
        page("window.__keep = true; window.__token = 'kept'")
        hellos = env.hub.hello_count()
        served = len(env.hub.requests_to(HOME, "/"))
        press_in_page("ctrl+f", "a", "b", "ctrl+p", "ctrl+r", "F5", SENTINEL_KEY)
        soon(lambda: hellos_since(hellos, "sentinel"), "the sentinel frame")
        check("a prevented Ctrl+F opens no find bar: the page still gets the typing",
              typed_keys() == ["f", "a", "b", "p", "r", "F5", SENTINEL_KEY], typed_keys())
        check("a prevented Ctrl+P opens no print dialog", not print_dialogs())
        check("a prevented Ctrl+R or F5 does not reload",
              not hellos_since(hellos, "main") and len(env.hub.requests_to(HOME, "/")) == served
              and page("return window.__token") == "kept")
        page("window.__keep = false")

        # Find: a word far down the page, stepping with F3, Shift+F3 and Enter.
        # Typing only counts the matches; the first step goes to the first one.
        press_in_page("ctrl+f")
        window.type("zebrafish")
        window.key("Return")

        def scrolled(low, high):
            return soon(lambda: low < page("return window.scrollY") < high,
                        f"the page scrolled between {low} and {high}")

        check("Ctrl+F, typing and Enter find the first match far down the page",
              scrolled(3000, 7000))
        window.key("F3")
        check("F3 steps to the next match", scrolled(7000, 20000))
        # F3 came after the typing, so every typed key has been handled.
        check("the typing went to the find bar, not the page", typed_keys() == ["f"],
              typed_keys())
        window.key("shift+F3")
        check("Shift+F3 steps back", scrolled(3000, 7000))
        window.key("Return")
        check("Enter steps to the next match", scrolled(7000, 20000))
        window.key("shift+Return")
        check("Shift+Enter steps back", scrolled(3000, 7000))
        window.key("Escape", "q")
        eventually(lambda: typed_keys()[-1:] == ["q"], 10)
        check("Esc closes the bar and gives the keys back to the page",
              typed_keys()[-1:] == ["q"], typed_keys())

        # Print: the engine's dialog opens and closes.
        press_in_page("ctrl+p")
        check("Ctrl+P opens the print dialog", soon(print_dialogs, "the print dialog"))
        env.find_window("^Print$").key("Escape")
        env.hub.wait(lambda: not print_dialogs(), 30, "the print dialog to close")
        check("Esc closes it and the page goes on", page("return 1 + 1") == 2)

        # Reload with Ctrl+R and F5.
        for key in ("ctrl+r", "F5"):
            page("window.__token = 'before'")
            hellos = env.hub.hello_count()
            press_in_page(key)
            env.hub.wait_hello("main", after=hellos)
            check(f"{key} reloads the page", page("return window.__token") is None)

        if not env.wayland:  # a pointer for what follows
            # Spelling: the engine's suggestion replaces a misspelt word.
            field = lambda: page("return document.getElementById('field').value")  # noqa: E731
            window.click(150, 35)
            env.x("xdotool", "type", "--delay", "30", "helo ")
            eventually(lambda: field() == "helo ", 10)
            windows = env.top_level_windows()
            window.click(35, 35, button=3)
            eventually(lambda: env.popup_menus(windows), 10)
            env.x("xdotool", "key", "Down", "Return")
            eventually(lambda: field() != "helo ", 10)
            value = field()
            check("the first entry of the text field's menu is a spelling suggestion",
                  value.strip().isalpha() and value.strip() != "helo", value)

            # Drag and drop inside the page.
            left, top, _, _ = window.geometry()
            env.x("xdotool", "mousemove", "--sync", str(left + 80), str(top + 130), "mousedown", "1")
            for step in range(1, 21):
                env.x("xdotool", "mousemove", "--sync", str(left + 80 + 22 * step),
                      str(top + 130 + 3 * step))
                time.sleep(0.05)  # pacing: each step its own motion for the drag
            env.x("xdotool", "mouseup", "1")
            env.hub.wait(lambda: page("return window.__dropped"), 10, "the drop")
            dropped = page("return window.__dropped")
            check("a drag inside the page reaches its drop target",
                  dropped == ["from the page"], dropped)
    check.finish()


if __name__ == "__main__":
    main()
