# SPDX-License-Identifier: MIT
"""A link that fails keeps the workbench: a link to an allowed host whose
server resets the connection, one whose server closes it without an answer,
and one to a port that does not speak TLS each leave the page that was shown,
with its state, and a one-line notice above it; the next document takes the
notice away. Alt+Left and Alt+Right go back and forward, also right after a
failed link. Prints the requests each failed link caused.

usage: shell_daily_links.py SHELL HOME_DOMAIN
"""

import os
import socket
import ssl
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from servers import ConnectionServer  # noqa: E402
from shellenv import Checks, Response, ShellEnv, eventually, harness_page, wait_exit  # noqa: E402

SHELL, HOME = sys.argv[1:3]
RESET_PORT = 8443
SILENT_PORT = 8445
LINK_BODY = """
<a id=link href="/"
   style="position:fixed;left:0;top:0;width:400px;height:300px;background:#ddd">link</a>"""


class RefusingServer(ConnectionServer):
    """Completes the TLS handshake and reads the request, then resets the
    connection (reset=True) or closes it without a word; counts the requests."""

    def __init__(self, env, port, reset):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(env.path("server.crt"), env.path("server.key"))
        self.reset = reset
        self.requests = 0
        super().__init__(port)

    def handle(self, connection):
        with self.context.wrap_socket(connection, server_side=True) as tls:
            if tls.recv(4096):
                self.requests += 1
            if self.reset:
                tls.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            else:
                tls.unwrap()


def main():
    check = Checks()
    with ShellEnv([HOME]) as env:
        for path in ("/", "/a", "/b", "/c", "/next"):
            env.route(HOME, path, Response(200, harness_page("main", LINK_BODY)))
        resets = RefusingServer(env, RESET_PORT, reset=True)
        silent = RefusingServer(env, SILENT_PORT, reset=False)
        shell = env.start(SHELL)
        env.hub.wait_hello("main")
        window = env.find_window("^TavoraAI$")
        page = lambda code: env.hub.eval("main", code)  # noqa: E731
        full_height = page("return innerHeight")

        def fail_a_link(what, target, server, fresh):
            """From a fresh document, clicks a link to `target`, which fails."""
            hellos = env.hub.hello_count()
            page(f"location.href = '{fresh}'")
            env.hub.wait_hello("main", fresh, after=hellos)
            check(f"{what}: the next document takes the notice away",
                  eventually(lambda: page("return innerHeight") == full_height, 10))
            page(f"window.work = 42; document.getElementById('link').href = '{target}';")
            hellos = env.hub.hello_count()
            window.click(100, 100)
            # The notice takes a line above the page: the page gets less height.
            shown = eventually(lambda: page("return innerHeight") < full_height, 30)
            tried = server.requests if server else None
            check(f"{what}: the workbench stays, with its state",
                  page("return [location.pathname, window.work]") == [fresh, 42]
                  and env.hub.hello_count() == hellos, page("return location.href"))
            check(f"{what}: a notice says so", shown)
            print(f"figure: {what}: requests of the failed link: {tried}", flush=True)

        fail_a_link("a server that resets", f"https://{HOME}:{RESET_PORT}/expired", resets, "/a")
        fail_a_link("a server that closes without an answer",
                    f"https://{HOME}:{SILENT_PORT}/gone", silent, "/b")
        fail_a_link("a port that does not speak TLS", f"https://{HOME}:80/", None, "/c")
        check("no failed link was tried again", resets.requests == 1 and silent.requests == 1,
              f"{resets.requests} {silent.requests}")

        # Back and forward, right after a failed link.
        hellos = env.hub.hello_count()
        page("location.href = '/next'")
        env.hub.wait_hello("main", "/next", after=hellos)
        page(f"document.getElementById('link').href = 'https://{HOME}:{RESET_PORT}/again'")
        window.click(100, 100)
        eventually(lambda: page("return innerHeight") < full_height, 30)
        window.key("alt+Left")
        check("Alt+Left after a failed link goes back to the page before",
              eventually(lambda: page("return location.pathname") == "/c", 30),
              page("return location.href"))
        window.key("alt+Right")
        check("Alt+Right goes forward again",
              eventually(lambda: page("return location.pathname") == "/next", 30),
              page("return location.href"))

        window.close()
        status, _, err = wait_exit(shell, 30)
        check("closing the window ends the process with status 0", status == 0, f"{status} {err}")
        resets.close()
        silent.close()
    check.finish()


if __name__ == "__main__":
    main()
