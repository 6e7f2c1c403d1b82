#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The shipped shell: the cloud workbench page reaches the invoke channel, and
every call it makes is refused.

usage: shell_cloud_refused.py SHELL INVOKE_PROBE HOME_DOMAIN
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "harness"))
from shellenv import Checks, Response, ShellEnv, harness_page  # noqa: E402

SHELL, PROBE, HOME = sys.argv[1:4]

CALL_ALL = """
const ipc = window[Symbol.for("platform.ipc")];
const answers = {};
for (const key of %s) {
  try {
    answers[key] = {ok: true, value: await ipc.invoke(key, {})};
  } catch (error) {
    answers[key] = {ok: false, error: error.message};
  }
}
const property = Object.getOwnPropertyDescriptor(window, Symbol.for("platform.ipc"));
return {answers, enumerable: property.enumerable, writable: property.writable,
        frozen: Object.isFrozen(property.value)};
"""


def main():
    granted = json.loads(subprocess.run([PROBE, "--grant"], check=True, capture_output=True,
                                        text=True).stdout)
    keys = granted + ["plugin:window|close", "plugin:webview|create_window", "greet"]
    check = Checks()
    with ShellEnv([HOME]) as env:
        env.route(HOME, "/", Response(200, harness_page("cloud", "<p>workbench</p>")))
        env.start(SHELL)
        env.hub.wait_hello("cloud")
        seen = env.hub.eval("cloud", CALL_ALL % json.dumps(keys), timeout=60)
        answers = seen["answers"]

        def expected(key):
            if key.startswith("plugin:"):
                return f"Command {key} not allowed by ACL"
            return f"Command {key} not found"

        wrong = {key: answer for key, answer in answers.items()
                 if answer != {"ok": False, "error": expected(key)}}
        check(f"the cloud page's {len(granted)} permitted keys and the others are all refused",
              len(answers) == len(keys) and not wrong, json.dumps(wrong)[:2000])
        check("the channel is a non-enumerable, read-only, frozen property",
              not seen["enumerable"] and not seen["writable"] and seen["frozen"], seen)
        check("the window stays open", env.visible_windows("^TavoraAI$"))
    check.finish()


if __name__ == "__main__":
    main()
