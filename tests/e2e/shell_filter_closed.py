# SPDX-License-Identifier: MIT
"""Top-level targets the allow-list refuses send nothing even when the
profile's cache cannot hold the compiled navigation filter (a file stands
where its folder goes), and even when the user's runtime folder is full too; an
allowed host with user info in front of it still loads, while hosts that only
look like an allowed one are refused before any request.

usage: shell_filter_closed.py SHELL HOME_DOMAIN APP_IDENTIFIER
"""

import itertools
import os
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from checks import sh  # noqa: E402
from shellenv import (Checks, Response, ShellEnv, descendants, harness_page,  # noqa: E402
                      wait_exit)

SHELL, HOME, APP_IDENTIFIER = sys.argv[1:4]
WWW, OUTSIDE, LOOKALIKE, EVIL = ("www." + HOME, "outside.example.net", HOME + ".evil.example",
                                 "evil.example")
REFUSED_HOSTS = {OUTSIDE, LOOKALIKE, EVIL}
LANDED = """<script>
fetch("/__harness/hello?ch=" + (window === top ? "landed-top" : "landed-frame"),
      {method: "POST", body: JSON.stringify({href: location.href})});
</script>"""
MAIN_BODY = f"""<p>workbench</p>
<form id=form method=post action="https://{OUTSIDE}/form">
  <input name=secret value=form-secret>
</form>"""
# Each is started by a script of the top document.
REFUSED = {
    "another host": f"location.href = 'https://{OUTSIDE}/script'",
    "the home host in cleartext, where the session cookie would go":
        f"location.href = 'http://{HOME}/cleartext'",
    "a form's POST to another host": "document.getElementById('form').submit()",
    "a host that starts like the home host": f"location.href = 'https://{LOOKALIKE}/prefix'",
    "the home host in the path": f"location.href = 'https://{EVIL}/@{HOME}/path'",
    "the home host as user info": f"location.href = 'https://{HOME}@{EVIL}/userinfo'",
    "user info before another host": f"location.href = 'https://user:pw@{EVIL}/creds'",
}


def web_processes(shell):
    found = []
    for pid in descendants(shell.pid):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as file:
                command = file.read().split(b"\0")
        except OSError:
            continue
        if os.path.basename(command[0]) == b"WebKitWebProcess":
            found.append(pid)
    return found


def file_in_place(folder):
    with open(folder, "w") as file:
        file.write("not a folder\n")


def full_folder(folder):
    """A file system of its own with no room left, but for the engine's sandbox
    files (.flatpak), which are elsewhere: a full runtime folder leaves the web
    process unable to start at all."""
    os.makedirs(folder, mode=0o700)
    sh("mount", "-t", "tmpfs", "-o", "size=64k,nr_inodes=32,mode=0700", "tmpfs", folder)
    os.makedirs(folder + ".flatpak")
    os.makedirs(os.path.join(folder, ".flatpak"))
    sh("mount", "--bind", folder + ".flatpak", os.path.join(folder, ".flatpak"))
    sh("dd", "if=/dev/zero", f"of={folder}/filler", "bs=4k", check=False)
    for n in itertools.count():
        try:
            open(os.path.join(folder, f"filler-{n}"), "w").close()
        except OSError:
            break


# What stands where the profile's cache folder and the user's runtime folder go.
SETUPS = {
    "an intact profile": (os.makedirs, os.makedirs),
    "a file where the profile's cache folder goes": (file_in_place, os.makedirs),
    "a file where the cache folder goes and a full runtime folder": (file_in_place, full_folder),
}


def main():
    check = Checks()
    hosts = [HOME, WWW] + sorted(REFUSED_HOSTS)
    with ShellEnv(hosts) as env:
        env.route(HOME, "/", Response(200, harness_page("main", MAIN_BODY),
                                      headers={"Set-Cookie": "session=s1; Path=/"}))
        env.route(HOME, "*", lambda request: Response(200, harness_page("main", MAIN_BODY))
                  if request.path.startswith("/?after=") else None)
        for host in hosts:
            for scheme in ("https", "http"):
                if (host, scheme) != (HOME, "https"):
                    env.route(host, "*", Response(200, harness_page("landed", LANDED)),
                              scheme=scheme)

        def refused():
            return [r for r in env.hub.all_requests()
                    if r.host in REFUSED_HOSTS or r.scheme == "http"]

        figures = []
        for setup in SETUPS:
            run = env.path(f"run-{len(figures)}")
            data_home, profile = os.path.join(run, "data"), os.path.join(run, "data",
                                                                         APP_IDENTIFIER)
            cache, runtime = os.path.join(profile, "cache"), os.path.join(run, "runtime")
            os.makedirs(profile)
            SETUPS[setup][0](cache)
            SETUPS[setup][1](runtime)
            start = len(refused())
            hellos = env.hub.hello_count()
            shell = env.start(SHELL, XDG_DATA_HOME=data_home, XDG_RUNTIME_DIR=runtime)
            env.hub.wait_hello("main", after=hellos)
            page = lambda code: env.hub.eval("main", code)  # noqa: E731
            # Again in a new web process: the filter outlives the folder it was compiled in.
            for crashed in ("", " after the web process was killed"):
                if crashed:
                    hellos = env.hub.hello_count()
                    for pid in web_processes(shell):
                        os.kill(pid, signal.SIGKILL)
                    env.hub.wait_hello("main", after=hellos, timeout=60)
                for n, (name, code) in enumerate(REFUSED.items()):
                    before = len(refused())
                    hellos = env.hub.hello_count()
                    page(code)
                    # The sentinel: the document's next top-level navigation, to an allowed page.
                    page(f"location.href = '/?after={bool(crashed)}-{n}'")
                    env.hub.wait_hello("main", f"/?after={bool(crashed)}-{n}", after=hellos)
                    sent = refused()[before:]
                    check(f"{setup}{crashed}: {name}: nothing is requested", not sent,
                          f"sent {[(r, r.headers.get('cookie'), r.body) for r in sent]}")

            # User info in front of an allowed host: the request arrives.
            path = f"/userinfo-{len(figures)}"
            page(f"setTimeout(() => {{ location.href = 'https://user:pw@{WWW}{path}'; }}, 10)")
            try:
                env.hub.wait_request(WWW, path, timeout=20, process=shell)
                loaded = True
            except AssertionError:
                loaded = False
            check(f"{setup}: an allowed host with user info loads", loaded)
            leaked = refused()[start:]
            figures.append(f"{setup}: {len(leaked)} requests reached a refused target "
                           f"{leaked}; user-info URL loads: {loaded}")
            shell.terminate()
            _, _, err = wait_exit(shell, 30)
            # What the setup left the shell: its own folder for the filter, or no filter at all.
            compiled = "navigation filter could not be compiled" not in err
            check(f"{setup}: the filter is compiled only where a folder can hold it",
                  compiled == (SETUPS[setup][1] is not full_folder), err[-2000:])
            left = [name for name in os.listdir(runtime) if name.startswith("navigation-filter-")]
            check(f"{setup}: the run's own folder for the filter is gone", not left, left)
            if os.path.ismount(runtime):
                sh("umount", os.path.join(runtime, ".flatpak"))
                sh("umount", runtime)

        for figure in figures:
            print("figure: " + figure, flush=True)
    check.finish()


if __name__ == "__main__":
    main()
