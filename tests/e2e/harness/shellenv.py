# SPDX-License-Identifier: MIT
"""Runs a real program against local stand-ins of the service's hosts.

Inside a private mount and network namespace the service's host names resolve
to loopback (a bind-mounted /etc/hosts) and a throw-away certificate authority
is trusted (a bind-mounted CA bundle), so the program under test is the
shipped binary, unchanged. Local https and http servers answer for every host
and log each request; pages talk back to the harness through
/__harness/ URLs (long-polled script commands, results and reports).
"""

import ctypes
import json
import os
import queue
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from checks import Checks  # noqa: F401  (the scripts' one import)
from waits import TIME_SCALE, eventually  # noqa: F401
from xvfb import start_xvfb

SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
INSIDE_FLAG = "TAVORA_E2E_INSIDE_NAMESPACE"
# The compositor refuses to run as root; it runs as this system user.
WAYLAND_USER = "tavora-e2e"
SWAY_CONFIG = """
output HEADLESS-1 resolution 1920x1080 position 0 0 scale 1
default_border none
default_floating_border none
# Stacking desktops place a new window at its own size, as a floating one here.
for_window [app_id=".*"] floating enable
xwayland disable
"""


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def enter_namespace():
    """Re-executes the calling script inside private mount and network namespaces."""
    if os.environ.get(INSIDE_FLAG) == "1":
        return
    if os.geteuid() != 0:
        sys.exit("the end-to-end harness needs root for unshare and bind mounts")
    env = dict(os.environ, **{INSIDE_FLAG: "1"})
    command = ["unshare", "--mount", "--net", "--propagation", "private", "--",
               sys.executable, *sys.argv]
    os.execvpe("unshare", command, env)


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs)


class Request:
    def __init__(self, host, method, path, headers, body):
        self.host = host
        self.method = method
        self.path = path
        self.headers = headers
        self.body = body

    def __repr__(self):
        return f"{self.method} {self.host}{self.path}"


class Response:
    def __init__(self, status=200, body=b"", headers=None, content_type="text/html; charset=utf-8"):
        self.status = status
        self.body = body.encode() if isinstance(body, str) else body
        self.headers = dict(headers or {})
        if content_type and "Content-Type" not in self.headers:
            self.headers["Content-Type"] = content_type


HARNESS_SCRIPT = """
<script>
(function () {
  var channel = %(channel)s;
  window.__events = [];
  var record = function (event) {
    var target = event.target || {};
    window.__events.push({type: event.type, key: event.key || "", tag: target.tagName || "",
                          prevented: event.defaultPrevented});
  };
  window.addEventListener("keydown", record);
  window.addEventListener("contextmenu", record);
  var post = function (path, data) {
    // keepalive: the answer to a command that navigates away still arrives, rather
    // than being lost with the document and the command run again by the next one.
    var body = JSON.stringify(data);
    return fetch("/__harness/" + path, {method: "POST", body: body, keepalive: body.length < 20000});
  };
  var done = {};
  post("hello?ch=" + channel, {href: location.href});
  (async function () {
    for (;;) {
      try {
        var answer = await fetch("/__harness/next?ch=" + channel);
        if (answer.status !== 200) continue;
        var command = await answer.json();
        // A command is delivered again when its answer was lost to a navigation.
        var result = done[command.id];
        if (!result) {
          try {
            var body = new Function("return (async () => {" + command.code + "})()");
            result = {ok: true, value: await body()};
          } catch (error) {
            result = {ok: false, value: String(error)};
          }
          done[command.id] = result;
        }
        // Not awaited: once the command has started a navigation, a keepalive
        // request finishes apart from the document and never settles here.
        post("result?id=" + command.id, result).catch(function () {});
      } catch (error) {
        await new Promise(function (resolve) { setTimeout(resolve, 200); });
      }
    }
  })();
})();
</script>
"""


def harness_page(channel, body, title="Workbench"):
    """A page that runs the harness's commands on the given channel."""
    script = HARNESS_SCRIPT % {"channel": json.dumps(channel)}
    return f"<!doctype html><html><head><meta charset=utf-8><title>{title}</title>{script}" \
           f"</head><body>{body}</body></html>"


class Hub:
    """Shared state between the servers and the test: request log, commands, results."""

    def __init__(self):
        self.lock = threading.Condition()
        self.requests = []
        self.routes = {}
        self.commands = {}
        self.results = {}
        self.hellos = []
        self.next_id = 0

    def log(self, request):
        with self.lock:
            self.requests.append(request)
            self.lock.notify_all()

    def all_requests(self):
        with self.lock:
            return [r for r in self.requests if not r.path.startswith("/__harness/")]

    def requests_to(self, host, path=None):
        with self.lock:
            return [r for r in self.requests
                    if r.host == host and not r.path.startswith("/__harness/")
                    and (path is None or r.path == path)]

    def wait(self, predicate, timeout, what):
        # Waits end as soon as the predicate holds; the scale only gives a loaded machine more time.
        deadline = time.monotonic() + timeout * TIME_SCALE
        with self.lock:
            while True:
                value = predicate()
                if value:
                    return value
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise Failure(f"timed out waiting for {what}")
                self.lock.wait(min(remaining, 1))

    def wait_request(self, host, path, timeout=60, after=0, process=None):
        """The first request for host and path after the first `after` of them; fails early
        when `process` ends first."""
        def found():
            if process is not None and process.poll() is not None:
                raise Failure(f"the program ended with status {process.returncode} before "
                              f"requesting {host}{path}; stderr:\n{process.stderr.read()}")
            matches = [r for r in self.requests if r.host == host and r.path == path]
            return matches[after:]
        return self.wait(found, timeout, f"a request for {host}{path}")[0]

    def wait_hello(self, channel, href_part="", timeout=30, after=0):
        def found():
            for index, (ch, href) in enumerate(self.hellos):
                if index >= after and ch == channel and href_part in href:
                    return href
            return None
        return self.wait(found, timeout, f"page on channel {channel} ({href_part})")

    def hello_count(self):
        with self.lock:
            return len(self.hellos)

    def eval(self, channel, code, timeout=20):
        """Runs code (the body of an async function) in the page of the channel."""
        with self.lock:
            self.next_id += 1
            command_id = self.next_id
            self.commands.setdefault(channel, []).append({"id": command_id, "code": code})
            self.lock.notify_all()
        result = self.wait(lambda: self.results.get(command_id), timeout,
                           f"the page's answer to: {code}")
        check(result["ok"], f"page script failed: {result.get('value')} (code: {code})")
        return result.get("value")

    def take_command(self, channel, timeout=10):
        """The oldest unanswered command of the channel that is not on its way to the page."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                now = time.monotonic()
                pending = [c for c in self.commands.get(channel, []) if c["id"] not in self.results]
                for command in pending:
                    if now - command.get("sent", 0) > 2:
                        command["sent"] = now
                        return {"id": command["id"], "code": command["code"]}
                remaining = deadline - now
                if remaining <= 0:
                    return None
                self.lock.wait(min(remaining, 0.5))


def make_handler(hub, scheme):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        timeout = 30  # idle keep-alive connections end

        def log_message(self, *args):
            pass

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            host = (self.headers.get("Host") or "").split(":")[0]
            request = Request(host, self.command, self.path,
                              {k.lower(): v for k, v in self.headers.items()}, body)
            request.scheme = scheme
            hub.log(request)
            if self.path.startswith("/__harness/"):
                response = self.harness(request)
            else:
                route = hub.routes.get((scheme, host, self.path)) or hub.routes.get((scheme, host, "*"))
                response = route(request) if callable(route) else route
                if response is None:
                    response = Response(404, "not found", content_type="text/plain")
            self.send_response(response.status)
            for name, value in response.headers.items():
                values = value if isinstance(value, list) else [value]
                for item in values:
                    self.send_header(name, item)
            self.send_header("Content-Length", str(len(response.body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(response.body)

        def harness(self, request):
            url = urllib.parse.urlsplit(request.path)
            query = dict(urllib.parse.parse_qsl(url.query))
            name = url.path[len("/__harness/"):]
            if name == "hello":
                with hub.lock:
                    hub.hellos.append((query.get("ch"), json.loads(request.body)["href"]))
                    hub.lock.notify_all()
            elif name == "result":
                with hub.lock:
                    hub.results[int(query["id"])] = json.loads(request.body)
                    hub.lock.notify_all()
            elif name == "next":
                command = hub.take_command(query.get("ch"))
                if command is None:
                    return Response(204, content_type=None)
                return Response(200, json.dumps(command), content_type="application/json")
            return Response(204, content_type=None)

        do_GET = do_POST = do_HEAD = do_PUT = handle_any

    return Handler


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, *args):
        self.connections = set()
        self.connections_lock = threading.Lock()
        super().__init__(*args)

    def process_request(self, request, client_address):
        with self.connections_lock:
            self.connections.add(request)
        super().process_request(request, client_address)

    def shutdown_request(self, request):
        with self.connections_lock:
            self.connections.discard(request)
        super().shutdown_request(request)

    def drop_connections(self):
        """Ends every open connection, as a server that dies does."""
        with self.connections_lock:
            connections = list(self.connections)
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def handle_error(self, request, client_address):
        # The engine drops connections of pages it navigates away from.
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError)):
            super().handle_error(request, client_address)


class XWindow:
    """An X11 top-level window, observed and driven with the X tools."""

    def __init__(self, env, window_id):
        self.env = env
        self.id = window_id

    def geometry(self):
        out = self.env.x("xwininfo", "-id", self.id)
        fields = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            fields[key] = value.strip()
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def title(self):
        out = self.env.x("xprop", "-id", self.id, "_NET_WM_NAME", "WM_NAME")
        return out

    def size_hints(self):
        return self.env.x("xprop", "-id", self.id, "WM_NORMAL_HINTS")

    def focus(self):
        self.env.x("xdotool", "windowfocus", "--sync", self.id)

    def key(self, *keys):
        self.focus()
        for key in keys:
            self.env.x("xdotool", "key", "--clearmodifiers", key)

    def type(self, text):
        self.focus()
        self.env.x("xdotool", "type", "--delay", "30", text)

    def click(self, x, y, button=1):
        left, top, _, _ = self.geometry()
        # mousemove --sync to where the pointer already is waits out its
        # timeout for a move that never comes: start from beside it.
        if self.env.x("xdotool", "getmouselocation").startswith(f"x:{left + x} y:{top + y} "):
            self.env.x("xdotool", "mousemove", "--sync", str(left + x + 1), str(top + y))
        self.env.x("xdotool", "mousemove", "--sync", str(left + x), str(top + y))
        self.env.x("xdotool", "click", str(button))

    def resize(self, width, height):
        self.env.x("xdotool", "windowsize", self.id, str(width), str(height))

    def close(self):
        """Asks the window to close, as a window manager does (WM_DELETE_WINDOW)."""
        send_delete_window(self.env.display, int(self.id))

    def screenshot(self, path):
        self.env.x("import", "-window", self.id, path)


class WaylandWindow:
    """A top-level window under sway, observed in its window tree and driven with
    swaymsg and wtype. The headless seat has no pointer, so there are no clicks."""

    def __init__(self, env, con_id):
        self.env = env
        self.id = con_id

    def node(self):
        for node in self.env.sway.views():
            if node["id"] == self.id:
                return node
        raise Failure(f"window {self.id} is gone")

    def geometry(self):
        """Position and size in logical pixels."""
        rect = self.node()["rect"]
        return (rect["x"], rect["y"], rect["width"], rect["height"])

    def title(self):
        return f'name = "{self.node()["name"]}"'

    def app_id(self):
        return self.node().get("app_id")

    def focus(self):
        self.env.sway.msg(f"[con_id={self.id}] focus")

    def key(self, *keys):
        self.focus()
        # One virtual keyboard for all keys; its keymap reaches the window with
        # its first key, which GTK may drop unless the keymap comes a moment first.
        command = ["wtype", "-s", "200"]
        for key in keys:
            *modifiers, name = key.split("+") if key != "+" else [key]
            for modifier in modifiers:
                command += ["-M", modifier]
            command += ["-k", name]
            for modifier in reversed(modifiers):
                command += ["-m", modifier]
            command += ["-s", "50"]
        # wtype's keymap holds only the keys it types, in order, and GDK's Wayland
        # keymap leaves out its highest key code when it looks keys up for key
        # bindings, so the last key typed would never copy or paste. A key that is
        # only released, never pressed, closes the keymap; sway passes nothing on.
        command += ["-p", "VoidSymbol"]
        self.env.sway.tool(*command)

    def type(self, text):
        self.focus()
        self.env.sway.tool("wtype", "-s", "200", "-d", "30", "--", text)

    def click(self, x, y, button=1):
        raise Failure("the headless compositor's seat has no pointer")

    def resize(self, width, height):
        self.env.sway.msg(f"[con_id={self.id}] resize set {width} {height}")

    def close(self):
        """Asks the window to close, as the compositor's kill does (xdg_toplevel close)."""
        self.env.sway.msg(f"[con_id={self.id}] kill")

    def screenshot(self, path):
        """Saves the window's pixels at the output's scale."""
        x, y, width, height = self.geometry()
        self.env.sway.tool("grim", "-g", f"{x},{y} {width}x{height}", path)


class Sway:
    """sway on its headless back end, run as an unprivileged user."""

    def __init__(self, log_path, processes):
        """Its processes join `processes`, which the caller ends."""
        if subprocess.run(["id", "-u", WAYLAND_USER], capture_output=True).returncode != 0:
            run("useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                "--shell", "/usr/sbin/nologin", WAYLAND_USER)
        uid, gid = int(run("id", "-u", WAYLAND_USER).stdout), int(run("id", "-g", WAYLAND_USER).stdout)
        # Outside the test's own folder, which holds keys and stays root's alone.
        self.dir = tempfile.mkdtemp(prefix="tavora-e2e-wayland-")
        try:
            self._start(uid, gid, log_path, processes)
        except BaseException:
            self.close()
            raise

    def _start(self, uid, gid, log_path, processes):
        os.chmod(self.dir, 0o755)
        self.runtime = os.path.join(self.dir, "runtime")
        os.mkdir(self.runtime, 0o700)
        os.chown(self.runtime, uid, gid)
        config = os.path.join(self.dir, "config")
        with open(config, "w") as file:
            file.write(SWAY_CONFIG)
        os.chmod(config, 0o644)
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_RENDERER": "pixman"}
        with open(log_path, "w") as log:
            self.process = subprocess.Popen(
                ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups",
                 "sway", "-c", config], env=env, stdout=log, stderr=subprocess.STDOUT,
                stdin=subprocess.DEVNULL)
        processes.append(self.process)
        deadline = time.monotonic() + 20 * TIME_SCALE
        while True:
            names = os.listdir(self.runtime)
            sockets = [n for n in names if n.startswith("sway-ipc.")]
            displays = [n for n in names if re.fullmatch(r"wayland-\d+", n)]
            if sockets and displays:
                break
            check(self.process.poll() is None, f"sway ended with status {self.process.returncode}")
            check(time.monotonic() < deadline, "sway did not start")
            time.sleep(0.1)
        self.ipc = os.path.join(self.runtime, sockets[0])
        self.display = displays[0]
        # The output appears a moment after the sockets.
        deadline = time.monotonic() + 10 * TIME_SCALE
        while not self.outputs():
            check(time.monotonic() < deadline, "sway has no output")
            time.sleep(0.1)
        # A keyboard that is there before any client, as on a desktop: the shell
        # finds a seat that can type from its start.
        self.keyboard = subprocess.Popen(["wtype", "-s", str(24 * 3600 * 1000)],
                                         env=dict(os.environ, **self.env()),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(self.keyboard)
        deadline = time.monotonic() + 10 * TIME_SCALE
        while not self.query("get_seats")[0]["capabilities"]:
            check(time.monotonic() < deadline, "the virtual keyboard did not appear")
            time.sleep(0.1)

    def env(self):
        """What a client needs to reach the compositor. The shell runs as root and
        shares the user's runtime folder: the engine's web process sandbox exposes
        only $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY to the web process."""
        return {"WAYLAND_DISPLAY": self.display, "XDG_RUNTIME_DIR": self.runtime,
                "SWAYSOCK": self.ipc, "GDK_BACKEND": "wayland"}

    def tool(self, *command, **kwargs):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env.update(self.env())
        return run(*command, env=env, **kwargs).stdout

    def msg(self, *command):
        answer = json.loads(self.tool("swaymsg", "--raw", *command))
        check(all(item.get("success") for item in answer), f"swaymsg {command}: {answer}")

    def query(self, kind):
        return json.loads(self.tool("swaymsg", "--raw", "-t", kind))

    def outputs(self):
        return self.query("get_outputs")

    def views(self):
        """Every application window in the tree."""
        found = []
        def walk(node):
            if node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.query("get_tree"))
        return found

    def set_scale(self, scale):
        """A denser output of the same logical size, as a high-density monitor is."""
        width, height = round(1920 * scale), round(1080 * scale)
        self.msg(f"output {self.outputs()[0]['name']} resolution {width}x{height} scale {scale}")

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def send_delete_window(display_name, window):
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(display_name.encode())
    check(display, f"cannot open display {display_name}")
    try:
        event = Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


class ShellEnv:
    """Certificates, name resolution, servers and a display, for one test run."""

    def __init__(self, hosts, keep=False, serve=True, display="x11"):
        """With serve=False the service is down and its names do not resolve
        until start_servers(). display is "x11" (Xvfb, the X tools) or "wayland"
        (headless sway, swaymsg, wtype, grim)."""
        check(display in ("x11", "wayland"), f"unknown display system {display}")
        enter_namespace()
        self.wayland = display == "wayland"
        self.sway = None
        self.hosts = list(hosts)
        self.keep = keep
        self.dir = tempfile.mkdtemp(prefix="tavora-e2e-")
        self.hub = Hub()
        self.processes = []
        self.servers = []
        self.display = None
        self.data_home = os.path.join(self.dir, "data")
        os.makedirs(self.data_home)
        try:
            self._network()
            self._certificates()
            self._mounts()
            if serve:
                self._servers()
            else:
                self.resolve([])
            self._display()
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def path(self, name):
        return os.path.join(self.dir, name)

    def _network(self):
        run("ip", "link", "set", "lo", "up")
        # libsoup resolves with AI_ADDRCONFIG, which ignores 127.0.0.1 alone.
        run("ip", "addr", "add", "127.0.0.2/8", "dev", "lo")

    def _certificates(self):
        p = self.path
        run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", p("ca.key"), "-out", p("ca.crt"), "-days", "2",
            "-subj", "/CN=Throw-away e2e test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", p("server.key"), "-out", p("server.csr"), "-subj", "/CN=e2e server")
        with open(p("server.ext"), "w") as ext:
            names = ",".join("DNS:" + h for h in self.hosts)
            ext.write(f"subjectAltName={names}\nbasicConstraints=CA:FALSE\n"
                      "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
        run("openssl", "x509", "-req", "-in", p("server.csr"), "-CA", p("ca.crt"),
            "-CAkey", p("ca.key"), "-CAcreateserial", "-out", p("server.crt"), "-days", "2",
            "-extfile", p("server.ext"))

    def resolve(self, hosts):
        """Makes exactly these of the service's names resolve (to loopback)."""
        # Rewritten in place: the bind mount shows the same file.
        with open(self.path("hosts"), "w") as file:
            file.write("127.0.0.1 localhost\n")
            if hosts:
                file.write("127.0.0.1 " + " ".join(hosts) + "\n")

    def start_servers(self):
        """The service comes up: its names resolve and its servers answer."""
        self.resolve(self.hosts)
        self._servers()

    def stop_servers(self):
        """The service dies: nothing listens any more and open connections end."""
        for server in self.servers:
            server.shutdown()
            server.server_close()
            server.drop_connections()
        self.servers.clear()

    def _mounts(self):
        self.resolve(self.hosts)
        with open(self.path("bundle.crt"), "w") as bundle:
            with open(SYSTEM_BUNDLE) as system:
                bundle.write(system.read())
            with open(self.path("ca.crt")) as ca:
                bundle.write("\n" + ca.read())
        # X sockets of our own: the private network namespace hides only the abstract
        # ones, and the engine's sandboxed web process reaches the display through
        # /tmp/.X11-unix, where another run's Xvfb of the same number would answer.
        os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
        run("mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp/.X11-unix")
        run("mount", "--bind", self.path("hosts"), "/etc/hosts")
        run("mount", "--bind", self.path("bundle.crt"), SYSTEM_BUNDLE)

    def _servers(self):
        https = Server(("0.0.0.0", 443), make_handler(self.hub, "https"))
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.path("server.crt"), self.path("server.key"))
        # The handshake happens in each connection's own thread: a client that
        # connects and stays silent must not hold up the accepting loop.
        https.socket = context.wrap_socket(https.socket, server_side=True,
                                           do_handshake_on_connect=False)
        http = Server(("0.0.0.0", 80), make_handler(self.hub, "http"))
        for server in (https, http):
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.servers.append(server)

    def _display(self):
        if self.wayland:
            self.sway = Sway(self.path("sway.log"), self.processes)
            return
        xvfb, self.display = start_xvfb()
        self.processes.append(xvfb)

    def route(self, host, path, response, scheme="https"):
        self.hub.routes[(scheme, host, path)] = response

    def x(self, *command):
        env = dict(os.environ, DISPLAY=self.display) if self.display else dict(os.environ)
        return run(*command, env=env).stdout

    def program_env(self, **extra):
        env = {key: value for key, value in os.environ.items() if key != INSIDE_FLAG}
        env.update(XDG_DATA_HOME=self.data_home, HOME=self.path("home"), NO_AT_BRIDGE="1")
        if self.wayland:
            env.pop("DISPLAY", None)
            env.update(self.sway.env())
        else:
            env.update(DISPLAY=self.display)
        os.makedirs(env["HOME"], exist_ok=True)
        env.update(extra)
        return env

    def start(self, program, *args, **env):
        process = subprocess.Popen([program, *args], env=self.program_env(**env),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.processes.append(process)
        return process

    def find_window(self, name, timeout=30):
        if self.wayland:
            deadline = time.monotonic() + timeout * TIME_SCALE
            while True:
                views = [v for v in self.sway.views()
                         if v.get("visible") and re.search(name, v.get("name") or "")]
                if views:
                    return WaylandWindow(self, views[0]["id"])
                check(time.monotonic() < deadline, f"no visible window named {name}")
                time.sleep(0.2)
        env = dict(os.environ, DISPLAY=self.display)
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", name],
                               env=env, capture_output=True, text=True, timeout=timeout)
        check(found.returncode == 0 and found.stdout.split(), f"no visible window named {name}")
        return XWindow(self, found.stdout.split()[0])

    def top_level_windows(self):
        """Visible windows directly under the root, popup menus included (under
        Wayland: the compositor's windows, without popups)."""
        if self.wayland:
            return [v["id"] for v in self.sway.views() if v.get("visible")]
        env = dict(os.environ, DISPLAY=self.display)
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--maxdepth", "1",
                                "--class", ""], env=env, capture_output=True, text=True)
        return found.stdout.split()

    def popup_menus(self, before):
        """Popup menus shown that were not among the windows `before` (X11)."""
        def kind(window):  # "" for a window that has gone meanwhile
            return subprocess.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"],
                                  capture_output=True, text=True,
                                  env=dict(os.environ, DISPLAY=self.display)).stdout
        return [w for w in self.top_level_windows() if w not in before and "POPUP_MENU" in kind(w)]

    def visible_windows(self, name):
        if self.wayland:
            return [v["id"] for v in self.sway.views()
                    if v.get("visible") and re.search(name, v.get("name") or "")]
        env = dict(os.environ, DISPLAY=self.display)
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=env,
                               capture_output=True, text=True)
        return found.stdout.split()

    def answer_question(self, name, key, timeout=30):
        """Presses `key` in the visible window titled `name` until it goes (X11). A
        question of the shell takes no input in its first moment on screen, so a
        press that comes too soon is lost, as a user's would be: press again."""
        env = dict(os.environ, DISPLAY=self.display)

        def answered():
            shown = self.visible_windows(name)
            if not shown:
                return True
            # Bounded, and not checked: the window may go between the look and the key.
            for command in (["windowfocus", "--sync", shown[0]], ["key", key]):
                try:
                    subprocess.run(["xdotool", *command], env=env, capture_output=True, timeout=20)
                except subprocess.TimeoutExpired:
                    pass
            return False

        if not eventually(answered, timeout, interval=0.25):
            raise Failure(f"timed out answering the window {name!r} with {key}")

    def clipboard(self, text=None, primary=False):
        """Reads the clipboard ("" when nobody owns it), or with text owns it as
        another program would. primary: the primary selection instead (reading only)."""
        if text is None:
            if self.wayland:
                command = ["wl-paste", "--no-newline"] + (["--primary"] if primary else [])
                env = dict(os.environ, **self.sway.env())
            else:
                command = ["xclip", "-selection", "primary" if primary else "clipboard", "-o"]
                env = dict(os.environ, DISPLAY=self.display)
            read = subprocess.run(command, env=env, capture_output=True, text=True, timeout=10)
            return read.stdout if read.returncode == 0 else ""
        if self.wayland:
            # wl-copy serves the text from a background process until replaced,
            # which ends with the compositor.
            env = dict(os.environ, **self.sway.env())
            subprocess.run(["wl-copy", "--", text], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return None
        # xclip serves the text until another program owns the clipboard.
        env = dict(os.environ, DISPLAY=self.display)
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text, text=True,
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return None

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes.clear()
        self.stop_servers()
        if self.sway:
            self.sway.close()
        if not self.keep:
            shutil.rmtree(self.dir, ignore_errors=True)



def descendants(root):
    """Every process below `root`, the sandbox launcher's children included."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat_file:
                    parent = int(stat_file.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except OSError:
                pass
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def attachment(body, name):
    return Response(200, body, content_type="application/octet-stream",
                    headers={"Content-Disposition": f'attachment; filename="{name}"'})


def files_under(root):
    found = set()
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.relpath(os.path.join(folder, name), root)
            if not path.startswith(".cache" + os.sep):  # fonts and shaders
                found.add(path)
    return found

def wait_exit(process, timeout):
    """(status, stdout, stderr) once `process` ended; fails after `timeout`
    seconds (scaled by TIME_SCALE) and ends it."""
    try:
        out, err = process.communicate(timeout=timeout * TIME_SCALE)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        raise Failure(f"the program did not end within {timeout * TIME_SCALE:g} s; stderr:\n{err}")
    return process.returncode, out, err


class StderrLog:
    """The program's standard error as it comes, so that a test can wait for a line."""

    def __init__(self, process):
        self.process = process
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            self.lines.append(line)

    def text(self):
        return "".join(self.lines)

    def wait_exit(self, timeout):
        """As wait_exit: (status, None, stderr) once the program and every holder
        of its standard error have ended."""
        try:
            self.process.wait(timeout * TIME_SCALE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure(f"the program did not end within {timeout * TIME_SCALE:g} s; "
                          f"stderr:\n{self.text()}")
        self.reader.join(timeout * TIME_SCALE)
        return self.process.returncode, None, self.text()

