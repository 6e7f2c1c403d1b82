# SPDX-License-Identifier: MIT
"""The shipped shell without its service: started while the service's names do
not resolve, it shows the connecting design and reaches the workbench by itself
once the service is up; when the service dies mid-session and a navigation
fails, the same; when its web process is killed, the page is requested and
shown again. Reconnect times are printed, not asserted.

usage: shell_offline.py SHELL HOME_DOMAIN [SCREENSHOT_DIR]
"""

import ctypes
import os
import re
import shutil
import signal
import ssl
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from servers import ConnectionServer  # noqa: E402
from shellenv import (TIME_SCALE, Checks, ShellEnv, Response, eventually,  # noqa: E402
                      harness_page, run, wait_exit)

SHELL, HOME = sys.argv[1:3]
SCREENSHOTS = sys.argv[3] if len(sys.argv) > 3 else None
WWW, IMG = "www." + HOME, "img." + HOME
UA_TOKEN = "TavoraDesktop/1.1.0"
BACKGROUND, HEADING, STATUS = "#F8F7F4", "#292622", "#736B63"
# A retry would come on the shell's own timer, 1 s after a failure and 2 s after
# that; no sentinel stands for a timer, so a check that none comes watches past both.
RETRY_WATCH = 4 * TIME_SCALE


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
    last = {}

    def matches():
        ok, last["detail"] = connecting_design(env, window, path)
        return ok == shown

    return eventually(matches, timeout, interval=0.5), last["detail"]


class Lookups:
    """When the hosts file is opened, as every name lookup does: the tries of
    a load whose name cannot resolve."""

    IN_OPEN = 0x20
    EVENT_SIZE = 16  # a watched file's events carry no name

    def __init__(self, path):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, path.encode(), self.IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), f"cannot watch {path}")
        self.times = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                events = os.read(self.fd, 4096)
            except OSError:
                return
            self.times += [time.monotonic()] * (len(events) // self.EVENT_SIZE)

    def tries(self):
        """Start times of the tries: one try looks up both address families at once."""
        starts = []
        for moment in list(self.times):
            if not starts or moment - starts[-1] > 0.5:
                starts.append(moment)
        return starts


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
        lookups = Lookups(env.path("hosts"))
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

        def backoff_grown():
            """Two tries 3 s or more apart: the back-off (1, 2, 4 s) has grown past 2 s."""
            tries = lookups.tries()
            return any(later - earlier >= 3 for earlier, later in zip(tries, tries[1:]))

        grown = eventually(backoff_grown, 20)
        ok, detail = connecting_design(env, window, env.path("still.png"))
        tries = lookups.tries()
        check("the connecting design stays while retries fail",
              grown and ok and shell.poll() is None,
              f"tries at {[round(t - tries[0], 2) for t in tries]} s; {detail}")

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

        # 2. The service dies mid-session and a navigation fails: the page navigates
        # once its own requests fail.
        env.hub.eval("main", f"""(async () => {{
            for (;;) {{
              try {{ await fetch('/__harness/alive'); }} catch (error) {{ break; }}
              await new Promise((resolve) => setTimeout(resolve, 100));  // paces the tries
            }}
            location.href = 'https://{WWW}/next';
        }})();""")
        env.stop_servers()
        ok, detail = wait_connecting(env, window, env.path("lost.png"))
        keep(env.path("lost.png"), "connection-lost.png")
        check("a failed navigation mid-session shows the connecting design", ok, detail)
        time.sleep(5)  # pacing: the service stays down across a few retries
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
        time.sleep(RETRY_WATCH)
        check("an HTTP error status shows the service's page and is not retried",
              len(env.hub.requests_to(HOME, "/down")) == 1, env.hub.requests_to(HOME, "/down"))

        # 5. A certificate the system does not trust is not a network failure. A key
        # starts the navigation once the untrusted server listens.
        env.hub.eval("main", "addEventListener('keydown', () => { location.href = "
                             f"'https://{IMG}/'; }}, {{once: true}})")
        env.stop_servers()
        with UntrustedServer(env) as untrusted:
            window.key("n")
            eventually(lambda: IMG in untrusted.names, 20)
            time.sleep(RETRY_WATCH)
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
