#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Files dragged from another program onto the invoke probe's local pages:
the page of "main" listens for the host's drag events and gets them, with the
paths and the position; the page of "other" does not listen, so the shell
reads nothing of the drag and the pointer shows it cannot be dropped. The
engine itself sees no drag in either.

usage: drops.py PROBE SCRIPT PNG DRAG_SOURCE
"""

import json
import os
import pathlib
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "harness"))
from shellenv import Checks, Response, ShellEnv, wait_exit  # noqa: E402

PROBE, SCRIPT, PNG, DRAG_SOURCE = sys.argv[1:5]
REMOTE = "remote.example.test"
ORIGIN = "https://" + REMOTE
CORS = {"Access-Control-Allow-Origin": "*"}


def main():
    check = Checks()
    seen = {}
    with ShellEnv([REMOTE]) as env, tempfile.TemporaryDirectory() as folder:
        def report(request):
            with env.hub.lock:
                seen[request.path.rsplit("/", 1)[1]] = json.loads(request.body)
                env.hub.lock.notify_all()
            return Response(204, headers=CORS, content_type=None)

        for label in ("main", "other"):
            env.route(REMOTE, f"/drops/{label}", report)
        env.route(REMOTE, "/remote.html", Response(200, "<title>remote</title>"))
        probe = env.start(PROBE, SCRIPT, ORIGIN, ORIGIN + "/remote.html", os.path.abspath(PNG))
        env.hub.wait(lambda: all(seen.get(label, {}).get("ready") for label in ("main", "other")),
                     60, "both pages listening")
        windows = {label: env.find_window(f"^Probe {label}$") for label in ("main", "other")}
        env.x("xdotool", "windowmove", "--sync", windows["other"].id, "250", "0")
        env.x("xdotool", "windowmove", "--sync", windows["main"].id, "1100", "0")

        files = [os.path.join(folder, name) for name in ("report one.txt", "日志.csv")]
        for path in files:
            with open(path, "w", encoding="utf-8") as out:
                out.write("data\n")
        uris = [pathlib.Path(path).as_uri() for path in files]
        # A URI with no local file has no path to give.
        uris.append("https://example.test/remote.txt")

        def drag(to, release=True):
            """Drags from the source into `to`'s middle; back out again unless `release`."""
            source = env.start(DRAG_SOURCE, "--once", *uris)
            source_window = env.find_window("^drag source$")
            left, top, _, _ = source_window.geometry()
            x, y, width, height = to.geometry()
            target = (x + width // 2, y + height // 2)
            env.x("xdotool", "mousemove", "--sync", str(left + 100), str(top + 100), "mousedown", "1")
            steps = 25
            path = [(left + 100 + (target[0] - left - 100) * i // steps,
                     top + 100 + (target[1] - top - 100) * i // steps) for i in range(1, steps + 1)]
            if not release:
                path += list(reversed(path))[1:]
            for px, py in path:
                env.x("xdotool", "mousemove", "--sync", str(px), str(py))
                time.sleep(0.05)  # pacing: each step its own motion for the drag
            env.x("xdotool", "mouseup", "1")
            # The source ends with the drag, whatever the target did.
            _, said, _ = wait_exit(source, 30)
            return said.rstrip("\n").split("\n")

        said = drag(windows["other"])
        check("over a page that does not listen the pointer shows that nothing can be dropped",
              "action copy" not in said and said[-1] == "not dropped", said)
        check("the shell reads none of that drag's data", "data requested" not in said, said)

        said = drag(windows["main"])
        check("over the page that listens the drop is taken as a copy",
              "action copy" in said and said[-1] == "dropped" and "data requested" in said, said)
        main = env.hub.wait(lambda: seen["main"]["host"] and
                            seen["main"]["host"][-1]["event"] == "drag-drop" and seen["main"],
                            20, "the drop")
        events = [e["event"] for e in main["host"]]
        check("the page hears enter, over and drop, in order",
              events[0] == "drag-enter" and events[-1] == "drag-drop" and
              set(events[1:-1]) == {"drag-over"}, events)
        enter, drop = main["host"][0]["payload"], main["host"][-1]["payload"]
        check("enter and drop carry the dragged files' paths, over and drop a position",
              enter["paths"] == files and drop["paths"] == files and
              all("paths" not in e["payload"] for e in main["host"][1:-1]), main["host"])
        _, _, width, height = windows["main"].geometry()
        scale = main["scale"]
        point = drop["position"]
        check("the drop's position is the middle of the web view, in physical pixels",
              abs(point["x"] - width * scale // 2) <= 2 * scale and
              0 < point["y"] <= height * scale // 2 + 2 * scale, point)

        before = len(main["host"])
        said = drag(windows["main"], release=False)
        main = env.hub.wait(lambda: len(seen["main"]["host"]) > before and
                            seen["main"]["host"][-1]["event"] == "drag-leave" and seen["main"],
                            20, "the leave")
        events = [e["event"] for e in main["host"][before:]]
        check("a drag that enters and leaves again ends with a leave, and no drop",
              events[0] == "drag-enter" and "drag-drop" not in events and
              main["host"][-1]["payload"] == {}, events)
        check("the engine saw no drag in either page", not seen["main"]["dom"] and
              not seen["other"]["dom"], (seen["main"]["dom"], seen["other"]["dom"]))

        probe.terminate()
        wait_exit(probe, 10)
    check.finish()


if __name__ == "__main__":
    main()
