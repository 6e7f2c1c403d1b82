# SPDX-License-Identifier: MIT
"""The shipped shell against local stand-ins of the service, observed from outside.

Two runs share one profile: the first checks the window, the user agent, the
navigation rules, the app-local origin, the guard script under real input and
the persistent cookie it sets; the second (with command-line arguments that
must change nothing) checks that the cookie comes back; then the window and
the page at the display's scale, and an offline start that shows the connecting
design. The same runs go under X11 (Xvfb) and
Wayland (headless sway); under Wayland the seat has no pointer, so the checks
that need clicks or another program's window run under X11 only.

usage: shell_session.py SHELL DRAG_SOURCE HOME_DOMAIN MEDIA_HOST GATE_TOKEN APP_IDENTIFIER [x11|wayland]
"""

import math
import os
import re
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from shellenv import Checks, Failure, Response, ShellEnv, harness_page, wait_exit  # noqa: E402
from waits import TIME_SCALE, eventually  # noqa: E402

SHELL, DRAG_SOURCE, HOME, MEDIA, TOKEN, APP_IDENTIFIER = sys.argv[1:7]
DISPLAY = sys.argv[7] if len(sys.argv) > 7 else "x11"
UA = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/131.0.0.0 Safari/537.36 TavoraDesktop/1.1.0 TVGate/" + TOKEN)
WWW, IMG, OTHER_SUB = "www." + HOME, "img." + HOME, "api." + HOME
FRAMES, OUTSIDE = "frames.example.net", "outside.example.net"
ORIGIN = "https://" + HOME

MAIN_BODY = f"""
<p id=plain style="position:fixed;left:20px;top:20px;margin:0;font-size:20px">Plain text</p>
<input id=field style="position:fixed;left:20px;top:80px;width:300px;height:30px">
<iframe id=frame src="https://{FRAMES}/frame"
        style="position:fixed;left:600px;top:100px;width:500px;height:300px;border:0"></iframe>
<button id=opener style="position:fixed;left:20px;top:140px;width:120px;height:30px"
        onclick="window.__opened = String(window.open('https://{WWW}/popup'))">open</button>
<a id=blank target=_blank href="https://{WWW}/blank"
   style="position:fixed;left:20px;top:200px;font-size:20px">new window</a>
<a id=sentinel href="https://{FRAMES}/sentinel"
   style="position:fixed;left:20px;top:260px;font-size:20px">hidden frame</a>
<div style="position:fixed;left:20px;top:600px">
  <a id=http href="http://{WWW}/from-http">http</a>
  <a id=sub href="https://{OTHER_SUB}/">other subdomain</a>
  <a id=dot href="https://{HOME}./dot">trailing dot</a>
  <a id=mail href="mailto:someone@{HOME}">mail</a>
  <a id=hop href="https://{WWW}/redirect-out">redirect out</a>
  <a id=next href="https://{IMG}/next">next page</a>
</div>
"""
DROP_WATCH = """
<script>
  ["dragenter", "dragover", "drop"].forEach(function (type) {
    document.addEventListener(type, function (event) {
      window.__events.push({type: type, key: "", tag: "", prevented: false});
      event.preventDefault();
    });
  });
</script>
"""
FRAME_BODY = """
<p style="position:fixed;left:20px;top:20px;margin:0;font-size:20px">Frame text</p>
"""

# Says it has landed and nothing more: a page that polled for commands would
# hold one of the few connections the engine keeps to a host.
SENTINEL_PAGE = """<!doctype html><script>
fetch("/__harness/hello?ch=sentinel", {method: "POST", body: JSON.stringify({href: location.href})});
</script>"""


def silent_wav(seconds=1, rate=8000):
    samples = seconds * rate
    return (b"RIFF" + struct.pack("<I", 36 + samples * 2) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" +
            struct.pack("<I", samples * 2) + b"\0\0" * samples)


def read_until(read, done, timeout=10):
    """The value read once done(value) holds, or the last value read."""
    last = []

    def holds():
        last[:] = [read()]
        return done(last[0])

    eventually(holds, timeout)
    return last[0]


def poll(read, expected, timeout=10):
    """The value read once it equals expected, or the last value read."""
    return read_until(read, lambda value: value == expected, timeout)


def land_sentinel(env, page, before="", click=None):
    """An allowed navigation that asks the same policy as the main frame's and
    leaves the main document alone: a new hidden frame follows a link, after the
    page script `before` or, with click, when click() clicks the link. The engine
    decides a page's navigations in order, so once the frame has landed every
    one asked before it has been decided."""
    first = env.hub.hello_count()
    deadline = time.monotonic() + 20 * TIME_SCALE
    attempt = 0
    while True:
        name = f"sentinel-{first}-{attempt}"
        follow = ("const link = document.getElementById('sentinel');"
                  "const frame = document.createElement('iframe');"
                  f"frame.hidden = true; frame.name = '{name}'; document.body.append(frame);"
                  f"link.target = frame.name; link.href = 'https://{FRAMES}/sentinel?{name}';")
        if click:
            page(follow)
            click()
        else:
            # Late enough for this command's answer to leave before any navigation.
            page(f"setTimeout(() => {{ {before}; setTimeout(() => {{ {follow} link.click(); }}, 0); }}, 50)")
            before = ""
        try:
            return env.hub.wait_hello("sentinel", f"?sentinel-{first}-", timeout=0.3, after=first)
        except Failure:
            # A main-frame load that starts, or is stopped, stops the frames' loads
            # too: a frame of its own for each try, so that no try stops another.
            if time.monotonic() > deadline:
                raise Failure("the hidden frame never landed") from None
            attempt += 1


def png_size(path):
    with open(path, "rb") as file:
        header = file.read(24)
    return struct.unpack(">II", header[16:24])


def serve(env):
    env.route(HOME, "/tone.wav", Response(200, silent_wav(), content_type="audio/wav"))
    env.route(HOME, "/", lambda request: Response(
        200, harness_page("main", MAIN_BODY + DROP_WATCH),
        headers={"Set-Cookie": "session=signed-in; Max-Age=86400; Secure; HttpOnly; Path=/"}))
    env.route(FRAMES, "/frame", Response(200, harness_page("frame", FRAME_BODY, "Frame")))
    env.route(FRAMES, "*", lambda request: Response(200, SENTINEL_PAGE)
              if request.path.startswith("/sentinel?") else None)
    env.route(WWW, "/redirect-out", Response(302, headers={"Location": f"https://{OUTSIDE}/"}))
    env.route(IMG, "/next", Response(200, harness_page("main", "<p>second page</p>")))


def clipboard(env, window, page, check):
    """Text goes both ways between the page and another program, with real keys."""
    field = "const field = document.getElementById('field');"
    page(field + "field.value = 'copied in the page'; field.focus(); field.select();")
    window.key("ctrl+c")
    copied = poll(env.clipboard, "copied in the page")
    check("text copied in the page can be pasted in another program",
          copied == "copied in the page", copied)
    env.clipboard("pasted from elsewhere")
    page(field + "field.value = ''; field.focus();")
    window.key("ctrl+v")
    pasted = poll(lambda: page(field + "return field.value"), "pasted from elsewhere")
    check("text copied in another program can be pasted in the page",
          pasted == "pasted from elsewhere", pasted)
    page(field + "field.value = ''; field.blur();")


def primary_selection(env, page, check):
    """Text selected in the page is what other programs paste with the middle button."""
    page("const field = document.getElementById('field');"
         "field.value = 'selected in the page'; field.focus(); field.select();")
    selected = poll(lambda: env.clipboard(primary=True), "selected in the page")
    check("text selected in the page is the primary selection of other programs",
          selected == "selected in the page", selected)
    page("document.getElementById('field').blur()")


def pointer_checks(env, window, page, frame, check):
    """Clicks, the wheel and dragging from another program: X11 only."""
    # Clicks are user gestures, so no pop-up blocker stands in the way.
    windows = env.top_level_windows()
    window.click(60, 155)
    window.click(40, 210)
    # A click on a link of the same kind, into the hidden frame.
    land_sentinel(env, page, click=lambda: window.click(40, 270))
    opened = page("return window.__opened")
    check("window.open from a click returns null", opened == "null", opened)
    check("window.open and a target=_blank link open nothing",
          not env.hub.requests_to(WWW, "/popup") and not env.hub.requests_to(WWW, "/blank") and
          env.top_level_windows() == windows and page("return window.__token") == "first document")

    windows = env.top_level_windows()
    window.click(40, 30, button=3)
    window.click(60, 95, button=3)
    # The field's menu is the plain text's sentinel: the engine takes the clicks
    # in order, and a menu open on the text would have taken the second click.
    menu = eventually(lambda: env.popup_menus(windows), 10)
    engine_menu = bool(menu)
    no_menu = len(menu) == 1
    window.key("Escape")
    eventually(lambda: not env.popup_menus(windows), 10)
    menus = [(e["tag"], e["prevented"]) for e in page("return window.__events")
             if e["type"] == "contextmenu"]
    check("a right-click on plain text is prevented, in a text field it is not",
          menus == [("P", True), ("INPUT", False)], menus)
    check("the engine's menu shows in the text field only", no_menu and engine_menu, menu)

    width = page("window.__wheels = [];"
                 "addEventListener('wheel', (e) => __wheels.push(e.ctrlKey), {passive: true});"
                 "return window.innerWidth")
    window.focus()
    env.x("xdotool", "mousemove", "--sync", str(240 + 300), str(90 + 300))
    env.x("xdotool", "keydown", "ctrl", "click", "4", "click", "4", "keyup", "ctrl")
    window.key("ctrl+plus", "ctrl+minus")
    # Sentinels: a plain wheel click and a plain key the page sees after them.
    env.x("xdotool", "click", "4")
    window.key("a")
    eventually(lambda: False in page("return window.__wheels") and
               any(e["key"] == "a" for e in page("return window.__events")), 10)
    check("Ctrl+wheel and the zoom keys do not zoom", page("return window.innerWidth") == width)

    window.click(620, 140)
    frame("window.__events.length = 0")
    window.key("F12", "ctrl+shift+i", "ctrl+u")
    window.click(620, 125, button=3)
    events = read_until(lambda: [(e["type"], e["key"].lower(), e["prevented"])
                                 for e in frame("return window.__events")
                                 if e["key"] not in ("Control", "Shift")],
                        lambda events: any(e[0] == "contextmenu" for e in events))
    check("in an iframe the shortcuts and the menu are prevented too", events == [
        ("keydown", "f12", True), ("keydown", "i", True), ("keydown", "u", True),
        ("contextmenu", "", True)], events)

    page("window.__events.length = 0")
    source = env.start(DRAG_SOURCE, "file:///etc/hostname")
    source_window = env.find_window("^drag source$")
    left, top, _, _ = source_window.geometry()
    env.x("xdotool", "mousemove", "--sync", str(left + 100), str(top + 100), "mousedown", "1")
    for step in range(1, 30):  # into the middle of the shell's page
        env.x("xdotool", "mousemove", "--sync", str(left + 100 + 20 * step),
              str(top + 100 + 15 * step))
        time.sleep(0.05)  # pacing: each step its own motion for the drag
    env.x("xdotool", "mouseup", "1")

    def right_click_seen():
        window.click(300, 500, button=3)
        return any(e["type"] == "contextmenu" for e in page("return window.__events"))

    # The sentinel: the source keeps the pointer until it has dropped or left, so
    # a right-click reaches the page only after the drop, which the shell and the
    # page have then handled; the source's close request comes after any request
    # for the data.
    eventually(right_click_seen, 10)
    source_window.close()
    _, said, _ = wait_exit(source, 30)
    said = said.split()
    events = [e for e in page("return window.__events") if e["type"] != "contextmenu"]
    check("a file dragged from another program never reaches the page, nor its data the shell",
          events == [] and "requested" not in said and
          page("return window.__token") == "first document", f"{events} {said}")
    # The source shows the pointer of the action the target answers: none, until one changes it.
    check("over the page the pointer shows that the file cannot be dropped",
          "copy" not in said and said[-2:] == ["not", "dropped"], said)


def first_run(env, check):
    shell = env.start(SHELL)
    first = env.hub.wait_request(HOME, "/", process=shell)
    check("first request carries exactly the shell's user agent",
          first.headers.get("user-agent") == UA, first.headers.get("user-agent"))
    env.hub.wait_hello("main")
    env.hub.wait_hello("frame")
    page = lambda code: env.hub.eval("main", code)  # noqa: E731
    frame = lambda code: env.hub.eval("frame", code)  # noqa: E731

    check("navigator.userAgent equals it", page("return navigator.userAgent") == UA)
    check("navigator.userAgent equals it in a frame", frame("return navigator.userAgent") == UA)
    frame_request = env.hub.requests_to(FRAMES, "/frame")[0]
    check("an iframe on an outside host loads, with the user agent",
          frame_request.headers.get("user-agent") == UA)

    page("document.title = 'Changed by the page'; window.__token = 'first document';")
    window = env.find_window("^TavoraAI$")
    # The engine hands the title on before it asks about a later navigation.
    land_sentinel(env, page)
    check("the window title stays TavoraAI", '"TavoraAI"' in window.title()
          and "Changed" not in window.title(), window.title())
    if env.wayland:
        # The compositor places the window (gtk_window_move does nothing here).
        x, y, width, height = window.geometry()
        check("client size 1440x900, wholly on the 1920x1080 output",
              (width, height) == (1440, 900) and 0 <= x <= 1920 - width
              and 0 <= y <= 1080 - height, window.geometry())
        check("the Wayland app id is the application identifier",
              window.app_id() == APP_IDENTIFIER, window.app_id())
    else:
        check("client size 1440x900, centred on 1920x1080",
              window.geometry() == (240, 90, 1440, 900), window.geometry())
        wm_class = env.x("xprop", "-id", window.id, "WM_CLASS")
        check("WM_CLASS (instance and class) is the application identifier",
              f'"{APP_IDENTIFIER}", "{APP_IDENTIFIER}"' in wm_class, wm_class)

    played = page("""
        try { const audio = new Audio('/tone.wav'); await audio.play(); return 'playing'; }
        catch (error) { return error.name; }""")
    check("media may start playing without a gesture", played == "playing", played)
    fetch_local = """
        try {
          const answer = await fetch('app://localhost/index.html?x=1#y');
          return {status: answer.status, type: answer.headers.get('content-type'),
                  body: await answer.text()};
        } catch (error) { return {error: String(error)}; }"""
    fetched = page(fetch_local)
    check("the cloud page can fetch the app-local origin and gets the connecting page",
          fetched.get("status") == 200 and "TavoraAI" in fetched["body"] and
          fetched["type"].startswith("text/html"), fetched)
    # The engine hides Access-Control-Allow-Origin from scripts; that the cloud
    # page may read the answer and another origin may not pins it to the cloud origin.
    check("Access-Control-Allow-Origin admits the cloud origin and no other",
          "error" in frame(fetch_local), frame(fetch_local))

    # Each refused navigation ends on the hidden frame's; a main frame's would cancel it.
    for link in ("http", "sub", "dot", "mail", "hop"):
        land_sentinel(env, page, f"document.getElementById('{link}').click()")
    eventually(lambda: env.hub.requests_to(WWW, "/redirect-out"), 10)
    # Asked once the hop's request has arrived, so after its redirect.
    land_sentinel(env, page)
    land_sentinel(env, page, "location.href = 'app://localhost/'")
    check("refused navigations leave the page in place",
          page("return window.__token") == "first document")
    # A link click does not tell the engine's policy which frame navigates, so
    # its request may go out; the main frame refuses the response.
    # shell_main_frame.py covers every initiator.
    check("a redirect to an outside host is cancelled at the hop",
          env.hub.requests_to(WWW, "/redirect-out") and not env.hub.requests_to(OUTSIDE))

    # Real key presses and clicks, with the page's own listeners watching.
    window.focus()
    if env.wayland:
        page("document.activeElement.blur()")
    else:
        window.click(40, 30)
    page("window.__events.length = 0")
    window.key("F12", "ctrl+shift+i", "ctrl+u", "a")
    keys = read_until(lambda: {e["key"].lower(): e["prevented"] for e in page("return window.__events")
                               if e["type"] == "keydown" and e["key"] not in ("Control", "Shift")},
                      lambda keys: "a" in keys)
    check("F12, Ctrl+Shift+I and Ctrl+U are default-prevented in the page",
          keys == {"f12": True, "i": True, "u": True, "a": False}, keys)

    clipboard(env, window, page, check)
    primary_selection(env, page, check)
    if not env.wayland:
        pointer_checks(env, window, page, frame, check)

    hellos = env.hub.hello_count()
    page("setTimeout(() => document.getElementById('next').click(), 50)")
    env.hub.wait_hello("main", f"https://{IMG}/next", after=hellos)
    second = env.hub.requests_to(IMG, "/next")[0]
    check("an allowed link navigates, with the user agent",
          second.headers.get("user-agent") == UA)

    window.resize(800, 500)
    size = poll(lambda: window.geometry()[2:], (1024, 680))
    check("the window cannot be made smaller than 1024x680", size == (1024, 680), size)

    window.close()
    status, _, err = wait_exit(shell, 30)
    check("closing the window ends the process with status 0", status == 0, f"{status} {err}")
    profile = os.path.join(env.data_home, APP_IDENTIFIER)
    check("the profile folder is created in the user data folder", os.path.isdir(profile))


def second_run(env, check):
    if env.wayland:
        env.sway.set_scale(1.5)  # the output is fractional before the shell starts
    served = len(env.hub.requests_to(HOME, "/"))
    hellos = env.hub.hello_count()
    shell = env.start(SHELL, f"https://{OUTSIDE}/", "--inspect", "--disable-web-security")
    first = env.hub.wait_request(HOME, "/", after=served, process=shell)
    check("command-line arguments change nothing", not env.hub.requests_to(OUTSIDE))
    check("a cookie set in one run is sent in the next",
          "session=signed-in" in first.headers.get("cookie", ""), first.headers)
    window = env.find_window("^TavoraAI$")
    if env.wayland:
        env.hub.wait_hello("main", after=hellos)
        scaled(env, check, window, 1.5)
    window.close()
    status, _, err = wait_exit(shell, 30)
    check("the second run ends with status 0 too", status == 0, f"{status} {err}")


def scaled(env, check, window, scale, switched=False):
    """At a denser display the window keeps its logical size and the page is laid
    out at it; GTK 3 draws at the next whole scale, which the compositor scales
    down to a fractional one. switched: the display's scale changed while the
    shell ran. The screenshot is left beside the test."""
    at = f"after a switch to scale {scale}" if switched else f"at scale {scale}"
    ratio = poll(lambda: env.hub.eval("main", "return devicePixelRatio"), math.ceil(scale))
    inner = env.hub.eval("main", "return [innerWidth, innerHeight]")
    # Under X11 the window's size is in device pixels.
    logical = (1440, 900) if env.wayland else (1440 * scale, 900 * scale)
    size = poll(lambda: window.geometry()[2:], logical)
    check(f"{at} the page sees devicePixelRatio {math.ceil(scale)} and is laid out "
          "at 1440x900", ratio == math.ceil(scale) and inner == [1440, 900], f"{ratio} {inner}")
    folder = os.path.join(os.getcwd(), f"shell_session-{DISPLAY}")
    os.makedirs(folder, exist_ok=True)
    shot = os.path.join(folder, f"scale-{scale}{'-switched' if switched else ''}.png")
    on_screen = (round(1440 * scale), round(900 * scale))
    if not env.wayland:  # the screenshot is cut to the 1920x1080 screen
        on_screen = (min(on_screen[0], 1920), min(on_screen[1], 1080))

    def shoot():
        window.screenshot(shot)
        # The page's white background, where an unpainted window shows what is behind it.
        white = float(subprocess.run(["convert", shot, "-fill", "black", "+opaque", "white",
                                      "-format", "%[fx:mean]", "info:"],
                                     capture_output=True, text=True, check=True).stdout)
        return png_size(shot), white

    env.hub.eval("main", "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
    pixels, white = read_until(shoot, lambda taken: taken[0] == on_screen and taken[1] > 0.5)
    check(f"{at} the window keeps 1440x900 logical pixels, "
          f"{round(1440 * scale)}x{round(900 * scale)} on screen",
          size == logical and pixels == on_screen, f"{size} {pixels} ({shot})")
    check(f"{at} the page is painted", white > 0.5, f"{white:.2f} white ({shot})")


def scale_run(env, check):
    """A shell started on a scale-2 display; under Wayland the scale then changes
    while it runs."""
    hellos = env.hub.hello_count()
    if env.wayland:
        env.sway.set_scale(2)
        shell = env.start(SHELL)
    else:
        shell = env.start(SHELL, GDK_SCALE="2")
    env.hub.wait_hello("main", after=hellos)
    window = env.find_window("^TavoraAI$")
    scaled(env, check, window, 2)
    if env.wayland:
        # Down and up again: the page is painted anew each time, not only where it changes.
        for scale in (1, 2):
            env.sway.set_scale(scale)
            scaled(env, check, window, scale, switched=True)
    window.close()
    status, _, err = wait_exit(shell, 30)
    check("the scaled run ends with status 0 too", status == 0, f"{status} {err}")


def offline_run(env, check):
    """With the service gone the window shows the connecting design: its
    background nearly everywhere and the product name in its colour."""
    env.stop_servers()
    env.resolve([])
    shell = env.start(SHELL)
    window = env.find_window("^TavoraAI$")
    shot = os.path.join(os.getcwd(), f"shell_session-{DISPLAY}", "offline.png")

    def colours():
        window.screenshot(shot)
        histogram = subprocess.run(["convert", shot, "-format", "%c", "histogram:info:-"],
                                   capture_output=True, text=True, check=True).stdout
        counts = {}
        for line in histogram.splitlines():
            match = re.match(r"\s*(\d+):.*(#[0-9A-F]{6})", line)
            if match:
                counts[match.group(2)] = counts.get(match.group(2), 0) + int(match.group(1))
        return counts

    def designed(counts):
        return (counts.get("#F8F7F4", 0) > 0.95 * sum(counts.values()) and
                counts.get("#292622", 0) > 20)

    counts = read_until(colours, designed, 30)
    total, shown = sum(counts.values()), designed(counts)
    check("offline, the window shows the connecting design",
          shown and shell.poll() is None, f"{counts.get('#F8F7F4', 0)}/{total} ({shot})")
    window.close()
    status, _, err = wait_exit(shell, 30)
    check("the offline run ends with status 0 too", status == 0, f"{status} {err}")


def main():
    check = Checks()
    hosts = [HOME, WWW, IMG, MEDIA, OTHER_SUB, FRAMES, OUTSIDE]
    with ShellEnv(hosts, display=DISPLAY) as env:
        serve(env)
        first_run(env, check)
        second_run(env, check)
        scale_run(env, check)
        offline_run(env, check)
    check.finish()


if __name__ == "__main__":
    main()
