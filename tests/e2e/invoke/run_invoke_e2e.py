#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the invoke probe under Xvfb with a loopback server that stands in for
a remote origin and collects the pages' reports, then checks them."""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PHASES = ("main-local", "other-local", "main-remote")
REMOTE_PAGE = b"<!doctype html><meta charset=utf-8><title>remote</title><p>remote page</p>"
WRONG_KEY = "wrong-key-0123456789"


class Reports:
    def __init__(self):
        self.lock = threading.Condition()
        self.phases = {}

    def add(self, phase, results):
        with self.lock:
            self.phases[phase] = results
            self.lock.notify_all()

    def wait_all(self, timeout):
        deadline = time.monotonic() + timeout
        with self.lock:
            while not all(p in self.phases for p in PHASES):
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.lock.wait(left)
            return True


def press_keys(display, title, keys):
    env = dict(os.environ, DISPLAY=display)
    window = subprocess.run(["xdotool", "search", "--name", f"^{title}$"], env=env,
                            capture_output=True, text=True).stdout.split()
    if window:
        subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], env=env)
        subprocess.run(["xdotool", "key", "--clearmodifiers", keys], env=env)


def make_handler(reports, display):
    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(REMOTE_PAGE)))
            self.end_headers()
            self.wfile.write(REMOTE_PAGE)

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            self.send_response(204)
            self.send_header("Access-Control-Allow-Origin", "*")
            self.end_headers()
            if self.path.startswith("/report/"):
                reports.add(self.path[len("/report/"):], json.loads(body))
            elif self.path.startswith("/press/"):
                title = "Probe " + body.decode()
                keys = self.path[len("/press/"):]
                threading.Thread(target=press_keys, args=(display, title, keys)).start()

    return Handler


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as display:
        number = display.readline().strip()
    if not number:
        xvfb.kill()
        sys.exit("Xvfb did not start")
    return xvfb, ":" + number


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--png", required=True)
    parser.add_argument("--print-answers", action="store_true")
    options = parser.parse_args()

    xvfb, display = start_xvfb()
    reports = Reports()
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(reports, display))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    origin = f"http://127.0.0.1:{server.server_address[1]}"

    home = tempfile.TemporaryDirectory(prefix="invoke-e2e-")
    env = dict(os.environ, DISPLAY=display, HOME=home.name,
               XDG_DATA_HOME=os.path.join(home.name, "data"),
               XDG_CACHE_HOME=os.path.join(home.name, "cache"),
               XDG_CONFIG_HOME=os.path.join(home.name, "config"))
    env.pop("WAYLAND_DISPLAY", None)
    stderr = tempfile.TemporaryFile()
    probe = subprocess.Popen(
        [options.probe, options.script, origin, origin + "/remote.html", os.path.abspath(options.png)],
        env=env, stderr=stderr)
    failures = []
    try:
        if not reports.wait_all(120):
            failures.append(f"reports missing: {sorted(set(PHASES) - set(reports.phases))}")
        if probe.poll() is not None:
            failures.append(f"the probe ended early with status {probe.returncode}")
        else:
            windows = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True,
                                     text=True).stdout
            for title in ("Probe main", "Probe other"):
                if f'"{title}"' not in windows:
                    failures.append(f"window {title!r} is gone")
    finally:
        if probe.poll() is None:
            probe.send_signal(signal.SIGTERM)
            try:
                probe.wait(10)
            except subprocess.TimeoutExpired:
                probe.kill()
                probe.wait()
        xvfb.terminate()
        xvfb.wait()
        server.shutdown()

    for phase in PHASES:
        for result in reports.phases.get(phase, []):
            if options.print_answers:
                print(f"{phase:12} {result['name']:45} {json.dumps(result.get('answer'))[:150]}")
            if not result["ok"]:
                failures.append(f"{phase}: {result['name']}: {result['detail']} "
                                f"(answer {json.dumps(result.get('answer'))[:300]})")

    stderr.seek(0)
    diagnostics = stderr.read().decode("utf-8", "replace")
    if "dropped an invoke message with a wrong invoke key" not in diagnostics:
        failures.append("no diagnostic for the message with a wrong key")
    if WRONG_KEY in diagnostics:
        failures.append("a diagnostic names the wrong key")

    if failures:
        print("\n".join(failures))
        print("--- probe stderr ---\n" + diagnostics[-4000:])
        return 1
    counts = {phase: len(reports.phases[phase]) for phase in PHASES}
    print(f"invoke e2e: all checks passed {counts}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
