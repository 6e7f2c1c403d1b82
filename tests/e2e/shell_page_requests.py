# SPDX-License-Identifier: MIT
"""What a page can put in front of the user without a permission prompt, in
the shipped shell.

sign-in: a server's credentials challenge opens the sign-in dialog only for
the main frame's own document: the workbench's sign-in works and the typed
credentials reach its host, while a third-party frame's image loop, a
frame's document and a script's fetch of an allowed host get the server's
answer without a dialog. After a Cancel the same document does not ask
again; another document does.

notifications: a granted page's notifications reach the desktop's
notification service with the body's markup escaped (a service that shows
markup would otherwise show the page's links); a flood gets a short burst,
the rest is dropped, closed for the page and counted in one bounded line;
a click still reaches the page and a page's close reaches the service.

usage: shell_page_requests.py SHELL HOME_DOMAIN APP_IDENTIFIER sign-in|notifications
"""

import base64
import json
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from shellenv import Checks, Response, ShellEnv, eventually, harness_page, wait_exit  # noqa: E402

SHELL, HOME, APP_IDENTIFIER, PART = sys.argv[1:5]
WWW, FRAMES = "www." + HOME, "frames.example.net"
CREDENTIALS = ("user", "secret")
AUTHORIZATION = "Basic " + base64.b64encode(":".join(CREDENTIALS).encode()).decode()
REALM = "TavoraAI session expired - sign in again"
DIALOG = "^Sign in$"
# The shell's limit: a burst of this many, then one every two seconds.
BURST = 5
INTERVAL = 2

FRAMED = f"""<p>workbench</p>
<iframe src="https://{FRAMES}/frame" style="width:400px;height:150px;border:0"></iframe>"""
# Loads challenged images one after another; each ends when the server's answer arrives.
IMAGE_LOOP = f"""
window.__answered = 0;
const next = () => {{
  const image = new Image();
  image.onload = image.onerror = () => {{ window.__answered += 1; if (window.__answered < 5) next(); }};
  image.src = 'https://{WWW}/auth?' + window.__answered;
}};
next();"""


def challenged(channel):
    """A protected address: the server's sign-in page (a harness page) until
    the request carries the expected credentials."""
    def answer(request):
        if request.headers.get("authorization") == AUTHORIZATION:
            return Response(200, harness_page(channel, "<p>signed in</p>"))
        return Response(401, harness_page("challenge", "<p>sign in</p>", "Sign-in page"),
                        headers={"WWW-Authenticate": f'Basic realm="{REALM}"'})
    return answer


def sign_in(env, check):
    env.route(HOME, "/", challenged("main"))
    env.route(HOME, "/home", Response(200, harness_page("home", "<p>home</p>")))
    env.route(HOME, "/framed", Response(200, harness_page("main", FRAMED)))
    env.route(HOME, "/go-sign-in", Response(302, headers={"Location": f"https://{WWW}/sign-in"}))
    env.route(WWW, "*", lambda request: challenged("www")(request)
              if request.path.startswith(("/auth", "/secret", "/sign-in")) else None)
    env.route(FRAMES, "/frame", Response(200, harness_page("frame", "<p>frame</p>", "Frame")))
    shell = env.start(SHELL)
    dialogs = lambda: env.visible_windows(DIALOG)  # noqa: E731

    def answer_dialog(*keys, typed=()):
        """Answers the dialog as a user would; False when none showed."""
        if not eventually(dialogs, 30):
            return False
        env.x("xdotool", "windowfocus", "--sync", dialogs()[0])
        for index, text in enumerate(typed):
            if index > 0:
                env.x("xdotool", "key", "Tab")
            env.x("xdotool", "type", "--delay", "20", text)
        for key in keys:
            env.x("xdotool", "key", key)
        env.hub.wait(lambda: not dialogs(), 30, "the dialog to close")
        return True

    # The workbench's session has expired: its first document is challenged.
    check("the main frame's challenged document asks for credentials", answer_dialog("Escape"))
    env.hub.wait_hello("challenge")
    check("Cancel shows the server's own sign-in page", not dialogs())
    challenge = lambda code: env.hub.eval("challenge", code)  # noqa: E731
    # The same document loads itself again: refused unasked, which lets the
    # load end on the server's answer (a dialog would hold it up).
    served = len(env.hub.requests_to(HOME, "/"))
    hellos = env.hub.hello_count()
    challenge("setTimeout(() => location.reload(), 0)")
    env.hub.wait_hello("challenge", after=hellos)
    check("after a Cancel the same document does not ask again",
          not dialogs() and len(env.hub.requests_to(HOME, "/")) > served)

    # Another document asks again, and what the user types reaches the host.
    challenge("location.href = '/home'")
    env.hub.wait_hello("home")
    env.hub.eval("home", "location.href = '/'")
    check("another document asks again", answer_dialog("Return", typed=CREDENTIALS))
    env.hub.wait_hello("main")
    check("... and what the user types reaches the host",
          AUTHORIZATION in [r.headers.get("authorization") for r in env.hub.requests_to(HOME, "/")])

    env.hub.eval("main", "location.href = '/framed'")
    env.hub.wait_hello("frame")
    frame = lambda code: env.hub.eval("frame", code)  # noqa: E731
    page = lambda code: env.hub.eval("main", code)  # noqa: E731
    # Each image ends once its challenge is answered: no dialog may hold it.
    frame(IMAGE_LOOP)
    env.hub.wait(lambda: frame("return window.__answered") == 5, 30, "the frame's five images")
    check("a third-party frame's images of an allowed host open no sign-in dialog",
          not dialogs() and len(env.hub.requests_to(WWW)) >= 5, env.hub.requests_to(WWW))
    status = page(f"""return (await fetch('https://{WWW}/auth?fetch',
                                          {{mode: 'no-cors', credentials: 'include'}})).type""")
    check("... nor does the page's own fetch", not dialogs() and status == "opaque", status)
    page(f"""const frame = document.createElement('iframe');
             frame.src = 'https://{WWW}/secret';
             document.body.appendChild(frame);""")
    env.hub.wait(lambda: sum(1 for channel, href in env.hub.hellos
                             if channel == "challenge" and WWW in href), 30,
                 "the framed sign-in page")
    check("... nor a frame's document of an allowed host", not dialogs())
    check("nothing of what the user typed reached the other host's challenges",
          all(r.headers.get("authorization") is None for r in env.hub.requests_to(WWW)))

    # The main frame's own sign-in still asks after all those refusals, on
    # another allowed host that the workbench sends it to.
    page("location.href = '/go-sign-in'")
    check("the main frame's own sign-in, behind a redirect, still asks after those refusals",
          answer_dialog("Escape"))
    env.hub.wait(lambda: any(channel == "challenge" and href.endswith("/sign-in")
                             for channel, href in env.hub.hellos), 30, "the sign-in page")

    env.find_window("^TavoraAI$").close()
    code, _, err = wait_exit(shell, 30)
    check("the shell ends with status 0", code == 0, err)


# A notification service that shows markup in the body (the harness's does not
# say so): logs every call as a JSON line and clicks on "click ID".
MARKUP_SERVICE = r'''
import json, sys
import dbus, dbus.mainloop.glib, dbus.service
from gi.repository import GLib
NAME = "org.freedesktop.Notifications"
class Service(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.next_id = 0
    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body", "body-markup", "body-hyperlinks"]
    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("e2e-markup", "tavora", "1", "1.2")
    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.next_id += 1
        print(json.dumps({"call": "Notify", "id": self.next_id, "app": str(app),
                          "summary": str(summary), "body": str(body),
                          "desktop_entry": str(hints.get("desktop-entry", ""))}), flush=True)
        return self.next_id
    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification):
        print(json.dumps({"call": "CloseNotification", "id": int(notification)}), flush=True)
    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notification, action):
        pass
    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, notification, reason):
        pass
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
name = dbus.service.BusName(NAME, bus)
service = Service(bus)
loop = GLib.MainLoop()
def on_input(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    command, _, argument = line.strip().partition(" ")
    if command == "click":
        service.ActionInvoked(int(argument), "default")
    return True
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
print(json.dumps({"ready": True}), flush=True)
loop.run()
'''


class Service:
    """The markup service on a bus of its own; `calls` fills as calls arrive."""

    def __init__(self, env):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        env.processes.append(bus)
        self.address = bus.stdout.readline().strip()
        script = env.path("markup_service.py")
        with open(script, "w") as file:
            file.write(MARKUP_SERVICE)
        # Debian's Python, which has the D-Bus bindings.
        self.process = subprocess.Popen(["/usr/bin/python3", script, self.address],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        env.processes.append(self.process)
        json.loads(self.process.stdout.readline())  # ready
        self.calls = []
        self.hub = env.hub
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.hub.lock:
                self.calls.append(json.loads(line))
                self.hub.lock.notify_all()

    def notified(self):
        with self.hub.lock:
            return [c for c in self.calls if c["call"] == "Notify"]

    def click(self, notification_id):
        self.process.stdin.write(f"click {notification_id}\n")
        self.process.stdin.flush()


def notifications(env, check):
    env.route(HOME, "/", Response(200, harness_page("main", "<p>workbench</p>")))
    # The user allowed notifications earlier (the permission prompt is the parity test's).
    profile = os.path.join(env.data_home, APP_IDENTIFIER)
    os.makedirs(profile, mode=0o700)
    answers = os.path.join(profile, "permissions.json")
    with open(answers, "w") as file:
        json.dump({"https://" + HOME: {"notifications": True}}, file)
    os.chmod(answers, 0o600)
    service = Service(env)
    shell = env.start(SHELL, DBUS_SESSION_BUS_ADDRESS=service.address)
    env.hub.wait_hello("main")
    page = lambda code: env.hub.eval("main", code)  # noqa: E731
    check("the page has notifications", page("return Notification.permission") == "granted")

    page("""window.__clicked = [];
            window.__closed = 0;
            window.__show = (title, body) => {
              const note = new Notification(title, {body});
              note.onclick = () => window.__clicked.push(title);
              note.onclose = () => { window.__closed += 1; };
              return note;
            };
            window.__first = window.__show('Build <b>done</b> & more',
                'Open <a href="https://evil.example/">this</a> & <b>that</b>');""")
    first = env.hub.wait(service.notified, 20, "the first notification")[0]
    check("the body arrives as text, its markup escaped",
          first["body"] == 'Open &lt;a href="https://evil.example/"&gt;this&lt;/a&gt; &amp; '
                           '&lt;b&gt;that&lt;/b&gt;', first)
    check("the title arrives as written (the service shows it as text)",
          first["summary"] == "Build <b>done</b> & more", first)
    check("it names the application (as the user knows it) and its desktop entry",
          first["app"] == "TavoraAI" and first["desktop_entry"] == APP_IDENTIFIER, first)
    service.click(first["id"])
    env.hub.wait(lambda: page("return window.__clicked.length"), 20, "the click in the page")
    check("a click on it reaches the page", page("return window.__clicked")[0].startswith("Build"))
    page("window.__first.close()")
    check("the page's close reaches the service",
          eventually(lambda: {"call": "CloseNotification", "id": first["id"]} in service.calls, 20))

    # Pacing: the burst the first one used comes back.
    time.sleep(INTERVAL)
    shown = len(service.notified())
    flood = 50
    page(f"for (let i = 1; i <= {flood}; i++) window.__show('flood ' + i, 'b');")
    # Each dropped notification is closed for the page; then, after the limit's
    # interval (pacing), one more arrives: every earlier one had its chance first.
    dropped = flood - BURST
    env.hub.wait(lambda: page("return window.__closed") >= 1 + dropped, 30,
                 "the dropped notifications to close")
    time.sleep(INTERVAL)
    page("window.__show('after the flood', 'b')")
    env.hub.wait(lambda: any(n["summary"] == "after the flood" for n in service.notified()), 20,
                 "the notification after the flood")
    summaries = [n["summary"] for n in service.notified()[shown:]]
    check(f"a flood of {flood} gets a burst of {BURST}, the rest is dropped",
          summaries == [f"flood {i}" for i in range(1, BURST + 1)] + ["after the flood"],
          summaries)
    check("the page learns that the dropped ones are closed",
          page("return window.__closed") == 1 + dropped, page("return window.__closed"))

    env.find_window("^TavoraAI$").close()
    code, _, err = wait_exit(shell, 30)
    check("the shell ends with status 0", code == 0, err)
    lines = [line for line in err.splitlines() if "notification(s) so far" in line]
    check("what is dropped is counted in a line at each power of two",
          len(lines) == dropped.bit_length() and f"dropped {2 ** (dropped.bit_length() - 1)} " in
          lines[-1], lines)


def main():
    check = Checks()
    with ShellEnv([HOME, WWW, FRAMES]) as env:
        {"sign-in": sign_in, "notifications": notifications}[PART](env, check)
    check.finish()


if __name__ == "__main__":
    main()
