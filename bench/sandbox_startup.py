#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Start-up cost of the web process sandbox: the shipped shell is started
repeatedly under the end-to-end harness (root, Xvfb, local servers), with the
engine's sandbox as shipped and with it switched off through WebKit's own
debugging variable, and the time from spawn to the first page request and to
the page's first script is printed for each (median of the runs).

usage: sandbox_startup.py SHELL HOME_DOMAIN [RUNS]
"""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e",
                                "harness"))
from shellenv import Response, ShellEnv, harness_page  # noqa: E402

SHELL, HOME = sys.argv[1:3]
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
MODES = {"sandboxed (shipped)": {}, "unsandboxed": {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"}}


def main():
    with ShellEnv([HOME]) as env:
        env.route(HOME, "/", Response(200, harness_page("main", "<p>workbench</p>")))
        timings = {mode: ([], []) for mode in MODES}
        for run in range(RUNS):
            for mode, extra in MODES.items():  # interleaved, so load drifts hit both
                requests, hellos = len(env.hub.requests_to(HOME, "/")), env.hub.hello_count()
                started = time.monotonic()
                shell = env.start(SHELL, **extra)
                env.hub.wait_request(HOME, "/", after=requests, process=shell)
                requested = time.monotonic()
                env.hub.wait_hello("main", after=hellos)
                scripted = time.monotonic()
                shell.terminate()
                shell.wait(30)
                timings[mode][0].append(requested - started)
                timings[mode][1].append(scripted - started)
        for mode, (requested, scripted) in timings.items():
            print(f"{mode:22} first request {statistics.median(requested) * 1000:7.0f} ms   "
                  f"page script {statistics.median(scripted) * 1000:7.0f} ms   ({RUNS} runs)")


if __name__ == "__main__":
    main()
