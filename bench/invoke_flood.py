#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What an invoke flood from a frame of another origin costs the shipped
shell, under the end-to-end harness (root, Xvfb, local servers): the host's
peak memory growth while tens of thousands of keyless posts and a few huge
strings arrive, then the host's CPU time and peak memory over posts of valid
JSON just under the size limit (which a host must not parse without the key:
one that did spent close to a second of CPU on each), and how long a close
request takes during such a flood. Prints figures; asserts nothing.

usage: invoke_flood.py SHELL HOME_DOMAIN
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e",
                                "harness"))
from floods import (FLOOD, FRAMES, HUGE_CHARS, HUGE_POSTS, MIB, NEAR_LIMIT_FLOOD,  # noqa: E402
                    NEAR_LIMIT_POSTS, ROUND_TRIP, add_frame)
from shellenv import Response, ShellEnv, harness_page, wait_exit  # noqa: E402

SHELL, HOME = sys.argv[1:3]
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def peak_memory(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def reset_peak_memory(pid):
    """Makes VmHWM start again from the current resident size."""
    with open(f"/proc/{pid}/clear_refs", "w") as clear:
        clear.write("5")


def cpu_seconds(pid):
    """User and system CPU time of the process itself (not of its web processes)."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def settle(pid, timeout=120):
    """Waits until the process has been idle (under 5% of a core) for a second."""
    deadline = time.monotonic() + timeout
    last = cpu_seconds(pid)
    while time.monotonic() < deadline:
        time.sleep(1)  # the span idleness is measured over
        now = cpu_seconds(pid)
        if now - last < 0.05:
            return
        last = now


def measure(env, shell):
    env.hub.wait_hello("main")
    window = env.find_window("^TavoraAI$")
    add_frame(env, "main", 0)
    settle(shell.pid)  # the frame's load is not the flood's
    baseline = peak_memory(shell.pid)
    env.hub.eval("frame", FLOOD, timeout=120)
    env.hub.eval("main", ROUND_TRIP, timeout=120)
    growth = peak_memory(shell.pid) - baseline
    print(f"host peak memory: {baseline / MIB:.0f} MiB before the flood, "
          f"+{growth / MIB:.0f} MiB during it ({HUGE_POSTS} x {HUGE_CHARS // MIB} Mi characters)",
          flush=True)

    settle(shell.pid)
    reset_peak_memory(shell.pid)
    cpu_before, peak_before = cpu_seconds(shell.pid), peak_memory(shell.pid)
    started = time.monotonic()
    length = env.hub.eval("frame", NEAR_LIMIT_FLOOD, timeout=120)
    answer = env.hub.eval("main", ROUND_TRIP, timeout=300)
    settle(shell.pid)
    worked = time.monotonic() - started
    cpu, peak_after = cpu_seconds(shell.pid) - cpu_before, peak_memory(shell.pid)
    print(f"near-limit flood ({NEAR_LIMIT_POSTS} posts of {length / MIB:.1f} MiB): host CPU "
          f"{cpu:.2f} s ({cpu / NEAR_LIMIT_POSTS * 1000:.0f} ms a post), peak memory "
          f"{peak_before / MIB:.0f} -> {peak_after / MIB:.0f} MiB, the page's next call "
          f"answered ({answer}) and the host idle after {worked:.1f} s", flush=True)

    env.hub.eval("frame", NEAR_LIMIT_FLOOD, timeout=120)
    asked = time.monotonic()
    window.close()
    try:
        shell.wait(120)
        print(f"close request during a near-limit flood obeyed after "
              f"{time.monotonic() - asked:.2f} s", flush=True)
    except subprocess.TimeoutExpired:
        print("close request during a near-limit flood not obeyed within 120 s", flush=True)


def main():
    with ShellEnv([HOME, FRAMES]) as env:
        env.route(HOME, "/", Response(200, harness_page("main", "<p>workbench</p>")))
        env.route(FRAMES, "/frame", Response(200, harness_page("frame", "<p>frame</p>")))
        shell = env.start(SHELL)
        try:
            measure(env, shell)
        finally:
            if shell.poll() is None:
                shell.kill()
            wait_exit(shell, 30)


if __name__ == "__main__":
    main()
