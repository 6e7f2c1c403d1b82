# SPDX-License-Identifier: MIT
"""A top-level navigation the allow-list refuses sends nothing: after the first
document, whether a script, a link, a form's POST, a frame of another host or
a redirect hop starts it, no request reaches the refused host, nothing goes
out in cleartext, and no cookie of a refused answer is ever stored. Frames of
any https host still load, and allowed hosts still load at the top.

usage: shell_refused_navigation.py SHELL HOME_DOMAIN
"""

import json
import os
import sys
import time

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
MAIN_BODY = f"""<p>workbench</p>
<a id=link href="https://{OUTSIDE}/link"
   style="position:fixed;left:0;top:0;width:400px;height:200px;display:block">link</a>
<form id=form method=post action="https://{OUTSIDE}/form">
  <input name=secret value=form-secret>
  <button id=submit style="position:fixed;left:0;top:300px;width:400px;height:200px">send</button>
</form>
<iframe id=clicker style="position:fixed;left:600px;top:100px;width:400px;height:200px;border:0">
</iframe>"""
CLICKER = """
<button style="position:fixed;left:0;top:0;width:100%;height:100%"
        onclick="top.location.href = new URLSearchParams(location.search).get('to')">go</button>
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

        def nothing_sent(name, before):
            time.sleep(2)
            token = page("return window.__token + ' ' + location.href")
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
            before = len(refused())
            page(f"setTimeout(() => {{ {code}; }}, 10)")
            nothing_sent(name, before)

        before = len(refused())
        window.click(200, 100)
        nothing_sent("a real click on a link to another host", before)
        before = len(refused())
        window.click(200, 400)
        nothing_sent("a real click on a form's POST button", before)

        for target in (f"https://{OUTSIDE}/from-frame", f"http://{HOME}/from-frame"):
            hellos = env.hub.hello_count()
            page(f"document.getElementById('clicker').src = "
                 f"'https://{FRAMES}/clicker?to=' + encodeURIComponent({json.dumps(target)})")
            env.hub.wait_hello("clicker", after=hellos)
            before = len(refused())
            window.click(600 + 200, 100 + 100)
            nothing_sent(f"a frame of another host sending the top to {target} on a real click",
                         before)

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
