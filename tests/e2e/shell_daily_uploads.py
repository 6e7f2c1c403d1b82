# SPDX-License-Identifier: MIT
"""Uploads as a daily user does them: a folder input opens a folder chooser
and the page gets every file of the folder (the engine's sandboxed web process
cannot read the folder, so the files come without their path inside it); a file
input with an accept attribute of extensions takes such a file; a name that
does not exist is refused with a message while the chooser stays. Prints the
files the page received.

usage: shell_daily_uploads.py SHELL HOME_DOMAIN
"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from shellenv import Checks, Response, ShellEnv, eventually, harness_page  # noqa: E402

SHELL, HOME = sys.argv[1:3]
MAIN_BODY = """
<input id=folder type=file webkitdirectory
       style="position:fixed;left:20px;top:20px;width:300px;height:60px">
<input id=typed type=file accept=".pdf,.docx,image/*"
       style="position:fixed;left:20px;top:120px;width:300px;height:60px">
<script>
window.received = {};
for (const input of document.querySelectorAll('input')) {
  input.onchange = () => {
    window.received[input.id] = Array.from(input.files).map(
        (file) => [file.webkitRelativePath || file.name, file.size]);
  };
}
</script>
"""


def main():
    check = Checks()
    with ShellEnv([HOME]) as env:
        home = env.path("home")
        project = os.path.join(home, "pick", "project")
        os.makedirs(os.path.join(project, "docs", "deep"))
        files = {"readme.txt": "read me", os.path.join("docs", "plan.pdf"): "%PDF plan",
                 os.path.join("docs", "deep", "notes.md"): "notes!"}
        for name, text in files.items():
            with open(os.path.join(project, name), "w") as file:
                file.write(text)
        env.route(HOME, "/", Response(200, harness_page("main", MAIN_BODY)))
        shell = env.start(SHELL)
        env.hub.wait_hello("main")
        window = env.find_window("^TavoraAI$")
        page = lambda code: env.hub.eval("main", code)  # noqa: E731

        def received(name):
            return page(f"return JSON.stringify(window.received[{json.dumps(name)}] || null)")

        def choose(title, path, done):
            """Types a path into the chooser titled `title` and presses Return
            until done() holds: while the chooser still reads the folder the
            path leads to, GTK lets a Return pass, as a user would see."""
            chooser = env.hub.wait(lambda: env.visible_windows(f"^{title}$"), 30,
                                   f"the chooser {title!r}")[0]
            env.x("xdotool", "windowfocus", "--sync", chooser)
            env.x("xdotool", "key", "ctrl+l")
            env.x("xdotool", "key", "ctrl+a")
            env.x("xdotool", "type", "--delay", "20", path)

            def pressed():
                if done():
                    return True
                if chooser in env.visible_windows(f"^{title}$"):
                    env.x("xdotool", "windowfocus", "--sync", chooser)
                    env.x("xdotool", "key", "Return")
                return done()
            eventually(pressed, 30, interval=1)
            return chooser

        # A folder input: the folder chooser, every file of the folder. GTK
        # opens a typed folder and chooses the first folder in it: its parent
        # holds only this one.
        window.click(100, 50)
        choose("Open Folder", os.path.dirname(project),
               lambda: received("folder") != "null")
        got = sorted(map(tuple, json.loads(received("folder"))))
        print(f"figure: files the page got from a folder input: {got}", flush=True)
        wanted = sorted((os.path.basename(name), len(text)) for name, text in files.items())
        check("a folder input gets every file of the chosen folder, nested ones too",
              got == wanted, (got, wanted))

        # A name that does not exist: refused, the chooser stays.
        window.click(100, 150)
        missing = lambda: env.visible_windows("^No Such File$")  # noqa: E731
        chooser = choose("Open File", os.path.join(home, "no-such-file.pdf"), missing)
        check("a name that does not exist is refused with a message", missing())
        check("... and the chooser stays", chooser in env.visible_windows("^Open File$"))
        for shown in missing():
            env.x("xdotool", "windowfocus", "--sync", shown)
            env.x("xdotool", "key", "Return")
        eventually(lambda: not missing(), 30)
        # The sentinel: an existing file through the same chooser.
        choose("Open File", os.path.join(project, "docs", "plan.pdf"),
               lambda: received("typed") != "null")
        got = json.loads(received("typed"))
        check("the page gets only the file that exists",
              got == [["plan.pdf", len(files[os.path.join("docs", "plan.pdf")])]], got)

        window.close()
        status = shell.wait(30)
        check("the window closes with status 0", status == 0, status)
    check.finish()


if __name__ == "__main__":
    main()
