#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Screenshots of the shell's own face in Chinese and English: the find bar,
the permission question, a link that failed, the page's own leave question
on close, the download line (one running, one done) and the question before
quitting while a download runs, against a local stand-in of the workbench
(private namespaces, as the end-to-end tests; needs root).

usage: scripts/screenshots.py SHELL HOME_DOMAIN OUT_FOLDER
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e",
                                "harness"))
from servers import EndlessDownload  # noqa: E402
from shellenv import Response, ShellEnv, attachment, harness_page, wait_exit  # noqa: E402
from waits import eventually  # noqa: E402

SHELL, HOME, OUT = sys.argv[1:4]
TITLES = {"zh_CN.UTF-8": "权限请求", "C.UTF-8": "Permission request"}
SAVE = {"zh_CN.UTF-8": "保存文件", "C.UTF-8": "Save File"}
QUIT = {"zh_CN.UTF-8": "有一个下载正在进行", "C.UTF-8": "A download is running"}
DOWNLOAD_PORT = 8445
BODY = """<p>apple pear apple plum apple</p>
<a id=report href="/report.pdf" style="position:fixed;left:20px;top:120px;font-size:30px">report</a>
<a id=big href="https://%(home)s:%(port)d/big.bin"
   style="position:fixed;left:20px;top:180px;font-size:30px">big</a>
<script>
window.addEventListener('beforeunload', (event) => {
  if (!window.unsaved) return;
  event.preventDefault();
  event.returnValue = '';
});
</script>"""


def locale(env, name):
    if name == "C.UTF-8":
        return {"LANG": name}
    folder = env.path("locales")
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8", os.path.join(folder, name)],
                   check=True, capture_output=True)
    return {"LANG": name, "LOCPATH": folder}


def main():
    os.makedirs(OUT, exist_ok=True)
    with ShellEnv([HOME]) as env:
        env.route(HOME, "/", Response(200, harness_page(
            "main", BODY % {"home": HOME, "port": DOWNLOAD_PORT})))
        env.route(HOME, "/report.pdf", attachment("%PDF-1.4\n", "report.pdf"))
        downloads = EndlessDownload(DOWNLOAD_PORT, env.path("server.crt"), env.path("server.key"))
        for name, tag in (("zh_CN.UTF-8", "zh_CN"), ("C.UTF-8", "en")):
            hellos = env.hub.hello_count()
            # A profile and a home each, so that nothing done before is remembered.
            data = env.path("data-" + tag)
            os.makedirs(data, exist_ok=True)
            home = env.path("home-" + tag)
            os.makedirs(home, exist_ok=True)
            shell = env.start(SHELL, LANGUAGE="", LC_ALL="", XDG_DATA_HOME=data, HOME=home,
                              **locale(env, name))
            env.hub.wait_hello("main", after=hellos)
            window = env.find_window("^TavoraAI$")
            window.key("ctrl+f")
            window.type("apple")
            window.key("Return")
            # A picture, not a check: the toolkit draws the count in its next
            # frames, which tell nothing to wait on.
            time.sleep(1)
            window.screenshot(os.path.join(OUT, f"find-bar-{tag}.png"))
            window.key("Escape")
            env.hub.eval("main", "Notification.requestPermission(); return 1")
            question = env.find_window("^" + TITLES[name] + "$")
            question.focus()
            time.sleep(1)  # past the question's arming, its buttons drawn as taking input
            question.screenshot(os.path.join(OUT, f"permission-question-{tag}.png"))
            env.answer_question("^" + TITLES[name] + "$", "Escape")
            env.hub.eval("main", f"setTimeout(() => {{ location.href = 'https://{HOME}:80/'; }}, 10);"
                         " return 1")
            full = env.hub.eval("main", "return innerHeight")
            eventually(lambda: env.hub.eval("main", "return innerHeight") < full, 30)
            window.screenshot(os.path.join(OUT, f"failed-link-{tag}.png"))

            # The page's own question when the window closes on unsaved work;
            # a click first, as the engine asks only a page the user has used.
            window.click(300, 400)
            env.hub.eval("main", "window.unsaved = true; return 1")
            window.close()
            time.sleep(2)  # a picture: the engine draws its question inside the page
            window.screenshot(os.path.join(OUT, f"leave-guard-{tag}.png"))
            window.key("Escape")  # stay on the page
            env.hub.eval("main", "window.unsaved = false; return 1", timeout=30)

            def save(link):
                # Enter on the focused link: a user's gesture, wherever the link is drawn.
                env.hub.eval("main", f"document.getElementById('{link}').focus(); return 1")
                window.key("Return")
                dialog = env.find_window("^" + SAVE[name] + "$")
                dialog.focus()
                dialog.key("Return")
                eventually(lambda: not env.visible_windows("^" + SAVE[name] + "$"), 30)

            save("report")
            sent = downloads.sent
            save("big")
            eventually(lambda: downloads.sent > sent + 65536, 30)
            time.sleep(1)  # a picture: the line's progress is drawn in the next frames
            window.screenshot(os.path.join(OUT, f"downloads-{tag}.png"))
            window.close()
            question = env.find_window("^" + QUIT[name] + "$")
            question.focus()
            time.sleep(1)  # past the question's arming
            question.screenshot(os.path.join(OUT, f"quit-question-{tag}.png"))
            shell.terminate()
            wait_exit(shell, 30)
    print("screenshots in", OUT)


if __name__ == "__main__":
    main()
