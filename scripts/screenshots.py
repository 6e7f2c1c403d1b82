#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Screenshots of the shell's own face in Chinese and English: the find bar,
the permission question and a link that failed, against a local stand-in of
the workbench (private namespaces, as the end-to-end tests; needs root).

usage: scripts/screenshots.py SHELL HOME_DOMAIN OUT_FOLDER
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e",
                                "harness"))
from shellenv import Response, ShellEnv, harness_page, wait_exit  # noqa: E402
from waits import eventually  # noqa: E402

SHELL, HOME, OUT = sys.argv[1:4]
TITLES = {"zh_CN.UTF-8": "权限请求", "C.UTF-8": "Permission request"}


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
        env.route(HOME, "/", Response(200, harness_page("main", "<p>apple pear apple plum apple</p>")))
        for name, tag in (("zh_CN.UTF-8", "zh_CN"), ("C.UTF-8", "en")):
            hellos = env.hub.hello_count()
            # A profile each, so that no answer given before is remembered.
            data = env.path("data-" + tag)
            os.makedirs(data, exist_ok=True)
            shell = env.start(SHELL, LANGUAGE="", LC_ALL="", XDG_DATA_HOME=data, **locale(env, name))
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
            window.close()
            wait_exit(shell, 30)
    print("screenshots in", OUT)


if __name__ == "__main__":
    main()
