# SPDX-License-Identifier: MIT
"""Pasting as a daily user does it, with real keys: an image copied in another
program (the clipboard holds only image/png) reaches the page's paste event as
one file of its exact bytes, with Ctrl+V and Shift+Insert; where the page leaves
the paste alone, an editable element shows the image; text still pastes as text;
and the clipboard stays as the other program left it. Prints what the page got.

usage: shell_daily_paste.py SHELL HOME_DOMAIN
"""

import hashlib
import json
import os
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from shellenv import Checks, Response, ShellEnv, eventually, harness_page  # noqa: E402

SHELL, HOME = sys.argv[1:3]
MAIN_BODY = """
<input id=field style="position:fixed;left:20px;top:20px;width:300px;height:30px">
<div id=board tabindex=0 style="position:fixed;left:20px;top:80px;width:300px;height:100px">
  board</div>
<div id=editor contenteditable style="position:fixed;left:20px;top:220px;width:300px;height:100px">
  </div>
<script>
// What each paste carried; the board takes its paste, the editor leaves it alone.
window.pastes = [];
document.addEventListener('paste', (event) => {
  const data = event.clipboardData;
  const record = {target: event.target.id, types: Array.from(data.types),
                  items: Array.from(data.items, (item) => [item.kind, item.type]),
                  text: data.getData('text/plain'), files: null};
  window.pastes.push(record);
  if (event.target.id === 'board') event.preventDefault();
  Promise.all(Array.from(data.files, async (file) => {
    const digest = await crypto.subtle.digest('SHA-256', await file.arrayBuffer());
    const hex = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0'));
    return [file.name, file.type, file.size, hex.join('')];
  })).then((files) => { record.files = files; });
});
</script>
"""


def png(width, height):
    """A gradient PNG: a few kilobytes whose every byte the page must get."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    rows = b"".join(b"\0" + b"".join(bytes((x * 4 % 256, y * 5 % 256, (x * y) % 256))
                                     for x in range(width)) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))


def main():
    check = Checks()
    with ShellEnv([HOME]) as env:
        image = png(97, 61)
        image_path = env.path("copied.png")
        with open(image_path, "wb") as file:
            file.write(image)
        wanted = ["image.png", "image/png", len(image), hashlib.sha256(image).hexdigest()]
        x_env = dict(os.environ, DISPLAY=env.display)

        def copy_image():
            # xclip serves the clipboard until another program owns it.
            subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-i",
                            image_path],
                           env=x_env, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

        def clipboard(target):
            read = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", target],
                                  env=x_env, capture_output=True, timeout=10)
            return read.stdout if read.returncode == 0 else b""

        env.route(HOME, "/", Response(200, harness_page("main", MAIN_BODY)))
        shell = env.start(SHELL)
        env.hub.wait_hello("main")
        window = env.find_window("^TavoraAI$")
        page = lambda code: env.hub.eval("main", code)  # noqa: E731

        def pastes():
            return json.loads(page("return JSON.stringify(window.pastes)"))

        def settled(count):
            """The pastes once `count` have arrived with their files read."""
            got = []

            def arrived():
                got[:] = pastes()
                return len(got) >= count and all(p["files"] is not None for p in got)
            eventually(arrived, 30)
            return got

        copy_image()
        targets = clipboard("TARGETS")

        # Ctrl+V on an element that takes the paste.
        page("document.getElementById('board').focus()")
        window.key("ctrl+v")
        got = settled(1)
        print(f"figure: the page's paste of an image: {got}", flush=True)
        check("the page's paste event carries the image as one PNG file of its exact bytes",
              got[0]["files"] == [wanted] and got[0]["items"] == [["file", "image/png"]],
              got[0])
        check("... and names it as a file, nothing else", got[0]["types"] == ["Files"], got[0])

        # Shift+Insert into an editable element whose page leaves the paste alone.
        page("document.getElementById('editor').focus()")
        window.key("shift+Insert")
        got = settled(2)
        check("Shift+Insert pastes the image too", got[1]["target"] == "editor" and
              got[1]["files"] == [wanted], got[1])
        shown = eventually(lambda: page(
            "const img = document.querySelector('#editor img');"
            "return img && img.complete ? [img.naturalWidth, img.naturalHeight] : null"), 30)
        check("the editable element shows the image the page left alone", shown == [97, 61], shown)

        check("the clipboard still offers what the other program put there",
              clipboard("TARGETS") == targets and clipboard("image/png") == image,
              (targets, clipboard("TARGETS")))

        # Text, into a field: the engine's own paste, as before. It is also the
        # sentinel: each image paste reached the page once, never twice.
        env.clipboard("pasted from elsewhere")
        page("const field = document.getElementById('field'); field.value = ''; field.focus();")
        window.key("ctrl+v")
        value = eventually(lambda: page("return document.getElementById('field').value") or None,
                           30)
        check("text pastes into a field as text", value == "pasted from elsewhere", value)
        got = settled(3)
        # (The engine lists no type for text offered only as UTF8_STRING, as
        # xclip offers it, yet reads it: as before.)
        check("... with the text and no file",
              got[2]["text"] == "pasted from elsewhere" and got[2]["files"] == [] and
              "Files" not in got[2]["types"], got[2])
        check("each paste reached the page once", len(got) == 3, got)

        window.close()
        status = shell.wait(30)
        check("the window closes with status 0", status == 0, status)
    check.finish()


if __name__ == "__main__":
    main()
