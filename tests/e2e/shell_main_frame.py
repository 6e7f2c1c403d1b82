# SPDX-License-Identifier: MIT
"""The shipped shell's main window never shows a document the allow-list
refuses, whoever starts the navigation, while frames load and navigate to
any host. The same run checks that the web process runs in namespaces of its
own (the engine's sandbox) and that the profile the engine wrote is private.

usage: shell_main_frame.py SHELL HOME_DOMAIN APP_IDENTIFIER
"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from shellenv import Checks, Response, ShellEnv, descendants, harness_page, wait_exit  # noqa: E402

SHELL, HOME, APP_IDENTIFIER = sys.argv[1:4]
WWW, FRAMES, OUTSIDE = "www." + HOME, "frames.example.net", "outside.example.net"
TARGETS = {
    "outside https": f"https://{OUTSIDE}/landed",
    "app-local origin": "app://localhost/",
    "http www": f"http://{WWW}/landed",
}
# A landed page tells whether it is the top document.
LANDED = """<script>
fetch("/__harness/hello?ch=" + (window === top ? "landed-top" : "landed-frame"),
      {method: "POST", body: JSON.stringify({href: location.href})});
</script>"""
CLICKER = """
<button id=go style="position:fixed;left:0;top:0;width:100%;height:100%;font-size:30px"
        onclick="top.location.href = new URLSearchParams(location.search).get('to')">go</button>
"""
MAIN_BODY = """<p>workbench</p>
<iframe id=clicker style="position:fixed;left:600px;top:100px;width:400px;height:200px;border:0">
</iframe>"""


def namespaces(pid):
    found = {}
    for kind in ("mnt", "pid", "net"):
        try:
            found[kind] = os.readlink(f"/proc/{pid}/ns/{kind}")
        except OSError:
            pass
    return found


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return cmdline.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def main():
    check = Checks()
    hosts = [HOME, WWW, FRAMES, OUTSIDE]
    with ShellEnv(hosts) as env:
        env.route(HOME, "/", Response(200, harness_page("main", MAIN_BODY)))
        # Routes match the path with its query, and the clicker's has one.
        env.route(FRAMES, "*", lambda request: Response(
            200, harness_page("clicker", CLICKER, "Clicker"))
            if request.path.startswith("/clicker?") else None)
        env.route(FRAMES, "/hop", Response(302, headers={"Location": f"https://{OUTSIDE}/framed"}))
        for host in (OUTSIDE, WWW):
            env.route(host, "*", Response(200, harness_page("landed", LANDED)), scheme="https")
            env.route(host, "*", Response(200, harness_page("landed", LANDED)), scheme="http")
        shell = env.start(SHELL)
        env.hub.wait_hello("main")
        window = env.find_window("^TavoraAI$")
        page = lambda code, timeout=20: env.hub.eval("main", code, timeout)  # noqa: E731
        page("window.__token = 'first document'")

        def tops():
            return [href for channel, href in env.hub.hellos if channel == "landed-top"]

        def stays(name):
            time.sleep(2)
            token = page("return window.__token + ' ' + location.href")
            check(f"{name}: the window's document stays",
                  token == f"first document https://{HOME}/" and not tops(), f"{token} {tops()}")

        def show_clicker(target):
            hellos = env.hub.hello_count()
            page(f"document.getElementById('clicker').src = "
                 f"'https://{FRAMES}/clicker?to=' + encodeURIComponent({json.dumps(target)})")
            env.hub.wait_hello("clicker", after=hellos)

        for label, target in TARGETS.items():
            page(f"setTimeout(() => {{ location.href = {json.dumps(target)}; }}, 10)")
            stays(f"{label} from a script of the top document")

            page(f"""
                const frame = document.createElement('iframe');
                frame.src = {json.dumps(target)};
                // A frame the engine blocks (http in an https page) may never load.
                await new Promise((resolve) => {{ frame.onload = resolve; setTimeout(resolve, 3000);
                                                  document.body.appendChild(frame); }});
                setTimeout(() => {{ location.href = {json.dumps(target)}; }}, 10);""")
            stays(f"{label} from the top document that holds a frame of that address")
            page("document.querySelectorAll('iframe:not(#clicker)').forEach((f) => f.remove())")

            show_clicker(target)
            window.click(600 + 200, 100 + 100)
            stays(f"{label} from a frame of another origin after a real click")

            show_clicker(target)
            env.hub.eval("clicker", f"setTimeout(() => {{ top.location.href = {json.dumps(target)}; }}, 10)")
            stays(f"{label} from a frame of another origin without a click")

        # Frames: any host, their redirects and their own later navigations.
        hellos = env.hub.hello_count()
        page(f"document.getElementById('clicker').src = 'https://{FRAMES}/hop'")
        href = env.hub.wait_hello("landed-frame", f"https://{OUTSIDE}/framed", after=hellos)
        check("a frame follows a redirect to an outside host", href.endswith("/framed"), href)
        hellos = env.hub.hello_count()
        # Late enough for the answer to leave first: a lost one is delivered again, to the next page.
        env.hub.eval("landed", f"setTimeout(() => {{ location.href = 'https://{OUTSIDE}/second'; }}, 500)")
        try:
            href = env.hub.wait_hello("landed-frame", f"https://{OUTSIDE}/second", after=hellos)
        except AssertionError:
            href = None
        check("a frame of an outside host navigates on to another outside page",
              href == f"https://{OUTSIDE}/second" and not tops(), f"{href} {tops()}")
        hellos = env.hub.hello_count()
        page(f"document.getElementById('clicker').src = 'https://{WWW}/framed-www'")
        try:
            env.hub.wait_hello("landed-frame", f"https://{WWW}/framed-www", after=hellos)
        except AssertionError as error:
            # Which side stopped: the frame's request, its hello, or the page.
            frame_src = page("return document.getElementById('clicker').src")
            raise AssertionError(
                f"{error}; requests to {WWW}: {env.hub.requests_to(WWW)}; "
                f"frame: {frame_src}; hellos since: {env.hub.hellos[hellos:]}") from error
        stays("after the frame loads")

        # A redirect of the main frame is refused at the hop, before its request.
        env.route(WWW, "/out", Response(302, headers={"Location": f"https://{OUTSIDE}/via-hop"}))
        page(f"setTimeout(() => {{ location.href = 'https://{WWW}/out'; }}, 10)")
        env.hub.wait_request(WWW, "/out")
        stays("a main-frame redirect to an outside host")
        check("the main frame's redirect hop never reaches the outside host",
              not env.hub.requests_to(OUTSIDE, "/via-hop"))

        # The web process runs in the engine's sandbox.
        # The bubblewrap launcher stays outside; the web process itself is inside.
        processes = [pid for pid in descendants(shell.pid)
                     if command_line(pid).split(" ")[0].endswith("/WebKitWebProcess")]
        own = namespaces(shell.pid)
        confined = {pid: [k for k, v in namespaces(pid).items() if own.get(k) != v]
                    for pid in processes}
        check("every web process runs in its own mount, pid and network namespaces",
              processes and all({"mnt", "pid", "net"} <= set(kinds)
                                for kinds in confined.values()),
              f"{confined} {[command_line(p) for p in descendants(shell.pid)]}")

        window.close()
        status, _, err = wait_exit(shell, 30)
        check("the window closes with status 0", status == 0, f"{status} {err}")
        profile = os.path.join(env.data_home, APP_IDENTIFIER)
        check("the engine wrote its cookies into the profile",
              os.path.exists(os.path.join(profile, "cookies.sqlite")))
        # The folder's own mode keeps what is inside private: files in it keep
        # the user's usual mode, as downloads elsewhere do.
        mode = os.stat(profile).st_mode & 0o777
        check("the profile folder is private to the user, so everything in it is",
              mode & 0o077 == 0, oct(mode))
    check.finish()


if __name__ == "__main__":
    main()
