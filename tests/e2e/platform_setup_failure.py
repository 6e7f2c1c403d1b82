# SPDX-License-Identifier: MIT
"""A platform program whose set-up step fails after opening a window ends with
the setup diagnostic and a non-zero status, and its window goes with it; a
configured window that cannot be created stops it before the set-up step.

usage: platform_setup_failure.py PROBE
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from shellenv import Checks, ShellEnv, wait_exit  # noqa: E402

PROBE = sys.argv[1]
EXPECTED = ("Failed to setup app: error encountered during setup hook: "
            "the probe's set-up step failed on purpose\n")


def main():
    check = Checks()
    with ShellEnv(["probe.test"]) as env:
        status, out, err = wait_exit(env.start(PROBE, "failing-setup"), 60)
        check("the set-up step ran and built its window", out == "window built\n", out)
        check("one diagnostic line on stderr, exactly", err == EXPECTED, repr(err))
        check("the status is not 0", status != 0, status)
        check("no window of the program is left", not env.visible_windows("^Probe window$"))

        status, out, err = wait_exit(env.start(PROBE, "duplicate-preset"), 60)
        check("a configured window that cannot be created stops the start before the set-up step",
              status != 0 and out == "" and err ==
              "Failed to setup app: a window with the label `twin` already exists\n",
              f"{status} {out!r} {err!r}")
    check.finish()


if __name__ == "__main__":
    main()
