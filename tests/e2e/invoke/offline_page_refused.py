#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The connecting page shown in place of a remote page that could not be
reached holds no local grant: in the invoke probe, whose local pages may call
every command of the grant, "main" moves on to an https host that does not
resolve, and every call made from the page standing in for it is refused.

usage: offline_page_refused.py PROBE SCRIPT PNG
"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "harness"))
from shellenv import Checks, Response, ShellEnv  # noqa: E402

PROBE, SCRIPT, PNG = sys.argv[1:4]
REPORTS = "reports.example.test"
GONE = "gone.example.test"  # never resolves
CORS = {"Access-Control-Allow-Origin": "*"}


def main():
    check = Checks()
    reports = {}
    origins = {}
    with ShellEnv([REPORTS]) as env:
        def report(request):
            with env.hub.lock:
                reports[request.path.rsplit("/", 1)[1]] = json.loads(request.body)
                origins[request.path.rsplit("/", 1)[1]] = request.headers.get("origin")
                env.hub.lock.notify_all()
            return Response(204, headers=CORS, content_type=None)

        def press(request):
            env.find_window(f"^Probe {request.body.decode()}$").key(request.path.rsplit("/", 1)[1])
            return Response(204, headers=CORS, content_type=None)

        for phase in ("main-local", "other-local", "main-remote"):
            env.route(REPORTS, f"/report/{phase}", report)
        env.route(REPORTS, "/press/ctrl+shift+p", press)
        probe = env.start(PROBE, SCRIPT, "https://" + REPORTS, f"https://{GONE}/remote.html",
                          os.path.abspath(PNG))
        env.hub.wait(lambda: "main-remote" in reports, 120, "the report of the page standing in")
        probe.terminate()

    check("the page standing in has the unreachable URL's origin, not the app-local one",
          origins["main-remote"] == f"https://{GONE}" and origins["main-local"] == "app://localhost",
          origins)
    answers = reports["main-remote"]
    failed = [r for r in answers if not r["ok"]]
    check(f"all {len(answers)} calls from the page standing in for it are refused",
          answers and not failed,
          "\n".join(f"  {r['name']}: {r['detail']}" for r in failed))
    check.finish()


if __name__ == "__main__":
    main()
