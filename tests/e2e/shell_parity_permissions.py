# SPDX-License-Identifier: MIT
"""Permission prompts, desktop notifications, file modes and window placement
in the shipped shell, used as a person would.

The first run answers the prompts (Allow for notifications, Block for the
location) and checks that a frame of another origin is refused without a
prompt and that a granted notification reaches the desktop's notification
service; the second run finds both answers remembered and saves a download;
the third, under a window manager that draws frames, checks that the
window's outer rectangle is centred.

usage: shell_parity_permissions.py SHELL HOME_DOMAIN APP_IDENTIFIER
"""

import json
import os
import stat
import subprocess
import sys

HARNESS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness")
sys.path.insert(0, HARNESS)
from shellenv import Checks, Failure, Response, ShellEnv, XWindow, eventually, harness_page, wait_exit  # noqa: E402

SHELL, HOME, APP_IDENTIFIER = sys.argv[1:4]
FRAMES = "frames.example.net"
ORIGIN = "https://" + HOME

BODY = f"""
<button id=notify style="position:fixed;left:20px;top:20px;width:120px;height:30px"
  onclick="Notification.requestPermission().then(r => window.__notify = r)">notify</button>
<button id=locate style="position:fixed;left:160px;top:20px;width:120px;height:30px"
  onclick="navigator.geolocation.getCurrentPosition(() => window.__where = 'position',
                                                     e => window.__where = 'error ' + e.code)"
  >locate</button>
<a id=report href="/report.txt" download="report.txt"
   style="position:fixed;left:20px;top:80px;font-size:24px">report</a>
<iframe src="https://{FRAMES}/frame"
        style="position:fixed;left:600px;top:100px;width:400px;height:200px;border:0"></iframe>
"""


# At the frame's place in BODY: a button that reads the clipboard by script, and a field.
FRAME_BODY = """
<button id=paste style="position:fixed;left:10px;top:10px;width:150px;height:40px"
  onclick="const field = document.getElementById('field'); field.focus();
           window.__pasted = document.execCommand('paste'); window.__read = field.value;
           field.value = '';">paste</button>
<textarea id=field style="position:fixed;left:10px;top:70px;width:200px;height:40px"></textarea>
"""
PASTE_BUTTON = (600 + 85, 100 + 30)
FRAME_FIELD = (600 + 110, 100 + 90)
SECRET = "copied elsewhere 4711"


def start_again(env, **variables):
    """Starts the shell on the profile of the run before; a start that shows no
    page says what the program and the engine's processes were doing."""
    hellos = env.hub.hello_count()
    served = len(env.hub.requests_to(HOME, "/"))
    shell = env.start(SHELL, **variables)
    try:
        env.hub.wait_request(HOME, "/", after=served, process=shell)
        env.hub.wait_hello("main", after=hellos)
    except Failure as failure:
        processes = subprocess.run(["ps", "-eo", "pid,ppid,etime,stat,args"], capture_output=True,
                                   text=True).stdout
        engine = "\n".join(line for line in processes.splitlines()
                           if "WebKit" in line or "tavora" in line or "bwrap" in line)
        shell.terminate()
        raise Failure(f"{failure}\nprocesses:\n{engine}\nstderr:\n{shell.communicate()[1]}")
    return shell


def prompts(env):
    return env.visible_windows("^Permission request$")


def answer_prompt(env, key):
    env.hub.wait(lambda: prompts(env), 30, "the permission prompt")
    env.answer_question("^Permission request$", key)


def start_notification_service(env):
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    env.processes.append(bus)
    address = bus.stdout.readline().strip()
    # Debian's Python, which has the D-Bus bindings.
    service = subprocess.Popen(["/usr/bin/python3", os.path.join(HARNESS, "notification_server.py"),
                                address], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               text=True)
    env.processes.append(service)
    json.loads(service.stdout.readline())  # ready
    return address, service


def first_run(env, check, bus):
    address, service = bus
    shell = env.start(SHELL, DBUS_SESSION_BUS_ADDRESS=address)
    env.hub.wait_hello("main")
    env.hub.wait_hello("frame")
    window = env.find_window("^TavoraAI$")
    page = lambda code: env.hub.eval("main", code)  # noqa: E731
    frame = lambda code: env.hub.eval("frame", code)  # noqa: E731

    # A frame of another origin asks: refused by the engine or by the shell,
    # never put to the user.
    frame("""
        Notification.requestPermission().then(r => window.__notify = r);
        navigator.geolocation.getCurrentPosition(() => window.__where = 'position',
                                                 e => window.__where = 'error ' + e.code);""")
    # Both answered means both decided; a prompt would hold its answer back.
    eventually(lambda: all(frame("return [window.__notify, window.__where]")) or prompts(env), 20)
    check("a frame of another origin gets no prompt", not prompts(env))
    check("... and no permission",
          frame("return [window.__notify, window.__where]") in (["denied", "error 1"],
                                                                ["default", "error 1"]),
          frame("return [window.__notify, window.__where]"))

    # The frame reads the clipboard by script on a click in it: the engine does
    # not say which frame asks, so nobody is asked, under whatever name.
    env.clipboard(SECRET)
    window.click(*PASTE_BUTTON)

    def pasted_or_asked():
        if prompts(env):
            return True
        try:  # a question holds the frame's script until it is answered
            return env.hub.eval("frame", "return window.__pasted !== undefined", 2)
        except Failure:
            return False

    eventually(pasted_or_asked, 20)
    check("a frame's script paste puts no question to the user", not prompts(env))
    check("... and reads nothing", SECRET not in str(frame("return window.__read")),
          frame("return [window.__pasted, window.__read]"))
    # The user's own paste into the same frame still works: the clipboard held the text.
    window.click(*FRAME_FIELD)
    window.key("ctrl+v")
    check("the user's Ctrl+V in the frame pastes",
          eventually(lambda: frame("return document.getElementById('field').value") == SECRET, 10),
          frame("return document.getElementById('field').value"))

    window.click(80, 35)
    answer_prompt(env, "alt+a")
    env.hub.wait(lambda: page("return window.__notify"), 10, "the page's answer")
    check("Allow in the prompt grants notifications to the page",
          page("return window.__notify") == "granted", page("return window.__notify"))

    window.click(220, 35)
    answer_prompt(env, "alt+b")
    env.hub.wait(lambda: page("return window.__where"), 10, "the page's answer")
    check("Block in the prompt refuses the location",
          page("return window.__where") == "error 1", page("return window.__where"))

    page("""const note = new Notification('Build finished', {body: 'All green'});
            note.onclick = () => { window.__clicked = true; };""")
    shown = json.loads(service.stdout.readline())
    check("a page's notification reaches the desktop's notification service",
          shown["summary"] == "Build finished" and shown["body"] == "All green", shown)
    # The service finds the name and icon to show through the desktop entry.
    check("it names the application as the user knows it, and its desktop entry by the "
          "application identifier",
          shown["app"] == "TavoraAI" and shown["desktop_entry"] == APP_IDENTIFIER, shown)
    # Another program has the focus when the user activates the notification.
    other = env.start("xmessage", "-geometry", "600x300+700+400", "another program")
    other_window = env.find_window("^xmessage$")
    other_window.focus()
    focused = lambda: env.x("xdotool", "getwindowfocus").strip()  # noqa: E731
    service.stdin.write(f"click {shown['id']}\n")
    service.stdin.flush()
    env.hub.wait(lambda: page("return window.__clicked"), 20, "the click to reach the page")
    check("activating it reaches the page", page("return window.__clicked") is True)
    try:
        env.hub.wait(lambda: focused() == window.id, 10, "the window to take the focus")
    except Failure:
        pass
    check("... and brings the window forward", focused() == window.id,
          (focused(), window.id, other_window.id))
    other.terminate()

    window.close()
    status, _, err = wait_exit(shell, 30)
    check("the first run ends with status 0", status == 0, f"{status} {err}")


def second_run(env, check, bus):
    address, _ = bus
    shell = start_again(env, DBUS_SESSION_BUS_ADDRESS=address)
    window = env.find_window("^TavoraAI$")
    page = lambda code: env.hub.eval("main", code)  # noqa: E731
    check("after a restart notifications are still granted, unasked",
          page("return Notification.permission") == "granted",
          page("return Notification.permission"))
    window.click(220, 35)
    env.hub.wait(lambda: page("return window.__where"), 10, "the page's answer")
    check("... and the location still refused without a prompt",
          page("return window.__where") == "error 1" and not prompts(env),
          page("return window.__where"))

    profile = os.path.join(env.data_home, APP_IDENTIFIER)
    answers = os.path.join(profile, "permissions.json")
    with open(answers) as file:
        kept = json.load(file)
    check("the answers are kept per origin and capability in the profile",
          kept == {ORIGIN: {"notifications": True, "geolocation": False}}, kept)
    check("the answers file and the profile folder are the user's alone",
          stat.S_IMODE(os.stat(answers).st_mode) == 0o600 and
          stat.S_IMODE(os.stat(profile).st_mode) == 0o700,
          (oct(os.stat(answers).st_mode), oct(os.stat(profile).st_mode)))

    # A download keeps the user's usual file mode (umask 022 here).
    window.click(40, 95)
    env.hub.wait(lambda: env.visible_windows("^Save File$"), 30, "the save dialog")
    chosen = os.path.join(env.path("chosen"), "report.txt")
    os.makedirs(os.path.dirname(chosen))
    env.x("xdotool", "windowfocus", "--sync", env.visible_windows("^Save File$")[0])
    env.x("xdotool", "key", "ctrl+a")
    env.x("xdotool", "type", "--delay", "20", chosen)
    env.x("xdotool", "key", "Return")
    env.hub.wait(lambda: os.path.exists(chosen) and open(chosen).read() == "the report", 30,
                 "the saved download")
    check("a downloaded file has the user's usual mode",
          stat.S_IMODE(os.stat(chosen).st_mode) == 0o644, oct(os.stat(chosen).st_mode))

    window.close()
    wait_exit(shell, 30)


def frame_of(env, window_id):
    """The top-level window that holds the client: the window manager's frame."""
    current = window_id
    while True:
        tree = env.x("xwininfo", "-tree", "-id", current)
        root = parent = None
        for line in tree.splitlines():
            if "Root window id:" in line:
                root = line.split(":")[1].split()[0]
            if "Parent window id:" in line:
                parent = line.split(":")[1].split()[0]
        if parent is None or parent == root:
            return current
        current = parent


def third_run(env, check):
    rc = env.path("twmrc")
    # Xvfb has only its built-in core font; no X border, so that the frame is all there is.
    with open(rc, "w") as file:
        file.write('RandomPlacement\nUsePPosition "on"\nBorderWidth 0\n' +
                   "".join(f'{kind}Font "fixed"\n'
                           for kind in ("Title", "Resize", "Menu", "Icon", "IconManager")))
    env.processes.append(subprocess.Popen(["twm", "-f", rc], env=env.program_env(LC_ALL="C"),
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    shell = start_again(env)
    window = env.find_window("^TavoraAI$")
    frame = XWindow(env, frame_of(env, window.id))
    inner = window.geometry()

    def centred():
        left, top, width, height = frame.geometry()
        return abs(left - (1920 - width) // 2) <= 1 and abs(top - (1080 - height) // 2) <= 1

    try:
        env.hub.wait(centred, 10, "the outer rectangle centred")
    except Failure:  # reported by the check below, with the figures
        pass
    outer = frame.geometry()
    check("under a window manager the frame is larger than the client",
          outer[3] > inner[3] and outer[2] >= inner[2], (outer, inner))
    check("the window's outer rectangle is centred on the monitor", centred(), (outer, inner))
    window.close()
    wait_exit(shell, 30)


def main():
    os.umask(0o022)
    check = Checks()
    with ShellEnv([HOME, FRAMES]) as env:
        env.route(HOME, "/", Response(200, harness_page("main", BODY)))
        env.route(HOME, "/report.txt", Response(
            200, "the report", content_type="text/plain",
            headers={"Content-Disposition": 'attachment; filename="report.txt"'}))
        env.route(FRAMES, "/frame", Response(200, harness_page("frame", FRAME_BODY, "Frame")))
        bus = start_notification_service(env)
        first_run(env, check, bus)
        second_run(env, check, bus)
        third_run(env, check)
    check.finish()


if __name__ == "__main__":
    main()
