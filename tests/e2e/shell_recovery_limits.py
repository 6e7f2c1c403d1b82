# SPDX-License-Identifier: MIT
"""Recovery cannot strand the user or storm the network: a link to an allowed
host's port whose server resets every connection leaves the workbench in
place (the service itself answers) and is not tried again; while
the service is down, a network whose routes change ten times a second does
not multiply the retries. Prints the tries and retries counted at the server.

usage: shell_recovery_limits.py SHELL HOME_DOMAIN
"""

import os
import socket
import ssl
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from servers import ConnectionServer  # noqa: E402
from shellenv import Checks, Failure, Response, ShellEnv, eventually, harness_page, run, wait_exit  # noqa: E402

SHELL, HOME = sys.argv[1:3]
WWW = "www." + HOME
STORM_SECONDS = 20


class ResettingServer(ConnectionServer):
    """A server that completes the TLS handshake, reads the request and resets
    the connection; counts the requests by path."""

    def __init__(self, env, port):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(env.path("server.crt"), env.path("server.key"))
        self.requests = []  # (time, path)
        super().__init__(port)

    def handle(self, connection):
        connection.settimeout(10)
        with self.context.wrap_socket(connection, server_side=True) as tls:
            data = tls.recv(4096)
            if data:
                line = data.split(b"\r\n", 1)[0].split(b" ")
                path = line[1].decode("latin-1") if len(line) > 1 else ""
                self.requests.append((time.monotonic(), path))
            tls.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))

    def count(self, path, since=0.0, until=float("inf")):
        # The harness page's own polls reach the same host and are not counted.
        return len([t for t, p in self.requests if p == path and since <= t < until])


def main():
    check = Checks()
    with ShellEnv([HOME, WWW]) as env:
        env.route(HOME, "/", Response(200, harness_page("main", "<p>workbench</p>")))
        env.route(WWW, "/next", Response(200, harness_page("main", "<p>next</p>")))
        # The system reports a network: a default route.
        run("ip", "route", "add", "default", "dev", "lo")
        shell = env.start(SHELL)
        env.hub.wait_hello("main")
        env.find_window("^TavoraAI$")

        # 1. A link to a port of an allowed host whose server resets, while the
        # service answers: the workbench stays, with its state, and a notice
        # (a line above the page) says so; the link is not retried.
        resets = ResettingServer(env, 8443)
        env.hub.eval("main", "window.work = 42")
        full_height = env.hub.eval("main", "return innerHeight")
        start = time.monotonic()
        env.hub.eval("main", f"setTimeout(() => {{ location.href = 'https://{HOME}:8443/x'; }}, 100)")
        noticed = eventually(lambda: env.hub.eval("main", "return innerHeight") < full_height, 60)
        shown = time.monotonic() - start
        print(f"figure: seconds until the notice shows: {shown:.1f}; tries of the resetting "
              f"port: {resets.count('/x')}", flush=True)
        check("a failing link of an allowed host leaves the workbench in place, with a notice",
              noticed and env.hub.eval("main", "return window.work") == 42)
        check("... after a try or two of the failing link", 1 <= resets.count("/x") <= 2,
              resets.count("/x"))
        tried = resets.count("/x")
        # No sentinel: a retry that must not come has no event of its own to
        # wait for, so watch a while (scaled).
        eventually(lambda: resets.count("/x") != tried or shell.poll() is not None, 11)
        check("... which is not tried again",
              resets.count("/x") == tried and shell.poll() is None, resets.count("/x"))
        resets.close()

        # 2. The service goes down (every connection reset) while routes keep changing.
        env.hub.eval("main", f"setTimeout(() => {{ location.href = 'https://{WWW}/next'; }}, 3000)")
        env.stop_servers()
        down = ResettingServer(env, 443)
        env.hub.wait(lambda: down.count("/next") >= 2, 30, "retries of the failed address")
        storm_start = time.monotonic()
        changes = 0
        while time.monotonic() - storm_start < STORM_SECONDS:
            run("ip", "route", "add", "127.99.0.0/16", "dev", "lo")
            run("ip", "route", "del", "127.99.0.0/16", "dev", "lo")
            changes += 2
            time.sleep(0.1)  # the storm's pace: ten changes a second
        retries = down.count("/next", storm_start, storm_start + STORM_SECONDS)
        others = len(down.requests) - down.count("/next")
        print(f"figure: retries in {STORM_SECONDS} s of route changes ({changes} changes): "
              f"{retries}; other requests while down: {others}", flush=True)
        # At most one retry per 5 s for the network, each followed by the back-off's own
        # (after 1 s, then 2 s more): about 16, with slack for a loaded machine.
        check("route changes do not multiply the retries", retries <= 24, retries)
        down.close()

        # 3. The service comes back: the page that failed loads, or the start
        # address that took its place after a few failures.
        hellos = env.hub.hello_count()
        env.start_servers()
        try:
            href = env.hub.wait_hello("main", after=hellos, timeout=45)
        except Failure:
            href = None
        check("the workbench shows once the service is back",
              href in (f"https://{WWW}/next", f"https://{HOME}/"), href)

        env.find_window("^TavoraAI$").close()
        status, _, err = wait_exit(shell, 30)
        check("closing the window ends the process with status 0", status == 0, f"{status} {err}")
    check.finish()


if __name__ == "__main__":
    main()
