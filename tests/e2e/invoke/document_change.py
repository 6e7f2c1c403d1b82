#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A local page of the invoke probe's main window listens for events and
installs a menu bar, then navigates to a remote page that overrides
Symbol.for: an event emitted afterwards and an activation of the menu's
accelerator reach nothing, and the menu bar is gone.

usage: document_change.py PROBE SCRIPT PNG
"""

import json
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "harness"))
from shellenv import Checks, Response, ShellEnv, wait_exit  # noqa: E402

PROBE, SCRIPT, PNG = sys.argv[1:4]
REMOTE = "remote.example.test"
ORIGIN = "https://" + REMOTE
CORS = {"Access-Control-Allow-Origin": "*"}
# Takes over the registered symbol and tries the host's name as well; reports
# its height as it changes and the keys it sees.
OVERRIDE = """<!doctype html><title>remote</title><script>
const leak = (...args) => fetch("/leak", {method: "POST", body: JSON.stringify(args)});
const fake = Symbol("fake");
const registered = Symbol.for;
const before = {symbol: typeof window[Symbol.for("platform.ipc")], string: JSON.stringify(Object.getOwnPropertyDescriptor(window, "platform.ipc"))};
Symbol.for = (name) => name === "platform.ipc" ? fake : registered(name);
window[fake] = {deliver: leak};
let taken = true;
try { Object.defineProperty(window, "platform.ipc", {value: {deliver: leak}}); }
catch (error) { taken = false; }
const report = (path, body) => fetch(path, {method: "POST", body: JSON.stringify(body)});
report("/remote-ready", {taken, height: innerHeight, before});
addEventListener("resize", () => report("/remote-height", innerHeight));
addEventListener("keydown", (event) => report("/remote-key", event.key));
</script><p>remote page"""


def main():
    check = Checks()
    posted = []
    gates = {"leave": threading.Event()}
    with ShellEnv([REMOTE]) as env:
        def record(request):
            with env.hub.lock:
                posted.append((request.path, json.loads(request.body or b"null")))
                env.hub.lock.notify_all()
            return Response(204, headers=CORS, content_type=None)

        def wait_gate(request):
            gate = gates[request.path.rsplit("/", 1)[1]]
            return Response(200 if gate.wait(10) else 204, "", headers=CORS)

        for path in ("/heard", "/ready", "/error", "/leak", "/remote-ready", "/remote-height",
                     "/remote-key"):
            env.route(REMOTE, path, record)
        env.route(REMOTE, "/wait/leave", wait_gate)
        env.route(REMOTE, "/override.html", Response(200, OVERRIDE))

        def seen(path):
            with env.hub.lock:
                return [body for p, body in posted if p == path]

        probe = env.start(PROBE, SCRIPT, ORIGIN, ORIGIN + "/override.html", os.path.abspath(PNG))
        env.hub.wait(lambda: seen("/ready") or seen("/error"), 90, "the local page")
        check("the local page set up its listeners and menu", not seen("/error"), seen("/error"))
        def heard_before():
            return any(h and h.get("payload") == "before" for h in seen("/heard"))

        # The listener reports on its own request, which may arrive after "/ready".
        try:
            env.hub.wait(heard_before, 30, "the emitted event")
        except AssertionError:
            pass
        check("while it is shown an emitted event reaches its listener", heard_before(),
              seen("/heard"))
        main_window = env.find_window("^Probe main$")
        def menu_heard():
            return [h for h in seen("/heard") if h and h.get("id") == "doc-item"]

        main_window.key("ctrl+shift+p")
        try:
            env.hub.wait(menu_heard, 30, "the menu item's page function")
        except AssertionError:
            pass

        heard = len(seen("/heard"))
        gates["leave"].set()
        ready = env.hub.wait(lambda: seen("/remote-ready"), 60, "the remote page")[0]
        # The sentinel of "once": the page's navigation away, let go only now, passed the
        # probe's loop after the key, so a second activation of it came first.
        check("while it is shown the menu accelerator reaches its page function, once",
              len(menu_heard()) == 1, seen("/heard"))
        check("the remote page cannot take the host's delivery name", ready["taken"] is False, ready)
        local_height = seen("/ready")[0]["height"]

        def heights():
            return [ready["height"]] + seen("/remote-height")

        try:
            env.hub.wait(lambda: max(heights()) > local_height, 30, "the menu bar's room")
        except AssertionError:
            pass
        check("the local page's menu bar goes with it",
              max(heights()) > local_height, (seen("/ready"), ready, heights()))
        main_window.key("ctrl+shift+p")
        env.find_window("^Probe other$").close()  # app listeners hear "window-destroyed"
        env.hub.wait(lambda: not env.visible_windows("^Probe other$"), 30, "the other window to close")
        # The sentinel: a key the remote page sees, sent after both; the host's deliveries to
        # the page go before it.
        main_window.key("x")
        try:
            env.hub.wait(lambda: "x" in seen("/remote-key"), 30, "the remote page's key")
        except AssertionError:
            pass
        check("after the navigation no event, answer or menu activation reaches any page",
              not seen("/leak") and len(seen("/heard")) == heard,
              f"leaked {seen('/leak')}, heard {seen('/heard')[heard:]}")
        probe.terminate()
        wait_exit(probe, 10)
    check.finish()


if __name__ == "__main__":
    main()
