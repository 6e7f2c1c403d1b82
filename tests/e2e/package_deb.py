# SPDX-License-Identifier: MIT
"""The Linux package: built from the release preset, checked with lintian,
desktop-file-validate and appstreamcli, installed with apt-get, run against
the stand-in service, then removed, leaving nothing but the user's profile.
Changes the machine's installed packages: run it as root on a test machine.

usage: package_deb.py SOURCE_DIR HOME_DOMAIN APP_IDENTIFIER VERSION
"""

import fcntl
import glob
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from checks import Checks, sh  # noqa: E402
from shellenv import INSIDE_FLAG, Response, ShellEnv, harness_page, wait_exit  # noqa: E402

SOURCE, HOME, APP_IDENTIFIER, VERSION = sys.argv[1:5]
PACKAGE = "tavora-ai-desktop"
DEB = os.path.join(SOURCE, "build", "packages", f"{PACKAGE}_{VERSION}_amd64.deb")
COMMAND = f"/usr/bin/{PACKAGE}"
UA_TOKEN = "TavoraDesktop/1.1.0 TVGate/"


def apt(*args):
    # Other programs may hold the package database: wait for them.
    return sh("flock", "/tmp/apt.lock", "apt-get", "-o", "DPkg::Lock::Timeout=600", "-y", *args,
              env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def build_and_inspect(check):
    sh(os.path.join(SOURCE, "scripts", "package"))
    check("scripts/package writes the package named after the project version",
          os.path.isfile(DEB), glob.glob(os.path.join(SOURCE, "build", "packages", "*")))
    fields = {line.split(":", 1)[0]: line.split(":", 1)[1].strip()
              for line in sh("dpkg-deb", "-f", DEB).stdout.splitlines() if ":" in line[:30]}
    check("the version is the project's", fields.get("Version") == VERSION, fields)
    depends = fields.get("Depends", "")
    check("dependencies are computed from the binary",
          "libwebkit2gtk-4.1-0" in depends and "libc6" in depends, depends)
    lintian = sh("lintian", "--fail-on", "error", "--allow-root", DEB, check=False)
    check("lintian reports no errors", lintian.returncode == 0 and
          not any(line.startswith("E:") for line in lintian.stdout.splitlines()),
          lintian.stdout + lintian.stderr)
    listing = sh("dpkg-deb", "-c", DEB).stdout
    return [line.split()[5].lstrip(".") for line in listing.splitlines()]


def installed_checks(check, files):
    desktop = f"/usr/share/applications/{APP_IDENTIFIER}.desktop"
    metainfo = f"/usr/share/metainfo/{APP_IDENTIFIER}.metainfo.xml"
    check("the command is installed and runs the stripped binary",
          os.path.realpath(COMMAND).startswith("/usr/lib/") and
          "not stripped" not in sh("file", "-L", COMMAND).stdout, sh("file", "-L", COMMAND).stdout)
    for size in ("16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256", "128x128@2"):
        icon = f"/usr/share/icons/hicolor/{size}/apps/{APP_IDENTIFIER}.png"
        check(f"icon {size} is installed", icon in files and os.path.isfile(icon))
    with open(desktop) as entry:
        text = entry.read()
    check("the desktop entry names the product, the command and the icon",
          "\nName=TavoraAI\n" in text and f"\nExec={PACKAGE}\n" in text and
          f"\nIcon={APP_IDENTIFIER}\n" in text, text)
    result = sh("desktop-file-validate", desktop, check=False)
    check("desktop-file-validate accepts the entry",
          result.returncode == 0 and "error" not in result.stdout, result.stdout)
    result = sh("appstreamcli", "validate", "--no-net", metainfo, check=False)
    check("appstreamcli validate accepts the metainfo", result.returncode == 0, result.stdout)
    with open(metainfo) as file:
        check("the metainfo carries the project version", f'version="{VERSION}"' in file.read())


def run_installed(check):
    # The harness re-runs this script in private namespaces; only that part runs there.
    command = [sys.executable, os.path.abspath(__file__), *sys.argv[1:], "--run"]
    result = subprocess.run(command, capture_output=True, text=True)
    print(result.stdout, end="", flush=True)
    check("the installed program runs against the stand-in", result.returncode == 0,
          result.stderr[-3000:])
    profiles = [line.split(" ", 1)[1] for line in result.stdout.splitlines()
                if line.startswith("profile ")]
    return profiles[0] if profiles else None


def run_inside():
    check = Checks()
    with ShellEnv([HOME], keep=True) as env:
        env.route(HOME, "/", Response(200, harness_page("main", "<p>workbench</p>")))
        shell = env.start(COMMAND)
        first = env.hub.wait_request(HOME, "/", process=shell)
        check("the first request carries the user agent",
              UA_TOKEN in first.headers.get("user-agent", ""), first.headers)
        env.hub.wait_hello("main")
        env.find_window("^TavoraAI$").close()
        status, _, err = wait_exit(shell, 30)
        check("closing the window ends the installed program with status 0", status == 0, err)
        profile = os.path.join(env.data_home, APP_IDENTIFIER)
        check("the profile folder is made", os.path.isdir(profile))
        print(f"profile {profile}", flush=True)
    check.finish()


def main():
    if sys.argv[-1] == "--run" or os.environ.get(INSIDE_FLAG) == "1":
        sys.argv = [a for a in sys.argv if a != "--run"]
        run_inside()
        return
    check = Checks()
    files = build_and_inspect(check)
    # The package is the machine's: another checkout's run of this test must not
    # install or remove it between our install and our last look.
    with open("/tmp/tavora-package-deb.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        apt("install", "--no-install-recommends", DEB)
        profile = None
        try:
            installed_checks(check, files)
            profile = run_installed(check)
        finally:
            apt("remove", PACKAGE)
        left = [path for path in files if not path.endswith("/") and os.path.lexists(path)]
        left += [path for path in (f"/usr/lib/{PACKAGE}", f"/usr/share/doc/{PACKAGE}")
                 if os.path.lexists(path)]
        state = sh("dpkg-query", "-W", "-f", "${Status}", PACKAGE, check=False).stdout
    check("removing the package leaves none of its files",
          not left and "installed" not in state.replace("not-installed", ""), f"{left} {state}")
    check("the user's profile stays", profile is not None and os.path.isdir(profile), profile)
    if profile:
        shutil.rmtree(os.path.dirname(os.path.dirname(profile)), ignore_errors=True)
    check.finish()


if __name__ == "__main__":
    main()
