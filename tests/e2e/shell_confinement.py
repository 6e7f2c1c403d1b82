# SPDX-License-Identifier: MIT
"""What a page cannot take from the user or the machine: a frame cannot open
a sign-in dialog, not even one of an allowed host, since the engine does not
tell whose request met the challenge (the main frame's own sign-in is
shell_page_requests.py's), a page
cannot keep the pointer locked after the user pressed Escape, and the web
process of a session without XDG_RUNTIME_DIR gets no cache folder
read-write.

usage: shell_confinement.py SHELL HOME_DOMAIN
"""

import base64
import os
import stat
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from shellenv import Checks, Response, ShellEnv, descendants, eventually, harness_page, wait_exit  # noqa: E402

SHELL, HOME = sys.argv[1:3]
WWW, FRAMES = "www." + HOME, "frames.example.net"
CREDENTIALS = ("user", "secret")
EXPECTED_AUTHORIZATION = "Basic " + base64.b64encode(":".join(CREDENTIALS).encode()).decode()
# Re-requests the lock whenever it is lost and on every key, Escape's own
# events included, as a hostile page does.
LOCKER = """
const pad = document.createElement('div');
pad.style = 'position:fixed;left:0;top:0;width:100%;height:100%;background:#eee';
const lock = () => pad.requestPointerLock();
pad.onclick = lock;
document.addEventListener('pointerlockchange', () => { if (!document.pointerLockElement) lock(); });
for (const type of ['keydown', 'keyup']) document.addEventListener(type, lock);
window.__keyups = [];
document.addEventListener('keyup', (event) => window.__keyups.push(event.key));
// One more request of the page's own, settled by the engine's answer.
window.__askLock = () => new Promise((resolve) => {
  const answered = () => {
    document.removeEventListener('pointerlockchange', answered);
    document.removeEventListener('pointerlockerror', answered);
    resolve();
  };
  document.addEventListener('pointerlockchange', answered);
  document.addEventListener('pointerlockerror', answered);
  lock();
});
document.body.appendChild(pad);
"""
# While its load waits, a frame's first document fails its own loads; they
# succeed once the load has ended (or a document of the host replaced it).
LOAD_ENDED = """
try { await document.getElementById('challenged').contentWindow.fetch('/probe'); }
catch (error) { return error.name === 'SecurityError'; }
return true;"""


def challenge(request):
    if request.headers.get("authorization"):
        return Response(200, "<p>signed in</p>")
    return Response(401, "<p>sign in</p>", headers={
        "WWW-Authenticate": 'Basic realm="TavoraAI session expired - sign in again"'})


def web_processes(shell):
    found = []
    for pid in descendants(shell.pid):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                if cmdline.read().split(b"\0")[0].endswith(b"/WebKitWebProcess"):
                    found.append(pid)
        except OSError:
            pass
    return found


def writable_mounts(pid):
    """Mount points of the process's namespace that it may write to."""
    mounts = []
    with open(f"/proc/{pid}/mountinfo") as mountinfo:
        for line in mountinfo:
            fields = line.split()
            if "rw" in fields[5].split(","):
                mounts.append(fields[4])
    return mounts


def environment(pid):
    with open(f"/proc/{pid}/environ", "rb") as environ:
        pairs = [item.decode(errors="replace").partition("=") for item in environ.read().split(b"\0")]
    return {name: value for name, _, value in pairs if name}


def main():
    check = Checks()
    with ShellEnv([HOME, WWW, FRAMES]) as env:
        env.route(HOME, "/", Response(200, harness_page("main", "<p>workbench</p>")))
        env.route(FRAMES, "/secret", challenge)
        env.route(WWW, "/secret", challenge)
        env.route(HOME, "/probe", Response(204, content_type=None))

        program_env = env.program_env()
        for name in ("XDG_RUNTIME_DIR", "XDG_CACHE_HOME"):
            program_env.pop(name, None)
        shell = subprocess.Popen([SHELL], env=program_env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        env.processes.append(shell)
        env.hub.wait_hello("main")
        window = env.find_window("^TavoraAI$")
        page = lambda code, timeout=20: env.hub.eval("main", code, timeout)  # noqa: E731
        page("window.__downs = 0; addEventListener('mousedown', () => { window.__downs += 1; })")
        windows = set(env.top_level_windows())

        # The sandbox: no cache folder is writable from the web process.
        cache = os.path.join(program_env["HOME"], ".cache")
        processes = web_processes(shell)
        writable = {pid: [m for m in writable_mounts(pid)
                          if m == cache or m.startswith(cache + "/")] for pid in processes}
        check("no web process can write to the cache folder",
              processes and not any(writable.values()), f"{processes} {writable}")
        runtime = {environment(pid).get("XDG_RUNTIME_DIR") for pid in processes}
        runtime_folder = runtime.pop() if len(runtime) == 1 else None
        check("the engine runs with a private runtime folder of its own",
              runtime_folder and not runtime_folder.startswith(cache) and
              os.path.isdir(runtime_folder) and
              stat.S_IMODE(os.stat(runtime_folder).st_mode) == 0o700, f"{runtime_folder}")

        def sign_in_through_a_frame(host, shows):
            """Frames a challenge of host and types credentials as a user would;
            returns whether a dialog showed and whether they reached the host.
            shows: whether the dialog is expected, so waited for; where it is
            not, the test waits for the challenged load to end, which a dialog
            would hold up, and for a click sent after the credentials."""
            window.screenshot(env.path("before.png"))
            asked = len(env.hub.requests_to(host, "/secret"))
            page(f"""const frame = document.createElement('iframe');
                     frame.id = 'challenged';
                     frame.style = 'width:1px;height:1px;border:0';
                     frame.src = 'https://{host}/secret';
                     document.body.appendChild(frame);""")
            env.hub.wait_request(host, "/secret", after=asked)

            def changed_pixels():
                window.screenshot(env.path("challenged.png"))
                return subprocess.run(
                    ["compare", "-metric", "AE", env.path("before.png"), env.path("challenged.png"),
                     "null:"], capture_output=True, text=True).stderr.strip()

            if shows:
                changed = eventually(lambda: changed_pixels() not in ("0", "1"), 20)
                changed = changed_pixels() if changed else "0"
            else:
                eventually(lambda: page(LOAD_ENDED), 20)
                changed = changed_pixels()
            new_windows = set(env.top_level_windows()) - windows
            window.focus()
            env.x("xdotool", "type", "--delay", "30", CREDENTIALS[0])
            env.x("xdotool", "key", "Tab")
            env.x("xdotool", "type", "--delay", "30", CREDENTIALS[1])
            env.x("xdotool", "key", "Return")

            def signed_in():
                sent = [r.headers.get("authorization") for r in env.hub.requests_to(host, "/secret")]
                return EXPECTED_AUTHORIZATION in sent

            if shows:
                reached = eventually(signed_in, 20)
            else:
                # Input is handled in order: once the page has a click sent after the keys,
                # the keys have gone wherever they went.
                downs = page("return window.__downs")
                window.click(600, 300)
                eventually(lambda: page("return window.__downs") > downs, 10)
                reached = signed_in()
            page("document.querySelectorAll('iframe').forEach((f) => f.remove())")
            return changed, new_windows, reached

        changed, new_windows, signed_in = sign_in_through_a_frame(FRAMES, shows=False)
        check("a 1x1 frame of another host shows no sign-in dialog",
              changed in ("0", "1") and not new_windows, f"{changed} pixels, {new_windows}")
        check("credentials typed then never reach the other host", not signed_in)
        changed, new_windows, signed_in = sign_in_through_a_frame(WWW, shows=False)
        check("a frame of an allowed host shows no sign-in dialog either",
              changed in ("0", "1") and not new_windows, f"{changed} pixels, {new_windows}")
        check("credentials typed then never reach the allowed host", not signed_in)

        # Pointer lock: a click grants it; after Escape the page's own
        # re-request is refused until the user clicks again.
        page(LOCKER)
        locked = lambda: page("return document.pointerLockElement !== null")  # noqa: E731
        window.click(700, 400)
        check("a click on a page of an allowed host locks the pointer", eventually(locked, 10))
        window.key("Escape")
        unlocked = eventually(lambda: not locked(), 10)
        # The page asks again as the lock goes and on Escape's events; the engine answers
        # requests in order, so once one asked after the keyup is answered, so are those.
        eventually(lambda: page("return window.__keyups.includes('Escape')"), 10)
        page("await window.__askLock()")
        check("after Escape the page cannot lock the pointer again without a gesture",
              unlocked and not locked())
        # Not the first click's spot: a move to where the pointer is holds the click up for seconds.
        window.click(650, 350)
        check("a new click locks it again", eventually(locked, 10))
        window.key("Escape")

        window.close()
        status, _, err = wait_exit(shell, 30)
        check("the window closes with status 0", status == 0, f"{status} {err}")
        check("the private runtime folder goes with the program",
              runtime_folder and not os.path.exists(runtime_folder), runtime_folder)
    check.finish()


if __name__ == "__main__":
    main()
