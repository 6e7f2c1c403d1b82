# SPDX-License-Identifier: MIT
"""Waiting on what a test observes rather than for a fixed time."""

import os
import time

# Deadlines grow by this factor; every wait still ends as soon as its condition holds.
TIME_SCALE = float(os.environ.get("TAVORA_E2E_TIME_SCALE", "3"))


def eventually(predicate, timeout, interval=0.2):
    """predicate()'s value once it holds, or its last value after timeout seconds
    (scaled for a loaded machine)."""
    deadline = time.monotonic() + timeout * TIME_SCALE
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)
