# SPDX-License-Identifier: MIT
"""The Linux package for its users: the desktop entry and the metainfo in
English and Chinese, as the desktop reads them, and `scripts/setup` without
--all giving what building the package needs, with no .NET SDK on the machine.

usage: packaging_i18n.py SOURCE_DIR BUILD_DIR APP_IDENTIFIER entries|setup
"""

import json
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from checks import Checks, sh  # noqa: E402

SOURCE, BUILD, APP_IDENTIFIER, CASE = sys.argv[1:5]
WORK = os.path.join(BUILD, "packaging-i18n")
GENERATED = os.path.join(BUILD, "packaging", "linux")
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"

# GLib's own reading of the entry: the menu's search and the names it shows.
DESKTOP_READER = r"""
import json, sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
print(json.dumps({
    "name": info.get_name(), "generic": info.get_generic_name(),
    "comment": info.get_description(), "keywords": info.get_keywords(),
    "found": {q: [a for hits in Gio.DesktopAppInfo.search(q) for a in hits]
              for q in sys.argv[2:]}}))
"""


def read_entry(data_dir, language, *queries):
    desktop = os.path.join(data_dir, "applications", f"{APP_IDENTIFIER}.desktop")
    # GLib skips an entry whose command is not on PATH.
    command = os.path.join(WORK, "bin", "tavora-ai-desktop")
    if not os.path.exists(command):
        os.makedirs(os.path.dirname(command), exist_ok=True)
        with open(command, "w") as file:
            file.write("#!/bin/sh\n")
        os.chmod(command, 0o755)
    env = dict(os.environ, XDG_DATA_DIRS=data_dir, XDG_DATA_HOME=os.path.join(WORK, "no-home"),
               LANGUAGE=language, LC_ALL="C.UTF-8",
               PATH=f"{os.path.dirname(command)}:{os.environ.get('PATH', '/usr/bin:/bin')}")
    # python3-gi belongs to Debian's interpreter.
    result = sh("/usr/bin/python3", "-c", DESKTOP_READER, desktop, *queries, env=env)
    return json.loads(result.stdout)


def case_entries(check):
    desktop = os.path.join(GENERATED, f"{APP_IDENTIFIER}.desktop")
    metainfo = os.path.join(GENERATED, f"{APP_IDENTIFIER}.metainfo.xml")
    result = sh("desktop-file-validate", desktop, check=False)
    check("desktop-file-validate accepts the entry",
          result.returncode == 0 and not result.stdout.strip(), result.stdout)
    result = sh("appstreamcli", "validate", "--no-net", "--pedantic", metainfo, check=False)
    check("appstreamcli validate accepts the metainfo", result.returncode == 0, result.stdout)

    data_dir = os.path.join(WORK, "share")
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(data_dir, "applications"))
    shutil.copy(desktop, os.path.join(data_dir, "applications"))
    app = f"{APP_IDENTIFIER}.desktop"
    english = read_entry(data_dir, "C", "workbench", "工作台")
    chinese = read_entry(data_dir, "zh_CN", "工作台", "workbench", "人工智能")
    check("in English the entry reads as before",
          (english["name"], english["generic"], english["comment"]) ==
          ("TavoraAI", "AI Workbench", "Desktop client of the TavoraAI cloud workbench"), english)
    check("on a Chinese desktop the product name stays and the rest is Chinese",
          (chinese["name"], chinese["generic"], chinese["comment"]) ==
          ("TavoraAI", "AI 工作台", "TavoraAI 云端工作台的桌面客户端"), chinese)
    check("searching the Chinese menu for 工作台, 人工智能 or workbench finds it",
          all(app in chinese["found"][q] for q in ("工作台", "workbench", "人工智能")), chinese)
    check("the English menu finds it by workbench, not by the Chinese words",
          app in english["found"]["workbench"] and app not in english["found"]["工作台"], english)

    root = ET.parse(metainfo).getroot()
    for path in ("description/p", "keywords/keyword"):
        texts = {e.get(XML_LANG): " ".join(e.text.split()) for e in root.findall(path)}
        check(f"metainfo {path}: English and Chinese",
              None in texts and any("\u4e00" <= c <= "\u9fff" for c in texts.get("zh-CN", "")),
              texts)
    names = {e.get(XML_LANG): e.text for e in root.findall("name")}
    summaries = {e.get(XML_LANG): e.text for e in root.findall("summary")}
    check("the metainfo keeps the product name and translates the summary",
          names == {None: "TavoraAI", "zh-CN": "TavoraAI"} and
          summaries.get("zh-CN") == chinese["comment"] and
          summaries.get(None) == english["comment"], (names, summaries))


# ---- scripts/setup ----

# What a machine for the Linux shell alone must not get.
NOT_FOR_LINUX_ONLY = ("wine", "wine64", "g++-mingw-w64-x86-64-posix", "nsis", "chromium", "sway",
                      "xvfb", "nodejs", "npm", "libgtest-dev", "lintian", "clang-19")


def stub(folder, name, body):
    path = os.path.join(folder, name)
    with open(path, "w") as file:
        file.write(f'#!/bin/sh\necho "{name} $*" >> "{folder}/calls"\n{body}\n')
    os.chmod(path, 0o755)


def path_without_dotnet():
    """One folder with every program of the system's PATH but the .NET SDK's."""
    folder = os.path.join(WORK, "path")
    if not os.path.isdir(folder):
        os.makedirs(folder)
        for directory in os.environ.get("PATH", "/usr/bin:/bin").split(":"):
            for name in os.listdir(directory) if os.path.isdir(directory) else ():
                target = os.path.join(folder, name)
                if name != "dotnet" and not os.path.lexists(target):
                    os.symlink(os.path.join(directory, name), target)
    return folder


def run_setup(*args):
    """scripts/setup in a copy of the files it reads, on a machine that seems
    to have nothing installed: what it would ask apt-get for and what else it
    runs. Without a restored WebView2 SDK, as on a fresh checkout."""
    checkout = os.path.join(WORK, "checkout")
    shutil.rmtree(checkout, ignore_errors=True)
    for part in ("scripts/setup", "tools/webview2_sdk", "tests/js/package-lock.json"):
        target = os.path.join(checkout, part)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        copy = shutil.copytree if os.path.isdir(os.path.join(SOURCE, part)) else shutil.copy
        copy(os.path.join(SOURCE, part), target)
    stubs = os.path.join(WORK, "stubs")
    shutil.rmtree(stubs, ignore_errors=True)
    os.makedirs(stubs)
    stub(stubs, "dpkg-query", "exit 1")  # nothing is installed
    stub(stubs, "sudo", 'exec "$@"')
    for name in ("apt-get", "npm", "node"):
        stub(stubs, name, "exit 0")
    if "--all" in args:
        stub(stubs, "dotnet", "exit 0")
    env = dict(os.environ, PATH=f"{stubs}:{path_without_dotnet()}")
    result = subprocess.run([os.path.join(checkout, "scripts", "setup"), *args], env=env,
                            capture_output=True, text=True, timeout=120)
    log = os.path.join(stubs, "calls")
    calls = open(log).read().splitlines() if os.path.exists(log) else []
    installs = [call.split() for call in calls
                if call.startswith("apt-get") and " install " in call]
    packages = {p for call in installs for p in call[2:] if not p.startswith("-")}
    return result, calls, packages


def owners(paths):
    """The Debian packages that own each file (by its name or the file it links to)."""
    found = {}
    candidates = {}
    for path in paths:
        names = {path, os.path.realpath(path)}
        # Packages of this release may still name their files under /bin, /lib.
        names |= {name[4:] for name in names
                  if name.startswith(("/usr/bin/", "/usr/sbin/", "/usr/lib/"))}
        candidates[path] = names
    names = sorted({name for names in candidates.values() for name in names})
    result = sh("dpkg-query", "-S", *names, check=False)
    by_name = {}
    for line in result.stdout.splitlines():
        if line.startswith("diversion "):
            continue
        packages, _, name = line.partition(": ")
        for package in packages.split(", "):
            by_name.setdefault(name, set()).add(package.split(":")[0])
    for path, names in candidates.items():
        found[path] = set().union(*(by_name.get(name, set()) for name in names))
    return found


def closure(packages):
    result = sh("apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests",
                "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances", *packages)
    reached = {line.strip("<>").split(":")[0] for line in result.stdout.splitlines()
               if line and not line.startswith(" ")}
    # A plain Debian system has its essential and required packages.
    base = sh("dpkg-query", "-W", "-f", "${Package} ${Essential} ${Priority}\n").stdout
    reached |= {line.split()[0] for line in base.splitlines()
                if " yes " in line or line.endswith(" required")}
    return reached


def files_of_the_build(build):
    """Every system file the package's build read or ran: headers, libraries
    linked, compilers and the tools CPack calls."""
    used = set()
    deps = sh("ninja", "-C", build, "-t", "deps").stdout
    used |= {line.strip() for line in deps.splitlines() if line.startswith("    /usr/")}
    commands = sh("ninja", "-C", build, "-t", "commands", "tavora-shell").stdout
    used |= {token for token in commands.split()
             if token.startswith("/usr/") and token.endswith((".so", ".a"))}
    cache = dict(line.split("=", 1) for line in open(os.path.join(build, "CMakeCache.txt"))
                 if "=" in line and not line.startswith(("#", "//")))
    for key, value in cache.items():
        if key.split(":")[0] in ("CMAKE_CXX_COMPILER", "CMAKE_C_COMPILER", "CMAKE_AR",
                                 "CMAKE_STRIP", "CMAKE_LINKER", "CMAKE_MAKE_PROGRAM",
                                 "PKG_CONFIG_EXECUTABLE", "CMAKE_COMMAND"):
            used.add(value.strip())
    for tool in ("cmake", "cpack", "dpkg-shlibdeps", "dpkg-deb", "file", "gzip", "pkg-config"):
        used.add(shutil.which(tool) or tool)
    return used


def case_setup(check):
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    result, calls, linux = run_setup()
    check("scripts/setup succeeds with no .NET SDK on PATH",
          result.returncode == 0, result.stdout + result.stderr)
    check("... running neither dotnet nor npm",
          not any(call.split()[0] in ("dotnet", "npm", "node") for call in calls),
          [call for call in calls if not call.startswith("dpkg-query")])
    unwanted = sorted(linux.intersection(NOT_FOR_LINUX_ONLY))
    check("... nor installing Wine, mingw, a browser, a compositor or test tools",
          linux and not unwanted, unwanted or calls)

    result, calls, everything = run_setup("--all")
    check("scripts/setup --all restores the WebView2 SDK and the npm test tools",
          result.returncode == 0 and any(c.startswith("dotnet restore") for c in calls) and
          "npm ci --no-audit --no-fund --loglevel=error" in calls, result.stderr + str(calls))
    check("... and installs everything the Linux set has and the package checks' tools",
          linux < everything and {"desktop-file-utils", "appstream", "lintian"} <= everything,
          sorted(linux - everything))

    # The package, built as scripts/package builds it, in a folder of this test.
    build = os.path.join(BUILD, "packaging-i18n-release")
    sh("cmake", "--preset", "release", "-B", build, cwd=SOURCE)
    sh("cmake", "--build", build, "--target", "tavora-shell", "package_files", "-j", "3")
    packages = os.path.join(WORK, "packages")
    sh("cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", packages)
    debs = [f for f in os.listdir(packages) if f.endswith(".deb")]
    check("the package is built", len(debs) == 1, os.listdir(packages))

    reachable = closure(sorted(linux))
    found = owners(sorted(files_of_the_build(build)))
    missing = {}
    for path, pkgs in sorted(found.items()):
        if not pkgs & reachable:
            missing.setdefault(", ".join(sorted(pkgs)) or "no package", []).append(path)
    check("every header, library and tool the build used comes with scripts/setup's packages",
          len(found) > 100 and not missing,
          {owner: f"{paths[0]} and {len(paths) - 1} more" for owner, paths in missing.items()})
    if debs:
        depends = sh("dpkg-deb", "-f", os.path.join(packages, debs[0]), "Depends").stdout
        icu = sh("dpkg-query", "-W", "-f", "${Depends}", "libicu-dev").stdout
        check("the package depends on the ICU of the release it was built on",
              any(part.split()[0] in depends for part in icu.split(", ") if "libicu" in part),
              (depends, icu))


def main():
    check = Checks()
    {"entries": case_entries, "setup": case_setup}[CASE](check)
    check.finish()


if __name__ == "__main__":
    main()
