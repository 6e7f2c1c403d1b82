# SPDX-License-Identifier: MIT
"""What every end-to-end script shares, whatever it runs: named checks that
report every failing behaviour of a run, and commands that must succeed."""

import subprocess
import sys


class Checks:
    """Collects named results so that one run reports every failing behaviour."""

    def __init__(self):
        self.failed = []
        self.passed = 0

    def __call__(self, name, condition, detail=""):
        if condition:
            self.passed += 1
            print(f"ok   {name}", flush=True)
        else:
            self.failed.append(name)
            print(f"FAIL {name} {detail}", flush=True)

    def finish(self):
        print(f"checks: {self.passed} ok, {len(self.failed)} failing", flush=True)
        sys.exit(1 if self.failed else 0)


def sh(*command, check=True, **kwargs):
    """Runs a command with its output captured; with check, a failure ends the
    script with the command's output."""
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if check and result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result
