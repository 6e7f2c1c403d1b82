# SPDX-License-Identifier: MIT
"""The shipped shell's main window never shows a document the allow-list
refuses, whoever starts the navigation, while frames load and navigate to
any host. The same run checks that the web process runs in namespaces of its
own (the engine's sandbox) and that the profile the engine wrote is private.

usage: shell_main_frame.py SHELL HOME_DOMAIN APP_IDENTIFIER
"""

import itertools
import json
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from shellenv import Checks, Response, ShellEnv, descendants, harness_page, wait_exit  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "unit", "data"))
from navigation_cases import frame_cases  # noqa: E402

SHELL, HOME, APP_IDENTIFIER = sys.argv[1:4]
WWW, FRAMES, OUTSIDE = "www." + HOME, "frames.example.net", "outside.example.net"
ELSEWHERE = "elsewhere.example"
# Whether a frame of the target loads: the engine blocks http in an https page.
TARGETS = {
    "outside https": (f"https://{OUTSIDE}/landed", True),
    "app-local origin": ("app://localhost/", True),
    "http www": (f"http://{WWW}/landed", False),
}
# A landed page tells whether it is the top document.
LANDED = """<script>
fetch("/__harness/hello?ch=" + (window === top ? "landed-top" : "landed-frame"),
      {method: "POST", body: JSON.stringify({href: location.href})});
</script>"""
SENTINEL_PAGE = """<!doctype html><script>
fetch("/__harness/hello?ch=sentinel",
      {method: "POST", body: JSON.stringify({href: location.href})});
</script>"""
# The sentinel: an allowed page in a new frame of the top document, whose
# hello names the case (window.__case). sentinel() starts it two turns after
# the caller, past the engine's task that starts a navigation the caller
# asked for; frames ask for it with a message. A navigation the engine takes
# on (beforeunload) fails this document's loads until it has ended, the
# sentinel's too: then the sentinel starts once a load succeeds again.
SENTINEL = f"""<script>
window.__case = 0;
function sentinelFrame() {{
  const frame = document.createElement('iframe');
  frame.className = 'sentinel';
  frame.style = 'width:1px;height:1px;border:0';
  frame.src = 'https://{HOME}/sentinel?' + window.__case + '.';
  document.body.appendChild(frame);
}}
function sentinel() {{ setTimeout(() => setTimeout(sentinelFrame, 0), 0); }}
addEventListener('message', (event) => {{ if (event.data === 'sentinel') sentinel(); }});
addEventListener('beforeunload', async () => {{
  for (;;) {{
    await new Promise((resolve) => setTimeout(resolve, 20));  // paces the tries
    try {{ await fetch('/sentinel-probe'); break; }} catch (error) {{}}
  }}
  sentinelFrame();
}});
</script>"""
# Frames of another origin navigate the top, then ask it for the sentinel; without
# a gesture the engine refuses such a navigation at once, with an exception.
TOP_FROM_FRAME = "try {{ top.location.href = {}; }} finally {{ top.postMessage('sentinel', '*'); }}"
TO = "new URLSearchParams(location.search).get('to')"
CLICKER = f"""
<button id=go style="position:fixed;left:0;top:0;width:100%;height:100%;font-size:30px"
        onclick="{TOP_FROM_FRAME.format(TO)}">go</button>
"""
MAIN_BODY = SENTINEL + """<p>workbench</p>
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
    hosts = [HOME, WWW, FRAMES, OUTSIDE, ELSEWHERE]
    with ShellEnv(hosts) as env:
        env.route(HOME, "/", Response(200, harness_page("main", MAIN_BODY)))
        # Routes match the path with its query, and the clicker's has one.
        env.route(FRAMES, "*", lambda request: Response(
            200, harness_page("clicker", CLICKER, "Clicker"))
            if request.path.startswith("/clicker?") else None)
        env.route(FRAMES, "/hop", Response(302, headers={"Location": f"https://{OUTSIDE}/framed"}))
        env.route(HOME, "*", lambda request: Response(200, SENTINEL_PAGE)
                  if request.path.startswith("/sentinel?") else None)
        env.route(HOME, "/sentinel-probe", Response(204, content_type=None))
        env.route(HOME, "/settled", Response(200, "<!doctype html>settled"))
        env.route(HOME, "/frame", Response(200, harness_page("landed", LANDED)))
        for host in (OUTSIDE, WWW, ELSEWHERE):
            env.route(host, "*", Response(200, harness_page("landed", LANDED)), scheme="https")
            env.route(host, "*", Response(200, harness_page("landed", LANDED)), scheme="http")
        shell = env.start(SHELL)
        env.hub.wait_hello("main")
        window = env.find_window("^TavoraAI$")
        page = lambda code, timeout=20: env.hub.eval("main", code, timeout)  # noqa: E731
        page("window.__token = 'first document'")

        def tops():
            return [href for channel, href in env.hub.hellos if channel == "landed-top"]

        case_numbers = itertools.count(1)

        def new_case():
            """Numbers the sentinel of what follows."""
            case = next(case_numbers)
            page(f"window.__case = {case}")
            return case

        def sentinel_or_top(case):
            return tops() or [href for channel, href in env.hub.hellos
                              if channel == "sentinel" and href.endswith(f"/sentinel?{case}.")]

        def stays(name, case):
            """Checks the document once the case's sentinel has loaded, or a
            refused page has."""
            try:
                env.hub.wait(lambda: sentinel_or_top(case), 30, f"the sentinel of case {case}")
                token = ""
                if not tops():
                    token = page("return window.__token + ' ' + location.href")
                    page("document.querySelectorAll('iframe.sentinel').forEach((f) => f.remove())")
            except AssertionError as error:
                token = str(error)
            check(f"{name}: the window's document stays",
                  token == f"first document https://{HOME}/" and not tops(), f"{token} {tops()}")

        def show_clicker(target):
            hellos = env.hub.hello_count()
            page(f"document.getElementById('clicker').src = "
                 f"'https://{FRAMES}/clicker?to=' + encodeURIComponent({json.dumps(target)})")
            env.hub.wait_hello("clicker", after=hellos)

        for index, (label, (target, frame_loads)) in enumerate(TARGETS.items()):
            case = new_case()
            page(f"setTimeout(() => {{ location.href = {json.dumps(target)}; sentinel(); }}, 10)")
            stays(f"{label} from a script of the top document", case)

            # A blocked frame never loads; one added after it loads once the engine is done with it.
            sources = [target] if frame_loads else [target, f"https://{HOME}/settled"]
            page(f"""
                let loaded;
                for (const src of {json.dumps(sources)}) {{
                  const frame = document.createElement('iframe');
                  frame.src = src;
                  loaded = new Promise((resolve) => {{ frame.onload = resolve; }});
                  document.body.appendChild(frame);
                }}
                await loaded;""")
            case = new_case()
            page(f"setTimeout(() => {{ location.href = {json.dumps(target)}; sentinel(); }}, 10)")
            stays(f"{label} from the top document that holds a frame of that address", case)
            page("document.querySelectorAll('iframe:not(#clicker)').forEach((f) => f.remove())")

            show_clicker(target)
            case = new_case()
            # A new spot each time: a move to where the pointer is holds the click up for seconds.
            window.click(600 + 100 * (index + 1), 100 + 100)
            stays(f"{label} from a frame of another origin after a real click", case)

            show_clicker(target)
            case = new_case()
            env.hub.eval("clicker", "setTimeout(() => { %s }, 10)"
                         % TOP_FROM_FRAME.format(json.dumps(target)))
            stays(f"{label} from a frame of another origin without a click", case)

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
        case = new_case()
        page("sentinel()")
        stays("after the frame loads", case)

        # The shared table's frame pages that this service serves: each loads in a frame.
        served = [c["url"] for c in frame_cases(HOME) if c["loads"]
                  and urllib.parse.urlsplit(c["url"]).scheme.lower() == "https"
                  and (urllib.parse.urlsplit(c["url"]).hostname or "") in (HOME, ELSEWHERE)]
        check("the shared frame table has pages served here", len(served) >= 2, served)
        for url in served:
            hellos = env.hub.hello_count()
            page(f"const f = document.createElement('iframe'); f.src = {json.dumps(url)};"
                 "document.body.appendChild(f);")
            path = urllib.parse.urlsplit(url).path
            try:
                env.hub.wait_hello("landed-frame", path, after=hellos)
                landed = True
            except AssertionError:
                landed = False
            check(f"a frame of {url} loads, as the shared table says", landed)
        page("document.querySelectorAll('iframe:not(#clicker)').forEach((f) => f.remove())")
        check("no frame page became the top document", not tops(), tops())

        # A redirect of the main frame is refused at the hop, before its request.
        env.route(WWW, "/out", Response(302, headers={"Location": f"https://{OUTSIDE}/via-hop"}))
        case = new_case()
        page(f"setTimeout(() => {{ location.href = 'https://{WWW}/out'; sentinel(); }}, 10)")
        env.hub.wait_request(WWW, "/out")
        stays("a main-frame redirect to an outside host", case)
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
