# SPDX-License-Identifier: MIT
"""Downloads as a daily user sees them: one click that starts three downloads
asks three times, in turn, starting in ~/Downloads; a running download shows
its progress inside the window (the caption stays the product's), and once
done its notice opens the file with the desktop's handler; a download into a
read-only folder, onto a full disk or cut by the server ends in a notice that
says why. Prints the figures.

usage: shell_daily_downloads.py SHELL HOME_DOMAIN
"""

import os
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from servers import ConnectionServer  # noqa: E402
from shellenv import (Checks, Failure, Response, ShellEnv, StderrLog, attachment, eventually,  # noqa: E402
                      harness_page)

SHELL, HOME = sys.argv[1:3]
SLOW_PORT = 8443
BIG = 4_000_000
# One click, three downloads of the top document's own; spaced, since a
# navigation that has not become a download yet gives way to the next.
MAIN_BODY = """
<button id=three style="position:fixed;left:20px;top:20px;width:300px;height:60px"
        onclick="for (let i = 1; i <= 3; ++i) setTimeout(() => {
                   const a = document.createElement('a');
                   a.href = '/file' + i; a.download = 'file' + i + '.txt';
                   document.body.appendChild(a); a.click(); }, 400 * i)">three</button>
<a id=slow href="https://%(home)s:%(port)d/big.txt"
   style="position:fixed;left:20px;top:100px;font-size:30px">slow</a>
<a id=cut href="https://%(home)s:%(port)d/cut.txt"
   style="position:fixed;left:20px;top:160px;font-size:30px">cut</a>
<a id=plain href="/plain.txt" style="position:fixed;left:20px;top:220px;font-size:30px">plain</a>
""" % {"home": HOME, "port": SLOW_PORT}


class SlowDownloads(ConnectionServer):
    """An attachment of BIG bytes sent in two halves: the second only once
    release is set; /cut.txt ends the connection after the first half."""

    def __init__(self, port, certificate, key):
        self.context = __import__("ssl").SSLContext(__import__("ssl").PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(certificate, key)
        self.half_sent = {"/big.txt": threading.Event(), "/cut.txt": threading.Event()}
        self.release = threading.Event()
        super().__init__(port)

    def handle(self, connection):
        stream = self.context.wrap_socket(connection, server_side=True)
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = stream.recv(4096)
            if not chunk:
                return
            request += chunk
        path = request.split(b" ")[1].decode()
        if path not in self.half_sent:
            stream.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            return
        name = path[1:]
        stream.sendall((f"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                        f"Content-Disposition: attachment; filename=\"{name}\"\r\n"
                        f"Content-Length: {BIG}\r\nConnection: close\r\n\r\n").encode())
        stream.sendall(b"a" * (BIG // 2))
        self.half_sent[path].set()
        if path == "/cut.txt":
            stream.close()
            return
        self.release.wait(120)
        stream.sendall(b"b" * (BIG - BIG // 2))


def desktop_witness(env):
    """The desktop's default handler for text files and folders: a program that
    writes down what it was asked to open."""
    opened = env.path("opened.txt")
    script = env.path("witness.sh")
    with open(script, "w") as file:
        file.write(f'#!/bin/sh\necho "$1" >> {opened}\n')
    os.chmod(script, 0o755)
    applications = os.path.join(env.data_home, "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "witness.desktop"), "w") as file:
        file.write(f"[Desktop Entry]\nType=Application\nName=Witness\nExec={script} %u\n"
                   "MimeType=text/plain;inode/directory;\n")
    config = os.path.join(env.path("home"), ".config")
    os.makedirs(config, exist_ok=True)
    for folder in (config, applications):
        with open(os.path.join(folder, "mimeapps.list"), "w") as file:
            file.write("[Default Applications]\ntext/plain=witness.desktop\n"
                       "inode/directory=witness.desktop\n")

    def read():
        try:
            with open(opened) as file:
                return file.read().split()
        except OSError:
            return []
    return read


def main():
    check = Checks()
    with ShellEnv([HOME]) as env:
        home = env.path("home")
        downloads = os.path.join(home, "Downloads")
        os.makedirs(downloads)
        opened = desktop_witness(env)
        env.route(HOME, "/", Response(200, harness_page("main", MAIN_BODY)))
        for i in range(1, 4):
            env.route(HOME, f"/file{i}", attachment(f"file {i}", f"file{i}.txt"))
        env.route(HOME, "/plain.txt", attachment("x" * 1_000_000, "plain.txt"))
        slow = SlowDownloads(SLOW_PORT, env.path("server.crt"), env.path("server.key"))
        shell = env.start(SHELL)
        err_log = StderrLog(shell)
        env.hub.wait_hello("main")
        window = env.find_window("^TavoraAI$")
        page = lambda code: env.hub.eval("main", code)  # noqa: E731
        _, _, _, window_height = window.geometry()
        full_height = page("return innerHeight")

        def dialogs():
            return env.visible_windows("^Save File$")

        def save_as(path=None):
            """Answers the open save dialog: Return, or a path typed first."""
            dialog = env.hub.wait(dialogs, 30, "a save dialog")[0]
            env.x("xdotool", "windowfocus", "--sync", dialog)
            if path:
                env.x("xdotool", "key", "ctrl+a")
                env.x("xdotool", "type", "--delay", "20", path)
            env.x("xdotool", "key", "Return")
            env.hub.wait(lambda: dialog not in dialogs(), 30, "the save dialog to close")

        # 1. One click, three downloads: three dialogs in turn, none dropped.
        seen, most_at_once = set(), 0
        window.click(100, 50)
        for _ in range(3):
            shown = env.hub.wait(dialogs, 30, "the next save dialog")
            most_at_once = max(most_at_once, len(shown))
            seen.update(shown)
            save_as()
        wanted = {f"file{i}.txt": f"file {i}" for i in range(1, 4)}

        def saved():
            return {name: open(os.path.join(downloads, name)).read()
                    for name in os.listdir(downloads) if name in wanted}
        eventually(lambda: saved() == wanted, 30)
        print(f"figure: save dialogs for one click that starts three downloads: {len(seen)}, "
              f"files saved: {len(saved())}", flush=True)
        check("one click that starts three downloads asks three times, one dialog at a time",
              len(seen) == 3 and most_at_once == 1, (sorted(seen), most_at_once))
        check("... and all three land in ~/Downloads, where the dialog starts", saved() == wanted,
              sorted(os.listdir(downloads)))

        # 2. A running download shows its progress in the window; done, it opens.
        rows = page("return innerHeight")
        check("each finished download leaves a notice inside the window",
              rows < full_height, (rows, full_height))
        window.click(40, 115)
        save_as()
        eventually(lambda: slow.half_sent["/big.txt"].is_set(), 30)
        running = eventually(lambda: page("return innerHeight") < rows and page("return innerHeight"), 30)
        row = rows - running if running else 0
        check("a running download shows a line in the window", row > 0, (rows, running))
        check("... and the caption stays the product's", "TavoraAI" in window.title(),
              window.title())
        big = os.path.join(downloads, "big.txt")
        check("... while it is not yet complete",
              not os.path.exists(big) or os.path.getsize(big) < BIG)
        slow.release.set()
        eventually(lambda: os.path.exists(big) and os.path.getsize(big) == BIG, 60)
        check("the slow download completes", os.path.getsize(big) == BIG)
        # The newest row is the lowest; its first button opens the file.
        def open_clicked():
            window.click(20, window_height - row // 2)
            return eventually(lambda: opened(), 5)
        eventually(open_clicked, 30)
        print(f"figure: opened by the done notice: {opened()}", flush=True)
        check("the done notice's Open hands the file to the desktop's handler",
              big in opened() or "file://" + big in opened(), opened())

        # 3. Failures say why: a read-only folder, a full disk, a cut connection.
        read_only = env.path("read-only")
        full = env.path("full")
        os.makedirs(read_only)
        os.makedirs(full)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", full], check=True)
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", read_only], check=True)
        subprocess.run(["mount", "-o", "remount,ro", read_only], check=True)
        for where, reason in ((read_only, "folder not writable"), (full, "disk full")):
            window.click(40, 235)
            save_as(os.path.join(where, "plain.txt"))
            line = f"platform: a download failed ({reason})"
            eventually(lambda: line in err_log.text(), 30)
            check(f"a download into a {os.path.basename(where)} folder fails saying: {reason}",
                  line in err_log.text(), err_log.text()[-2000:])
        window.click(40, 175)
        save_as()
        line = "platform: a download failed (connection lost)"
        eventually(lambda: line in err_log.text(), 30)
        check("a download the server cuts fails saying the connection was lost",
              line in err_log.text(),
              [text for text in err_log.lines if "download failed" in text])
        check("... and leaves no part of a file behind",
              not os.path.exists(os.path.join(downloads, "cut.txt")), sorted(os.listdir(downloads)))

        # 4. A file the user chose to replace is replaced, never lost.
        kept = os.path.join(downloads, "plain.txt")
        with open(kept, "w") as file:
            file.write("the user's old file")

        def untitled():
            """The shell's visible windows without a title: the chooser's questions."""
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(shell.pid)],
                                   env=dict(os.environ, DISPLAY=env.display),
                                   capture_output=True, text=True).stdout.split()
            return {i for i in found if not env.x("xdotool", "getwindowname", i).strip()}

        window.click(40, 235)
        dialog = env.hub.wait(dialogs, 30, "a save dialog")[0]
        before = untitled()
        env.x("xdotool", "windowfocus", "--sync", dialog)
        env.x("xdotool", "key", "Return")  # the suggested name, which exists
        asked = eventually(lambda: untitled() - before, 10)
        check("the chooser asks before replacing a file", asked, asked)
        env.x("xdotool", "key", "Return")  # Replace
        env.hub.wait(lambda: dialog not in dialogs(), 30, "the save dialog to close")
        replaced = eventually(lambda: os.path.exists(kept) and os.path.getsize(kept) == 1_000_000, 30)
        check("a file the user chose to replace holds the download",
              replaced and "File exists" not in err_log.text(),
              (os.path.exists(kept) and os.path.getsize(kept),
               [text for text in err_log.lines if "download failed" in text]))
        window.screenshot(env.path("downloads.png"))
        slow.close()
        window.close()
        try:
            shell.wait(30)
        except subprocess.TimeoutExpired:
            shell.kill()
            raise Failure("the shell did not end after its window closed")
        check("the window closes with status 0", shell.returncode == 0, shell.returncode)
    check.finish()


if __name__ == "__main__":
    main()
