# SPDX-License-Identifier: MIT
"""A top-level navigation the allow-list refuses sends nothing: after the first
document, whether a script, a link, a form's POST, a frame of another host or
a redirect hop starts it, no request reaches the refused host, nothing goes
out in cleartext, and no cookie of a refused answer is ever stored. Frames of
any https host still load, and allowed hosts still load at the top.

usage: shell_refused_navigation.py SHELL HOME_DOMAIN
"""

import itertools
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from shellenv import Checks, Response, ShellEnv, harness_page, wait_exit  # noqa: E402

SHELL, HOME = sys.argv[1:3]
WWW, FRAMES, OUTSIDE = "www." + HOME, "frames.example.net", "outside.example.net"
LANDED = """<script>
fetch("/__harness/hello?ch=" + (window === top ? "landed-top" : "landed-frame"),
      {method: "POST", body: JSON.stringify({href: location.href})});
</script>"""
# A refused answer tries to plant a cookie in the session's domain.
PLANT = {"Set-Cookie": f"planted=1; Domain={HOME}; Path=/"}
SENTINEL_PAGE = """<!doctype html><script>
fetch("/__harness/hello?ch=sentinel",
      {method: "POST", body: JSON.stringify({href: location.href})});
</script>"""
# The sentinel: an allowed page in a new frame of the top document, whose
# hello names the case (window.__case). sentinel() starts it two turns after
# the caller, past the engine's task that starts a navigation the caller
# asked for (a click's too); frames ask for it with a message. A navigation
# the engine takes on (beforeunload) fails this document's loads until it has
# ended, the sentinel's too: then the sentinel starts once a load succeeds again.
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
addEventListener('click', () => sentinel());
addEventListener('beforeunload', async () => {{
  for (;;) {{
    await new Promise((resolve) => setTimeout(resolve, 20));  // paces the tries
    try {{ await fetch('/sentinel-probe'); break; }} catch (error) {{}}
  }}
  sentinelFrame();
}});
</script>"""
MAIN_BODY = SENTINEL + f"""<p>workbench</p>
<a id=link href="https://{OUTSIDE}/link"
   style="position:fixed;left:0;top:0;width:400px;height:200px;display:block">link</a>
<form id=form method=post action="https://{OUTSIDE}/form">
  <input name=secret value=form-secret>
  <!-- Not id=submit: that would hide the form's submit(). -->
  <button id=send style="position:fixed;left:0;top:300px;width:400px;height:200px">send</button>
</form>
<iframe id=clicker style="position:fixed;left:600px;top:100px;width:400px;height:200px;border:0">
</iframe>"""
CLICKER = """
<button style="position:fixed;left:0;top:0;width:100%;height:100%"
        onclick="try { top.location.href = new URLSearchParams(location.search).get('to'); }
                 finally { top.postMessage('sentinel', '*'); }">go</button>
"""


def main():
    check = Checks()
    hosts = [HOME, WWW, FRAMES, OUTSIDE]
    with ShellEnv(hosts) as env:
        env.route(HOME, "/", Response(200, harness_page("main", MAIN_BODY),
                                      headers={"Set-Cookie": "session=s1; Secure; Path=/"}))
        env.route(FRAMES, "*", lambda request: Response(
            200, harness_page("clicker", CLICKER, "Clicker"))
            if request.path.startswith("/clicker?") else None)
        for host in hosts:
            for scheme in ("https", "http"):
                if (host, scheme) != (HOME, "https") and host != FRAMES:
                    env.route(host, "*", Response(200, harness_page("landed", LANDED),
                                                  headers=PLANT), scheme=scheme)
        env.route(HOME, "/echo", Response(204, content_type=None))
        env.route(WWW, "/to-outside", Response(302, headers={"Location": f"https://{OUTSIDE}/hop"}))
        env.route(WWW, "/to-http", Response(302, headers={"Location": f"http://{HOME}/hop"}))
        env.route(HOME, "*", lambda request: Response(200, SENTINEL_PAGE)
                  if request.path.startswith("/sentinel?") else None)
        env.route(HOME, "/sentinel-probe", Response(204, content_type=None))

        shell = env.start(SHELL)
        env.hub.wait_hello("main")
        window = env.find_window("^TavoraAI$")
        page = lambda code, timeout=20: env.hub.eval("main", code, timeout)  # noqa: E731
        page("window.__token = 'first document'")

        def refused():
            """Requests that reached a refused target: another host, or cleartext."""
            return [r for r in env.hub.all_requests()
                    if r.host == OUTSIDE or r.scheme == "http"]

        def tops():
            return [href for channel, href in env.hub.hellos if channel == "landed-top"]

        case_numbers = itertools.count(1)

        def new_case():
            """Numbers the sentinel of what follows; the requests so far."""
            case = next(case_numbers)
            page(f"window.__case = {case}")
            return case, len(refused())

        def sentinel_or_top(case):
            return tops() or [href for channel, href in env.hub.hellos
                              if channel == "sentinel" and href.endswith(f"/sentinel?{case}.")]

        def nothing_sent(name, started):
            """Checks once the case's sentinel has loaded, or a refused page has."""
            case, before = started
            try:
                env.hub.wait(lambda: sentinel_or_top(case), 30, f"the sentinel of case {case}")
                token = ""
                if not tops():
                    token = page("return window.__token + ' ' + location.href")
                    page("document.querySelectorAll('iframe.sentinel').forEach((f) => f.remove())")
            except AssertionError as error:
                token = str(error)
            sent = refused()[before:]
            check(f"{name}: no request leaves and the document stays",
                  not sent and token == f"first document https://{HOME}/" and not tops(),
                  f"sent {sent}; {token}; {tops()}")

        cases = {
            "a script of the top document to another host":
                f"location.href = 'https://{OUTSIDE}/script'",
            "a script of the top document to the home host over http":
                f"location.href = 'http://{HOME}/cleartext'",
            "a script of the top document to www over http":
                f"location.href = 'http://{WWW}/cleartext'",
            "a form's POST submitted by a script": "document.getElementById('form').submit()",
            "a redirect hop of an allowed host to another host":
                f"location.href = 'https://{WWW}/to-outside'",
            "a redirect hop of an allowed host to http":
                f"location.href = 'https://{WWW}/to-http'",
        }
        for name, code in cases.items():
            started = new_case()
            page(f"setTimeout(() => {{ {code}; sentinel(); }}, 10)")
            nothing_sent(name, started)

        # The page's click listener starts the sentinel.
        started = new_case()
        window.click(200, 100)
        nothing_sent("a real click on a link to another host", started)
        started = new_case()
        window.click(200, 400)
        nothing_sent("a real click on a form's POST button", started)

        from_frame = (f"https://{OUTSIDE}/from-frame", f"http://{HOME}/from-frame")
        for index, target in enumerate(from_frame):
            hellos = env.hub.hello_count()
            page(f"document.getElementById('clicker').src = "
                 f"'https://{FRAMES}/clicker?to=' + encodeURIComponent({json.dumps(target)})")
            env.hub.wait_hello("clicker", after=hellos)
            started = new_case()
            # A new spot each time: a move to where the pointer is holds the click up for seconds.
            window.click(600 + 100 * (index + 1), 100 + 100)
            nothing_sent(f"a frame of another host sending the top to {target} on a real click",
                         started)

        check("the form's body never left the program",
              not [r for r in env.hub.all_requests() if b"form-secret" in r.body])
        page("await fetch('/echo')")
        cookies = [r.headers.get("cookie", "") for r in env.hub.requests_to(HOME, "/echo")]
        check("no refused answer planted a cookie in the session",
              cookies and "session=s1" in cookies[-1] and "planted" not in cookies[-1], cookies)

        print(f"figure: requests that reached a refused target: {len(refused())} "
              f"({refused()})", flush=True)

        # Frames load any https host, and allowed hosts still load at the top.
        hellos = env.hub.hello_count()
        page(f"document.getElementById('clicker').src = 'https://{OUTSIDE}/framed'")
        href = env.hub.wait_hello("landed-frame", f"https://{OUTSIDE}/framed", after=hellos)
        check("a frame of another host loads", href.endswith("/framed"), href)
        page(f"setTimeout(() => {{ location.href = 'https://{WWW}/allowed'; }}, 500)")
        href = env.hub.wait_hello("landed-top", f"https://{WWW}/allowed")
        check("a top-level navigation to an allowed host loads", href.endswith("/allowed"), href)

        window.close()
        status, _, err = wait_exit(shell, 30)
        check("the window closes with status 0", status == 0, f"{status} {err}")
    check.finish()


if __name__ == "__main__":
    main()
