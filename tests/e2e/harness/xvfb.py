# SPDX-License-Identifier: MIT
"""An X server for one test run, on a display number nobody else uses."""

import os
import select
import subprocess


def start_xvfb(timeout=60):
    """Starts Xvfb and returns it with its display name once it accepts clients:
    with -displayfd it writes the number it chose only when it is ready, so no
    client ever connects to a server still starting."""
    read_fd, write_fd = os.pipe()
    try:
        process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
    finally:
        os.close(write_fd)
    with os.fdopen(read_fd, "rb") as pipe:
        # The line comes at once or never (Xvfb ends and the pipe closes), unless it hangs.
        number = pipe.readline() if select.select([pipe], [], [], timeout)[0] else b""
    if not number.strip().isdigit():
        process.kill()
        process.wait()
        raise RuntimeError(f"Xvfb did not start (status {process.returncode})")
    return process, ":" + number.decode().strip()
