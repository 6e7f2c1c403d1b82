#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The invoke probe under Xvfb: its windows "main" and "other" show the
app-local page, "main" then moves on to a remote https page, and each page
posts what its calls answered to the stand-in remote host, which checks it.

usage: run_invoke_e2e.py PROBE SCRIPT PNG [--print-answers]
"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "harness"))
from shellenv import Checks, Response, ShellEnv, wait_exit  # noqa: E402

PROBE, SCRIPT, PNG = sys.argv[1:4]
PRINT_ANSWERS = "--print-answers" in sys.argv[4:]
REMOTE = "remote.example.test"
ORIGIN = "https://" + REMOTE
PHASES = ("main-local", "other-local", "main-remote")
WRONG_KEY = "wrong-key-0123456789"
CORS = {"Access-Control-Allow-Origin": "*"}


def main():
    check = Checks()
    reports = {}
    with ShellEnv([REMOTE]) as env:
        def report(request):
            with env.hub.lock:
                reports[request.path.rsplit("/", 1)[1]] = json.loads(request.body)
                env.hub.lock.notify_all()
            return Response(204, headers=CORS, content_type=None)

        def press(request):
            # The page names its window and the keys to press there.
            env.find_window(f"^Probe {request.body.decode()}$").key(request.path.rsplit("/", 1)[1])
            return Response(204, headers=CORS, content_type=None)

        env.route(REMOTE, "/remote.html", Response(200, "<title>remote</title><p>remote page"))
        for phase in PHASES:
            env.route(REMOTE, f"/report/{phase}", report)
        env.route(REMOTE, "/press/ctrl+shift+p", press)

        probe = env.start(PROBE, SCRIPT, ORIGIN, ORIGIN + "/remote.html", os.path.abspath(PNG))
        env.hub.wait(lambda: all(phase in reports for phase in PHASES), 120, "the pages' reports")
        for title in ("Probe main", "Probe other"):
            check(f"window {title!r} is still open", env.visible_windows(f"^{title}$"))
        probe.terminate()
        _, _, diagnostics = wait_exit(probe, 10)

    for phase in PHASES:
        failed = [result for result in reports[phase] if not result["ok"]]
        if PRINT_ANSWERS:
            for result in reports[phase]:
                print(f"{phase:12} {result['name']:50} {json.dumps(result.get('answer'))[:160]}")
        check(f"{phase}: {len(reports[phase])} calls answered as expected", not failed,
              "\n".join(f"  {r['name']}: {r['detail']} (answer {json.dumps(r.get('answer'))[:300]})"
                        for r in failed))
    check("a message with a wrong key leaves a diagnostic",
          "dropped an invoke message without the invoke key" in diagnostics, diagnostics[-2000:])
    check("no diagnostic names the wrong key", WRONG_KEY not in diagnostics)
    check.finish()


if __name__ == "__main__":
    main()
