# SPDX-License-Identifier: MIT
"""The shipped shell without its service: started while the service's names do
not resolve, it shows the connecting design and reaches the workbench by itself
once the service is up; when the service dies mid-session and a navigation
fails, the same; when its web process is killed, the page is requested and
shown again. Reconnect times are printed, not asserted.

usage: shell_offline.py SHELL HOME_DOMAIN [SCREENSHOT_DIR]
"""

import os
import re
import shutil
import signal
import ssl
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from servers import ConnectionServer  # noqa: E402
from shellenv import TIME_SCALE, Checks, ShellEnv, Response, harness_page, run, wait_exit  # noqa: E402

SHELL, HOME = sys.argv[1:3]
SCREENSHOTS = sys.argv[3] if len(sys.argv) > 3 else None
WWW, IMG = "www." + HOME, "img." + HOME
UA_TOKEN = "TavoraDesktop/1.1.0"
BACKGROUND, HEADING, STATUS = "#F8F7F4", "#292622", "#736B63"


def colours(env, path):
    """Pixel counts per colour, and the box of everything but the background."""
    out = env.x("convert", path, "-format", "%c", "histogram:info:-")
    counts = {}
    for line in out.splitlines():
        match = re.match(r"\s*(\d+):.*(#[0-9A-F]{6})", line)
        if match:
            counts[match.group(2)] = counts.get(match.group(2), 0) + int(match.group(1))
    box = env.x("convert", path, "-trim", "-format", "%w %h %X %Y", "info:").split()
    return counts, [int(v) for v in box]


def connecting_design(env, window, path):
    """The connecting page's look: its background nearly everywhere, the product
    name and the status line in their colours, centred in the window."""
    window.screenshot(path)
    counts, (w, h, x, y) = colours(env, path)
    total = sum(counts.values())
    _, _, width, height = window.geometry()
    centred = abs(x + w / 2 - width / 2) < 30 and abs(y + h / 2 - height / 2) < 30
    ok = (counts.get(BACKGROUND, 0) > 0.95 * total and counts.get(HEADING, 0) > 20 and
          counts.get(STATUS, 0) > 5 and centred and w < width / 2)
    return ok, f"{counts.get(BACKGROUND, 0)}/{total} background, {counts.get(HEADING, 0)} " \
               f"heading, {counts.get(STATUS, 0)} status, box {w}x{h}+{x}+{y}"


def wait_connecting(env, window, path, shown=True, timeout=30):
    """Whether the window came to show the connecting design (or, with
    shown=False, to show something else) before the timeout."""
    deadline = time.monotonic() + timeout * TIME_SCALE
    while True:
        ok, detail = connecting_design(env, window, path)
        if ok == shown or time.monotonic() > deadline:
            return ok == shown, detail
        time.sleep(0.5)


def web_processes(shell):
    """The shell's web processes, also where the sandbox launcher stands between."""
    parents, names = {}, {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                parents[int(pid)] = int(stat.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{pid}/comm") as comm:
                names[int(pid)] = comm.read().strip()
        except OSError:
            continue
    found, todo = [], [shell.pid]
    while todo:
        parent = todo.pop()
        for pid, ppid in parents.items():
            if ppid == parent:
                todo.append(pid)
                if names.get(pid, "").startswith("WebKitWebProces"):
                    found.append(pid)
    return found


def kill_web_process(shell):
    processes = web_processes(shell)
    for pid in processes:
        os.kill(pid, signal.SIGKILL)
    return processes


class UntrustedServer(ConnectionServer):
    """Port 443 with a self-signed certificate; records the server name of
    each handshake."""

    def __init__(self, env):
        run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", env.path("self.key"), "-out", env.path("self.crt"), "-days", "1",
            "-subj", "/CN=" + IMG, "-addext", "subjectAltName=DNS:" + IMG)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(env.path("self.crt"), env.path("self.key"))
        self.context.sni_callback = lambda connection, name, context: self.names.append(name)
        self.names = []
        super().__init__(443)

    def handle(self, connection):
        connection.settimeout(5)
        with self.context.wrap_socket(connection, server_side=True):
            pass


def keep(path, name):
    if SCREENSHOTS:
        os.makedirs(SCREENSHOTS, exist_ok=True)
        shutil.copy(path, os.path.join(SCREENSHOTS, name))


def main():
    check = Checks()
    times = {}
    with ShellEnv([HOME, WWW, IMG], serve=False) as env:
        env.route(HOME, "/", lambda request: Response(200, harness_page("main", "<p>workbench</p>")))
        env.route(WWW, "/next", Response(200, harness_page("main", "<p>next page</p>")))
        env.route(HOME, "/down", Response(503, harness_page("main", "<p>maintenance</p>")))

        # 1. Offline start: the names do not resolve and there is no default route.
        shell = env.start(SHELL)
        window = env.find_window("^TavoraAI$")
        ok, detail = wait_connecting(env, window, env.path("offline.png"))
        keep(env.path("offline.png"), "offline-start.png")
        check("an offline start shows the connecting design, not the engine's error page",
              ok, detail)
        check("the title stays TavoraAI", '"TavoraAI"' in window.title(), window.title())
        time.sleep(8)  # let the back-off grow past a few seconds
        ok, _ = connecting_design(env, window, env.path("still.png"))
        check("the connecting design stays while retries fail", ok and shell.poll() is None)

        # The service comes up and the system reports connectivity (a default route).
        env.start_servers()
        start = time.monotonic()
        run("ip", "route", "add", "default", "dev", "lo")
        first = env.hub.wait_request(HOME, "/", timeout=45, process=shell)
        env.hub.wait_hello("main", f"https://{HOME}/", timeout=45)
        times["offline start -> workbench"] = time.monotonic() - start
        check("the workbench appears without any input, with the user agent",
              UA_TOKEN in first.headers.get("user-agent", ""), first.headers)
        ok, detail = wait_connecting(env, window, env.path("online.png"), shown=False)
        check("the connecting design is gone", ok, detail)

        # 2. The service dies mid-session and a navigation fails.
        env.hub.eval("main", f"setTimeout(() => {{ location.href = 'https://{WWW}/next'; }}, 3000)")
        env.stop_servers()
        ok, detail = wait_connecting(env, window, env.path("lost.png"))
        keep(env.path("lost.png"), "connection-lost.png")
        check("a failed navigation mid-session shows the connecting design", ok, detail)
        time.sleep(5)
        hellos = env.hub.hello_count()
        env.start_servers()
        start = time.monotonic()
        env.hub.wait_hello("main", f"https://{WWW}/next", timeout=45, after=hellos)
        times["service back -> page (back-off only)"] = time.monotonic() - start
        check("the page that failed appears once the service is back", shell.poll() is None)

        # 3. The web process ends: the page is requested and shown again, at
        # once the first time, then after 1, 2, 4 and 8 s behind the
        # connecting design while it keeps ending.
        for attempt in range(1, 6):
            served = len(env.hub.requests_to(WWW, "/next"))
            hellos = env.hub.hello_count()
            killed = kill_web_process(shell)
            start = time.monotonic()
            check(f"kill {attempt}: a web process was there to kill", killed, killed)
            if attempt == 5:
                ok, detail = wait_connecting(env, window, env.path("crashed.png"))
                keep(env.path("crashed.png"), "crash-loop.png")
                check("a web process that keeps ending shows the connecting design meanwhile",
                      ok, detail)
            env.hub.wait_request(WWW, "/next", timeout=45, after=served, process=shell)
            env.hub.wait_hello("main", f"https://{WWW}/next", timeout=45, after=hellos)
            times[f"web process kill {attempt} -> page"] = time.monotonic() - start
            ok, detail = wait_connecting(env, window, env.path("crash.png"), shown=False)
            check(f"kill {attempt}: the page is requested and shown again", ok, detail)

        # 4. An HTTP error status is the service's own page.
        hellos = env.hub.hello_count()
        env.hub.eval("main", f"setTimeout(() => {{ location.href = 'https://{HOME}/down'; }}, 100)")
        env.hub.wait_hello("main", f"https://{HOME}/down", after=hellos)
        time.sleep(4)
        check("an HTTP error status shows the service's page and is not retried",
              len(env.hub.requests_to(HOME, "/down")) == 1, env.hub.requests_to(HOME, "/down"))

        # 5. A certificate the system does not trust is not a network failure.
        env.hub.eval("main", f"setTimeout(() => {{ location.href = 'https://{IMG}/'; }}, 4000)")
        env.stop_servers()
        with UntrustedServer(env) as untrusted:
            time.sleep(15)
            ok, detail = connecting_design(env, window, env.path("tls.png"))
            keep(env.path("tls.png"), "certificate-error.png")
            check("a certificate error shows no connecting design", not ok, detail)
            attempts = untrusted.names.count(IMG)
            check("a certificate error is not retried", 1 <= attempts <= 2, untrusted.names)

        window.close()
        status, _, err = wait_exit(shell, 30)
        check("closing the window ends the process with status 0", status == 0, f"{status} {err}")
    for name, seconds in times.items():
        print(f"time {name}: {seconds:.2f} s", flush=True)
    check.finish()


if __name__ == "__main__":
    main()
