# SPDX-License-Identifier: MIT
"""What a frame of another origin posts on the invoke channel to flood the
shell, for the flood tests and the flood benchmark alike."""

MIB = 1024 * 1024
MAX_INVOKE_MESSAGE_BYTES = 8 * MIB
FRAMES = "frames.example.net"

MESSAGES = 60000
HUGE_CHARS = 128 * 1024 * 1024
HUGE_POSTS = 4
# Tens of thousands of posts without the key, then huge strings.
FLOOD = """
const handler = window.webkit.messageHandlers.platformInvoke;
const keyless = JSON.stringify({cmd: "plugin:app|name", callback: 1, page: "0123456789abcdef"});
for (let i = 0; i < %d; i++) handler.postMessage(i %% 2 ? keyless : "not json " + i);
const huge = "x".repeat(%d);
for (let i = 0; i < %d; i++) handler.postMessage(huge);
return "flooded";
""" % (MESSAGES, HUGE_CHARS, HUGE_POSTS)

NEAR_LIMIT_POSTS = 60
# Valid JSON text just under the limit, an array of millions of numbers:
# without the key in front it must never be parsed.
NEAR_LIMIT_FLOOD = """
const handler = window.webkit.messageHandlers.platformInvoke;
const near = "[" + "0,".repeat(%d / 2) + "0]";
for (let i = 0; i < %d; i++) handler.postMessage(near);
return near.length;
""" % (MAX_INVOKE_MESSAGE_BYTES - 100, NEAR_LIMIT_POSTS)

# A call of the top-level page: answered (here refused by the permission
# table) once the host has worked through what was posted before it.
ROUND_TRIP = """
try {
  await window[Symbol.for("platform.ipc")].invoke("plugin:app|name", {});
  return "answered";
} catch (error) {
  return String(error.message);
}
"""


def add_frame(env, channel, after):
    """Puts a frame of FRAMES into the page of `channel` and waits for it."""
    env.hub.eval(channel, f"""
        const frame = document.createElement('iframe');
        frame.src = 'https://{FRAMES}/frame';
        document.body.appendChild(frame);""")
    env.hub.wait_hello("frame", after=after)
