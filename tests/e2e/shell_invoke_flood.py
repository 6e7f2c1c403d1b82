# SPDX-License-Identifier: MIT
"""A frame of another origin floods the shipped shell's invoke handler.

First run, while nobody reads the shell's standard error until the end: the
frame posts tens of thousands of messages without the key, then one huge
string several times; navigation decisions and input still go through and
the diagnostics stay bounded. Then a frame posts valid JSON text just under
the size limit, again and again: the page's next call is answered, and a
close request during such a flood is obeyed. What the floods cost the host
(CPU time, peak memory) is measured by bench/invoke_flood.py.

Second run: the shell's standard error is a pipe that is full and that nobody
reads, and a frame provokes diagnostics without end. The window still takes
input and obeys a close request, and once the pipe has room again the lines
that did not fit are reported as a count.

Each run has an environment (and display) of its own.

usage: shell_invoke_flood.py SHELL HOME_DOMAIN flood|full-stderr
"""

import fcntl
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from floods import (FLOOD, FRAMES, MAX_INVOKE_MESSAGE_BYTES, NEAR_LIMIT_FLOOD, ROUND_TRIP,  # noqa: E402
                    add_frame)
from shellenv import Checks, Failure, Response, ShellEnv, eventually, harness_page, wait_exit  # noqa: E402

SHELL, HOME, RUN = sys.argv[1:4]

# Posts that each make the host write a diagnostic line.
DIAGNOSTICS_FLOOD = """
const handler = window.webkit.messageHandlers.platformInvoke;
for (let i = 0; i < %d; i++) handler.postMessage("no key " + i);
return "flooded";
"""


def takes_input(env, window, channel):
    """Whether a key press still reaches the page, so the main loop is running."""
    env.hub.eval(channel, "window.__events.length = 0")
    window.key("a")
    try:
        env.hub.wait(lambda: env.hub.eval(channel, "return window.__events.length"), 15,
                     "the key press to reach the page")
        return True
    except Failure:
        return False


def close_and_wait(shell, window, timeout):
    """Asks the window to close; seconds until the process ended, or None."""
    asked = time.monotonic()
    window.close()
    try:
        shell.wait(timeout)
    except subprocess.TimeoutExpired:
        return None
    return time.monotonic() - asked


def flood_run(env, check):
    shell = env.start(SHELL)  # its standard error is a pipe nobody reads until the end
    try:
        flood(env, check, shell)
    finally:
        if shell.poll() is None:
            shell.kill()
            shell.wait()


def flood(env, check, shell):
    env.hub.wait_hello("main")
    window = env.find_window("^TavoraAI$")
    page = lambda code: env.hub.eval("main", code)  # noqa: E731
    add_frame(env, "main", 0)

    check("the frame posts its flood", env.hub.eval("frame", FLOOD, timeout=120) == "flooded")
    # Decided only once the host has worked through the messages before it, as
    # is a call the page makes after it: once that is answered the refusal is done.
    env.hub.eval("main", f"""
        await new Promise(resolve => setTimeout(() => {{
            location.href = 'http://{HOME}/refused';
            setTimeout(resolve, 50); }}, 10));
        {ROUND_TRIP}""", timeout=120)
    check("the window still takes input", takes_input(env, window, "main"))
    stayed = page("return location.href")
    hellos = env.hub.hello_count()
    # Late enough that the answer to this command leaves before the page does.
    page(f"setTimeout(() => {{ location.href = 'https://{HOME}/next'; }}, 500)")
    href = env.hub.wait_hello("next", after=hellos, timeout=60)
    # The sentinel: the allowed navigation's request left after any of the refused one's.
    refused = env.hub.requests_to(HOME, "/refused")
    check("a refused navigation stays refused", stayed == f"https://{HOME}/" and not refused,
          (stayed, refused))
    check("an allowed navigation after the flood goes through", href == f"https://{HOME}/next")

    add_frame(env, "next", env.hub.hello_count())
    length = env.hub.eval("frame", NEAR_LIMIT_FLOOD, timeout=120)
    check("the frame posts JSON text just under the limit",
          MAX_INVOKE_MESSAGE_BYTES - 100 < length <= MAX_INVOKE_MESSAGE_BYTES, length)
    answer = env.hub.eval("next", ROUND_TRIP, timeout=300)
    check("after posts without the key the page's next call is answered",
          answer == "Command plugin:app|name not allowed by ACL", answer)

    # The same flood, and a close request right after it.
    env.hub.eval("frame", NEAR_LIMIT_FLOOD, timeout=120)
    took = close_and_wait(shell, window, 120)
    print(f"close request during a near-limit flood obeyed after "
          f"{'never' if took is None else f'{took:.2f} s'}", flush=True)
    check("the window closes during the flood", took is not None)

    status, _, err = wait_exit(shell, 60)
    check("the shell ends with status 0", status == 0, f"{status} {err[-2000:]}")
    dropped = [line for line in err.splitlines() if "dropped" in line or "repeated" in line]
    check("dropped messages write a bounded number of lines", 0 < len(dropped) <= 40,
          f"{len(dropped)} lines")


def fill(write_end):
    """Fills the pipe; its description is left blocking, as the shell gets it."""
    flags = fcntl.fcntl(write_end, fcntl.F_GETFL)
    fcntl.fcntl(write_end, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    try:
        while True:
            os.write(write_end, b"." * 4096)
    except BlockingIOError:
        pass
    finally:
        fcntl.fcntl(write_end, fcntl.F_SETFL, flags)


def drain(read_end):
    flags = fcntl.fcntl(read_end, fcntl.F_GETFL)
    fcntl.fcntl(read_end, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    data = b""
    try:
        while True:
            chunk = os.read(read_end, 65536)
            if not chunk:
                break
            data += chunk
    except BlockingIOError:
        pass
    finally:
        fcntl.fcntl(read_end, fcntl.F_SETFL, flags)
    return data


def full_stderr_run(env, check):
    read_end, write_end = os.pipe()
    try:
        shell = subprocess.Popen([SHELL], env=env.program_env(), stdout=subprocess.DEVNULL,
                                 stderr=write_end)
        env.processes.append(shell)  # ended by the environment if it is still running
        hellos = env.hub.hello_count()
        env.hub.wait_hello("main", after=hellos)
        window = env.find_window("^TavoraAI$")
        add_frame(env, "main", env.hub.hello_count())
        fill(write_end)
        check("the frame provokes diagnostics without end",
              env.hub.eval("frame", DIAGNOSTICS_FLOOD % 20000, timeout=120) == "flooded")
        check("with its standard error full, the window still takes input",
              takes_input(env, window, "main"))

        # Room again: what did not fit is reported as a count before the next line.
        # A line the stream already holds comes back as a count of repeats, at
        # most REPEAT_INTERVAL (30 s) later, so the frame keeps posting.
        drain(read_end)
        text = [b""]

        def reported():
            env.hub.eval("frame", DIAGNOSTICS_FLOOD % 1)
            text[0] += drain(read_end)
            return b"diagnostic lines lost" in text[0] or b"repeated" in text[0]

        # Paced: a post every half second, each a chance for the count to go out.
        eventually(reported, 45, interval=0.5)
        lines = text[0].decode(errors="replace").splitlines()
        print("after the pipe had room again:\n  " + "\n  ".join(lines[:10]), flush=True)
        check("lines that did not fit are counted and reported",
              any("diagnostic lines lost" in line or "repeated" in line for line in lines))

        fill(write_end)
        env.hub.eval("frame", DIAGNOSTICS_FLOOD % 20000, timeout=120)
        took = close_and_wait(shell, window, 30)
        print(f"close with a full standard error obeyed after "
              f"{'never' if took is None else f'{took:.2f} s'}", flush=True)
        check("with its standard error full, the window obeys a close request", took is not None)
        check("the shell ends with status 0", shell.returncode == 0, shell.returncode)
    finally:
        os.close(read_end)
        os.close(write_end)


def main():
    run = {"flood": flood_run, "full-stderr": full_stderr_run}[RUN]
    check = Checks()
    with ShellEnv([HOME, FRAMES]) as env:
        env.route(HOME, "/", Response(200, harness_page("main", "<p>workbench</p>")))
        env.route(HOME, "/next", Response(200, harness_page("next", "<p>next</p>")))
        env.route(FRAMES, "/frame", Response(200, harness_page("frame", "<p>frame</p>")))
        try:
            run(env, check)
        except Failure as failure:
            check(f"the {RUN} run finishes", False, failure)
    check.finish()


if __name__ == "__main__":
    main()
