# SPDX-License-Identifier: MIT
"""The shell's own words and controls as a screen reader meets them, under a
Chinese and an English locale: read through AT-SPI (the accessibility bus),
the application is named after the product; the find bar's entry, buttons and
match count have names in the user's language, the count has the status role
and becomes the entry's description; Tab reaches every control of the bar and
Esc closes it from each; the permission and not-responding questions are
dialogs named by their title, described by their text, in that language, and
their safe button has the focus.

usage: shell_face.py SHELL HOME_DOMAIN
       shell_face.py --reader   (Debian's Python: JSON lines of the AT-SPI tree)
"""

import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "harness"))

PRODUCT = "TavoraAI"
# What each locale must show, as the catalog words it (mnemonics as AT-SPI names them).
WORDS = {
    "C.UTF-8": {
        "find": "Find in page", "previous": "Previous match", "next": "Next match",
        "close": "Close find bar", "count": "3 matches", "position": "1 of 3",
        "permission": "Permission request", "notify": "wants to show notifications",
        "block": "Block", "hang": "TavoraAI is not responding", "wait": "Wait",
    },
    "zh_CN.UTF-8": {
        "find": "在页面中查找", "previous": "上一个匹配项", "next": "下一个匹配项",
        "close": "关闭查找栏", "count": "3 个匹配项", "position": "第 1 个，共 3 个",
        "permission": "权限请求", "notify": "想要显示通知",
        "block": "阻止(B)", "hang": "TavoraAI 没有响应", "wait": "等待(W)",
    },
}


def reader():
    """Answers each line on standard input with the applications on the bus as JSON."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    def node(accessible, depth):
        try:
            states = accessible.get_state_set()
            role = accessible.get_role_name()
            item = {"role": role, "name": accessible.get_name() or "",
                    "description": accessible.get_description() or "",
                    "focused": states.contains(Atspi.StateType.FOCUSED),
                    "showing": states.contains(Atspi.StateType.SHOWING), "children": []}
            if role == "status bar" or role == "label":
                item["text"] = Atspi.Text.get_text(accessible, 0,
                                                   Atspi.Text.get_character_count(accessible))
            # The page's own tree is the engine's, not the shell's.
            if depth < 30 and role not in ("document web", "embedded"):
                for index in range(accessible.get_child_count()):
                    child = accessible.get_child_at_index(index)
                    if child is not None:
                        item["children"].append(node(child, depth + 1))
            return item
        except Exception as error:  # an object that went while being read
            return {"role": "gone", "name": str(error), "description": "", "focused": False,
                    "showing": False, "children": []}

    for _ in sys.stdin:
        desktop = Atspi.get_desktop(0)
        apps = [node(desktop.get_child_at_index(i), 0) for i in range(desktop.get_child_count())]
        print(json.dumps(apps), flush=True)


if __name__ == "__main__" and sys.argv[1:] == ["--reader"]:
    reader()
    sys.exit(0)

from shellenv import Checks, Failure, Response, ShellEnv, harness_page, wait_exit  # noqa: E402
from waits import TIME_SCALE, eventually  # noqa: E402

SHELL, HOME = sys.argv[1:3]
PAGE = harness_page("main", "<p>apple pear apple plum apple</p><input id=box autofocus>")
BUSY = "setTimeout(() => { const end = Date.now() + 120000; while (Date.now() < end) {} }, 200);"


def walk(items):
    for item in items:
        yield item
        yield from walk(item["children"])


class Reader:
    def __init__(self, env, bus):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.abspath(__file__), "--reader"],
            env=dict(os.environ, AT_SPI_BUS_ADDRESS=bus), stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, text=True)
        env.processes.append(self.process)

    def apps(self):
        self.process.stdin.write("\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def shell(self):
        """The shell's application object, or None while it is not on the bus."""
        for app in self.apps():
            if any(c["role"] == "frame" or c["role"] in ("alert", "dialog")
                   for c in app["children"]) and app["name"] in (PRODUCT, "ai.tavora.workbench.desktop",
                                                                 "tavora-shell"):
                return app
        return None

    def find(self, **wanted):
        app = self.shell()
        if app is None:
            return []
        return [item for item in walk([app])
                if all(item.get(key) == value for key, value in wanted.items())]


def start_bus(env):
    """A bus of its own for accessibility, as a desktop session's launcher makes one."""
    bus = subprocess.Popen(["dbus-daemon", "--config-file=/usr/share/defaults/at-spi2/accessibility.conf",
                            "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    env.processes.append(bus)
    address = bus.stdout.readline().strip()
    # The registry, which lists the applications; the bus would start it with no display.
    registry = subprocess.Popen(["/usr/libexec/at-spi2-registryd"],
                                env=dict(os.environ, AT_SPI_BUS_ADDRESS=address,
                                         DISPLAY=env.display or ""),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env.processes.append(registry)
    return address


def locale_env(env, name):
    """LANG for `name`; a locale the machine lacks is made in the test's folder."""
    have = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    if name == "C.UTF-8" or name.replace("UTF-8", "utf8") in have:
        return {"LANG": name}
    folder = env.path("locales")
    os.makedirs(folder, exist_ok=True)
    language, charset = name.split(".")
    subprocess.run(["localedef", "-i", language, "-f", charset, os.path.join(folder, name)],
                   check=True, capture_output=True)
    return {"LANG": name, "LOCPATH": folder}


def run_in(env, check, name, bus):
    words = WORDS[name]
    tag = f"[{name}] "
    variables = dict(locale_env(env, name), NO_AT_BRIDGE="0", AT_SPI_BUS_ADDRESS=bus,
                     LANGUAGE="", LC_ALL="")
    hellos = env.hub.hello_count()
    shell = env.start(SHELL, **variables)
    env.hub.wait_hello("main", after=hellos)
    window = env.find_window("^TavoraAI$")
    reader = Reader(env, bus)

    app = eventually(reader.shell, 30)
    check(tag + "the application is named after the product", app and app["name"] == PRODUCT,
          app and app["name"])

    # The find bar.
    window.key("ctrl+f")
    entry = eventually(lambda: reader.find(role="text", name=words["find"], focused=True), 20)
    check(tag + "the find entry has its name and the focus", entry, reader.find(role="text"))
    window.type("apple")
    status = eventually(lambda: reader.find(role="status bar", text=words["count"]), 20)
    check(tag + "the match count is a status, in the user's language", status,
          reader.find(role="status bar"))
    window.key("Return")
    described = eventually(lambda: reader.find(role="text", description=words["position"]), 20)
    check(tag + "a step tells the entry's description which match is shown", described,
          reader.find(role="text"))
    order = [words["find"], words["previous"], words["next"], words["close"]]
    for name_ in order[1:]:
        check(tag + f"a button named {name_!r}", reader.find(role="push button", name=name_),
              [b["name"] for b in reader.find(role="push button")])

    def focused():
        shown = [i["name"] for i in reader.find(focused=True) if i["role"] in ("text", "push button")]
        return shown[0] if shown else None

    seen = [focused()]
    for _ in order[1:]:
        window.key("Tab")
        want = order[len(seen)]
        eventually(lambda: focused() == want, 10)
        seen.append(focused())
    check(tag + "Tab goes from the entry through each button", seen == order, seen)
    window.key("ctrl+f")
    check(tag + "Ctrl+F from a button of the bar goes back to the entry",
          eventually(lambda: focused() == words["find"], 10), focused())
    for name_ in order[1:]:
        window.key("Tab")
        eventually(lambda: focused() == name_, 10)

    def escape_closes(from_name):
        window.key("Escape")
        closed = eventually(lambda: not reader.find(role="text", name=words["find"], showing=True),
                            10)
        check(tag + f"Esc closes the bar from {from_name!r}", closed,
              reader.find(role="text", name=words["find"]))

    escape_closes(words["close"])
    for steps, name_ in enumerate(order[:-1]):
        window.key("ctrl+f")
        eventually(lambda: focused() == words["find"], 10)
        for _ in range(steps):
            window.key("Tab")
        check(tag + f"Tab reaches {name_!r}", eventually(lambda: focused() == name_, 10),
              focused())
        escape_closes(name_)

    # The permission question.
    env.hub.eval("main", "Notification.requestPermission().then(r => window.__notify = r); return 1")
    # Without a window manager a dialog is active once given the focus.
    env.find_window("^" + words["permission"] + "$").focus()
    dialog = eventually(lambda: reader.find(name=words["permission"]), 30)
    check(tag + "the permission question is a dialog named by its title",
          dialog and dialog[0]["role"] in ("alert", "dialog"), dialog and dialog[0]["role"])
    check(tag + "... described by its text",
          dialog and words["notify"] in dialog[0]["description"], dialog and dialog[0]["description"])
    safe = eventually(lambda: reader.find(role="push button", name=words["block"], focused=True), 10)
    check(tag + "... with its safe button focused", safe,
          [(b["name"], b["focused"]) for b in reader.find(role="push button")])
    env.answer_question("^" + words["permission"] + "$", "Escape")

    # The not-responding question: the engine notices while input goes unanswered.
    env.hub.eval("main", BUSY + " return 1")
    deadline = time.monotonic() + 60 * TIME_SCALE
    while not env.visible_windows("^" + words["hang"] + "$") and time.monotonic() < deadline:
        window.key("shift")
        time.sleep(1)  # pacing: a key a second, as a waiting user presses
    env.find_window("^" + words["hang"] + "$").focus()
    dialog = eventually(lambda: reader.find(name=words["hang"], role="alert"), 20)
    check(tag + "the not-responding question is a dialog named in the user's language",
          dialog and dialog[0]["role"] in ("alert", "dialog") and
          words["hang"] in dialog[0]["description"], dialog)
    safe = eventually(lambda: reader.find(role="push button", name=words["wait"], focused=True), 10)
    check(tag + "... with Wait focused", safe,
          [(b["name"], b["focused"]) for b in reader.find(role="push button")])

    window.close()
    status_, _, err = wait_exit(shell, 30)
    check(tag + "the shell ends with status 0", status_ == 0, err[-2000:])


def main():
    check = Checks()
    with ShellEnv([HOME]) as env:
        env.route(HOME, "/", Response(200, PAGE))
        bus = start_bus(env)
        for name in ("C.UTF-8", "zh_CN.UTF-8"):
            run_in(env, check, name, bus)
    check.finish()


if __name__ == "__main__":
    main()
