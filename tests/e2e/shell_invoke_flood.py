# SPDX-License-Identifier: MIT
"""A frame of another origin floods the shipped shell's invoke handler with
messages that carry no key, then posts one huge string several times, while
nobody reads the shell's standard error. Navigation decisions and input
still go through, the diagnostics stay bounded, and the host's peak memory
stays within a generous bound (measured and printed).

usage: shell_invoke_flood.py SHELL HOME_DOMAIN
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from shellenv import Checks, Response, ShellEnv, harness_page, wait_exit  # noqa: E402

SHELL, HOME = sys.argv[1:3]
FRAMES = "frames.example.net"
MESSAGES = 60000
HUGE_CHARS = 128 * 1024 * 1024
HUGE_POSTS = 4
MIB = 1024 * 1024
# Far above what the huge posts cost when they are refused by length (the
# engine itself holds each one while it hands it over), far below what
# converting each of them would.
PEAK_GROWTH_BOUND = 1536 * MIB
FLOOD = """
const handler = window.webkit.messageHandlers.platformInvoke;
const keyless = JSON.stringify({cmd: "plugin:app|name", callback: 1, page: "0123456789abcdef"});
for (let i = 0; i < %d; i++) handler.postMessage(i %% 2 ? keyless : "not json " + i);
const huge = "x".repeat(%d);
for (let i = 0; i < %d; i++) handler.postMessage(huge);
return "flooded";
""" % (MESSAGES, HUGE_CHARS, HUGE_POSTS)


def peak_memory(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def main():
    check = Checks()
    with ShellEnv([HOME, FRAMES]) as env:
        env.route(HOME, "/", Response(200, harness_page("main", "<p>workbench</p>")))
        env.route(HOME, "/next", Response(200, harness_page("next", "<p>next</p>")))
        env.route(FRAMES, "/frame", Response(200, harness_page("frame", "<p>frame</p>")))
        shell = env.start(SHELL)  # its standard error is a pipe nobody reads until the end
        env.hub.wait_hello("main")
        window = env.find_window("^TavoraAI$")
        page = lambda code: env.hub.eval("main", code)  # noqa: E731
        page(f"""
            const frame = document.createElement('iframe');
            frame.src = 'https://{FRAMES}/frame';
            document.body.appendChild(frame);""")
        env.hub.wait_hello("frame")
        time.sleep(1)
        baseline = peak_memory(shell.pid)

        check("the frame posts its flood", env.hub.eval("frame", FLOOD, timeout=120) == "flooded")
        # Decided only once the host has worked through the messages before it.
        page(f"setTimeout(() => {{ location.href = 'http://{HOME}/refused'; }}, 10)")
        time.sleep(1)
        page("window.__events.length = 0")
        window.key("a")
        env.hub.wait(lambda: env.hub.eval("main", "return window.__events.length"), 60,
                     "the key press to reach the page")
        check("the window still takes input and a refused navigation stays refused",
              page("return location.href") == f"https://{HOME}/")
        hellos = env.hub.hello_count()
        # Late enough that the answer to this command leaves before the page does.
        page(f"setTimeout(() => {{ location.href = 'https://{HOME}/next'; }}, 500)")
        env.hub.wait_hello("next", after=hellos, timeout=60)
        check("an allowed navigation after the flood goes through", True)

        growth = peak_memory(shell.pid) - baseline
        print(f"host peak memory: {baseline / MIB:.0f} MiB before the flood, "
              f"+{growth / MIB:.0f} MiB during it ({HUGE_POSTS} x {HUGE_CHARS // MIB} Mi characters)",
              flush=True)
        check(f"the host's peak memory grows by less than {PEAK_GROWTH_BOUND // MIB} MiB",
              growth < PEAK_GROWTH_BOUND, f"{growth / MIB:.0f} MiB")

        window.close()
        status, _, err = wait_exit(shell, 60)
        check("the window closes with status 0", status == 0, f"{status} {err[-2000:]}")
        dropped = [line for line in err.splitlines() if "dropped" in line]
        check("dropped messages write a bounded number of lines", 0 < len(dropped) <= 20,
              f"{len(dropped)} lines")
    check.finish()


if __name__ == "__main__":
    main()
