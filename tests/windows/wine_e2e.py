# SPDX-License-Identifier: MIT
"""End-to-end checks of the Windows build under Wine (and Xvfb where a window
shows). Each case is one ctest test; they share one private Wine prefix that
the `prefix` case makes and the `cleanup` case removes.

usage: wine_e2e.py --build WINDOWS_BUILD_DIR --source SOURCE_DIR --work WORK_DIR
                   [--company NAME] CASE
"""

import argparse
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e" / "harness"))
from checks import Checks  # noqa: E402
from waits import eventually  # noqa: E402
from xvfb import start_xvfb  # noqa: E402

RUNTIME_MISSING = ("Failed to setup app: error encountered during setup hook: runtime error: "
                   "Could not find the webview runtime, make sure it is installed\n")
DOWNLOAD_PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
DIALOG_TEXT = (
    "Could not find the WebView2 Runtime.\n\n"
    "Make sure it is installed or download it from "
    f'<A href="{DOWNLOAD_PAGE}">{DOWNLOAD_PAGE}</A>\n\n'
    "You may have it installed on another user account, but it is not available for this one.\n")
APP_IDENTIFIER = "ai.tavora.workbench.desktop"
FAIL_FAST_STATUS = 0xC0000409


class Process:
    """A program whose output goes to files: Wine's helper processes inherit the
    standard streams and may outlive the program, so pipes would not close."""

    def __init__(self, command, env):
        self.out = tempfile.TemporaryFile("w+")
        self.err = tempfile.TemporaryFile("w+")
        self.process = subprocess.Popen(command, env=env, stdout=self.out, stderr=self.err,
                                        stdin=subprocess.DEVNULL)

    def wait(self, timeout=60):
        self.returncode = self.process.wait(timeout)
        self.out.seek(0)
        self.err.seek(0)
        self.stdout = self.out.read()
        self.stderr = self.err.read()
        return self


class Wine:
    def __init__(self, args):
        self.args = args
        self.build = Path(args.build)
        self.source = Path(args.source)
        self.work = Path(args.work)
        self.prefix = self.work / "prefix"
        self.bin = self.work / "bin"
        self.opened = self.work / "opened-links.txt"
        self.display = None
        self.xvfb = None

    def has_engine_binding(self):
        cache = (self.build / "CMakeCache.txt").read_text()
        return "TAVORA_HAS_WEBVIEW2_BINDING:INTERNAL=ON" in cache

    @property
    def shell(self):
        return self.build / "src" / "main" / "tavora-shell.exe"

    @property
    def probe(self):
        return self.build / "tests" / "windows" / "window_probe.exe"

    @property
    def run_child(self):
        return self.build / "tests" / "windows" / "run_child.exe"

    def env(self, **extra):
        env = dict(os.environ)
        env.pop("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", None)
        env.update(WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=",
                   # winebrowser opens links with the first of these it finds: our recorder.
                   PATH=f"{self.bin}:{env.get('PATH', '/usr/bin:/bin')}")
        if self.display:
            env["DISPLAY"] = self.display
        else:
            env.pop("DISPLAY", None)
        env.update(extra)
        return env

    def wine(self, *command, timeout=120, **extra):
        return self.start(*command, **extra).wait(timeout)

    def start(self, *command, **extra):
        return Process(["wine", *map(str, command)], self.env(**extra))

    def wineserver(self, flag):
        subprocess.run(["wineserver", flag], env=self.env(), timeout=120, check=False)

    def keep_server(self):
        """Starts the prefix's Wine server anew, kept until `wineserver -k`. Debian's
        wineserver shuts down as soon as its last program ends (-p0); a program that
        connects meanwhile is ended with the rest, exit status 1, before it runs."""
        self.wineserver("-k")
        # The server outlives this call: it must not hold the test's output open.
        subprocess.run(["wineserver", "-p"], env=self.env(), timeout=120, check=False,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def processes(self):
        """The command lines of the processes that run in this prefix."""
        marker = b"\0WINEPREFIX=" + str(self.prefix).encode() + b"\0"
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if marker not in b"\0" + f.read():
                        continue
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    found.append(f.read().replace(b"\0", b" ").decode(errors="replace").strip())
            except OSError:
                continue
        return found

    def make_prefix(self):
        self.bin.mkdir(parents=True, exist_ok=True)
        recorder = self.bin / "xdg-open"
        recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{self.opened}"\n')
        recorder.chmod(0o755)
        if (self.prefix / "system.reg").exists():
            return True
        subprocess.run(["wineboot", "-i"], env=self.env(), capture_output=True, timeout=300)
        self.wineserver("-w")
        return (self.prefix / "system.reg").exists()

    def __enter__(self):
        self.xvfb, self.display = start_xvfb()
        return self

    def __exit__(self, *exc):
        self.wineserver("-k")
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait(timeout=30)
        self.display = None

    def xdotool(self, *args, timeout=60):
        return subprocess.run(["xdotool", *args], env=self.env(), capture_output=True, text=True,
                              timeout=timeout).stdout.split()

    def key(self, name):
        # The window's thread takes keys in the order they were typed, so Tab moves
        # the focus before Return comes; what the keys do is waited for by the caller.
        subprocess.run(["xdotool", "key", name], env=self.env(), check=False)

    def screenshot(self, name):
        path = self.work / name
        subprocess.run(["import", "-window", "root", str(path)], env=self.env(), check=False)
        return path


def parse_lines(text):
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


def rect(value):
    left, top, right, bottom = map(int, value.split(","))
    return left, top, right, bottom


# ---- resources: the PE file's resource directory, read byte by byte ----

def pe_resources(path):
    """{(type, name, language): bytes} of a PE file's resource directory."""
    data = Path(path).read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    sections_count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, _ = struct.unpack_from("<II", data, directories + 2 * 8)
    sections = []
    for i in range(sections_count):
        s = optional + optional_size + 40 * i
        size, rva, raw_size, raw = struct.unpack_from("<IIII", data, s + 8)
        sections.append((rva, max(size, raw_size), raw))

    def offset(rva):
        for start, size, raw in sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} outside every section")

    base = offset(rsrc_rva)

    def entries(table):
        named, ids = struct.unpack_from("<HH", data, base + table + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + table + 16 + 8 * i)
            yield (name if not name & 0x80000000 else f"name@{name & 0x7FFFFFFF:#x}"), target

    found = {}
    for rtype, t1 in entries(0):
        for name, t2 in entries(t1 & 0x7FFFFFFF):
            for lang, leaf in entries(t2 & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                found[(rtype, name, lang)] = data[offset(rva):offset(rva) + size]
    return found


def version_block(blob):
    """Parses a VS_VERSIONINFO block into (key, value, children)."""
    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", blob, at)
        end = at + length
        key_end = at + 6
        while blob[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = blob[at + 6:key_end].decode("utf-16-le")
        pos = (key_end + 2 + 3) & ~3
        if kind == 1:  # text, value_length counts characters with the NUL
            value = blob[pos:pos + 2 * value_length].decode("utf-16-le")
            pos += 2 * value_length
        else:
            value = blob[pos:pos + value_length]
            pos += value_length
        children = []
        pos = (pos + 3) & ~3
        while pos < end:
            child, pos = node(pos)
            children.append(child)
            pos = (pos + 3) & ~3
        return (key, value, children), end
    return node(0)[0]


def case_resources(w, check):
    res = pe_resources(w.shell)
    icon_sizes = [16, 24, 32, 48, 64, 128, 256]
    expected_keys = {(3, i + 1, 1033) for i in range(7)} | {(14, 32512, 1033), (16, 1, 1033),
                                                            (24, 1, 1033)}
    check("exactly the icons, the icon group, the version block and the manifest, all 1033",
          set(res) == expected_keys, sorted(map(str, res)))
    pngs = [(w.source / "icons" / f"{s}x{s}.png").read_bytes() for s in icon_sizes]
    for i, png in enumerate(pngs):
        check(f"RT_ICON {i + 1} is icons/{icon_sizes[i]}x{icon_sizes[i]}.png byte for byte",
              res.get((3, i + 1, 1033)) == png)

    group = res.get((14, 32512, 1033), b"")
    expected_group = struct.pack("<HHH", 0, 1, 7) + b"".join(
        struct.pack("<BBBBHHIH", s % 256, s % 256, 0, 0, 1, 32, len(png), i + 1)
        for i, (s, png) in enumerate(zip(icon_sizes, pngs)))
    check("group 32512: header 0/1/7, seven 14-byte entries, planes 1, 32 bits, sizes, ids 1-7",
          group == expected_group, group.hex())

    manifest = res.get((24, 1, 1033), b"")
    check("manifest is resources/tavora.manifest byte for byte",
          manifest == (w.source / "resources" / "tavora.manifest").read_bytes())
    text = manifest.decode("utf-8", "replace")
    check("manifest: 334 bytes, one line, no XML declaration",
          len(manifest) == 334 and text.count("\n") <= 1 and text.endswith(("\n", ">"))
          and "\r" not in text and not text.startswith("<?xml"), len(manifest))
    check("manifest declares the Common-Controls 6.0.0.0 dependency and nothing else",
          re.fullmatch(
              r'<assembly xmlns="urn:schemas-microsoft-com:asm\.v1" manifestVersion="1\.0">\s*'
              r'<dependency>\s*<dependentAssembly>\s*<assemblyIdentity type="win32" '
              r'name="Microsoft\.Windows\.Common-Controls" version="6\.0\.0\.0" '
              r'processorArchitecture="\*" publicKeyToken="6595b64144ccf1df" language="\*"\s*/>'
              r'\s*</dependentAssembly>\s*</dependency>\s*</assembly>\s*', text) is not None, text)

    key, fixed, children = version_block(res.get((16, 1, 1033), b""))
    check("version block key", key == "VS_VERSION_INFO", key)
    fields = struct.unpack("<13I", fixed) if len(fixed) == 52 else ()
    check("fixed part: signature, structure version, 1.1.0.0 twice, mask 0x3F, flags 0, "
          "OS 0x40004, application, subtype 0, date 0",
          fields == (0xFEEF04BD, 0x00010000, 0x00010001, 0x00000000, 0x00010001, 0x00000000,
                     0x3F, 0, 0x00040004, 1, 0, 0, 0), [hex(f) for f in fields])
    names = [c[0] for c in children]
    check("StringFileInfo then VarFileInfo", names == ["StringFileInfo", "VarFileInfo"], names)
    tables = children[0][2] if children else []
    strings = [(s[0], s[1]) for s in tables[0][2]] if tables else []
    check("one string table 000004b0", [t[0] for t in tables] == ["000004b0"], tables)
    company = w.args.company
    check("strings in order: CompanyName, FileDescription, FileVersion, ProductName, ProductVersion",
          strings == [("CompanyName", company + "\0"), ("FileDescription", "TavoraAI\0"),
                      ("FileVersion", "1.1.0\0"), ("ProductName", "TavoraAI\0"),
                      ("ProductVersion", "1.1.0\0")], strings)
    var = children[1][2] if len(children) > 1 else []
    check("Translation: language 0x0000, code page 0x04B0",
          [(v[0], v[1]) for v in var] == [("Translation", struct.pack("<HH", 0, 0x04B0))], var)


# ---- the runtime-missing dialog and the fail-fast end ----

def answer_dialog(w, check, label):
    """Reads the dialog, opens its link by keyboard, then presses OK."""
    found = w.xdotool("search", "--sync", "--onlyvisible", "--name", "^Error$", timeout=90)
    check(f"{label}: a window titled \"Error\" shows", bool(found))
    if not found:
        return
    controls = [line.split("=", 1)[1].split("|", 1)
                for line in w.wine(w.probe, "read-dialog", "Error").stdout.splitlines()
                if line.startswith("control=")]
    texts = [text.replace("\\n", "\n") for kind, text in controls if kind == "SysLink"]
    check(f"{label}: the dialog's text, with the download page as link target and text",
          texts == [DIALOG_TEXT], texts)
    check(f"{label}: one button, OK", [t for k, t in controls if k == "Button"] == ["OK"], controls)
    check(f"{label}: an icon", any(k == "Static" for k, _ in controls), controls)
    w.screenshot(f"runtime-missing-{label}.png")

    subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], env=w.env(), check=False,
                   capture_output=True)
    w.opened.unlink(missing_ok=True)
    w.key("Tab")  # the link
    w.key("Return")
    eventually(w.opened.exists, 10)
    opened = w.opened.read_text().split() if w.opened.exists() else []
    check(f"{label}: the link opens the download page with the system's handler",
          opened == [DOWNLOAD_PAGE], opened)
    check(f"{label}: the dialog stays open after the link",
          bool(w.xdotool("search", "--onlyvisible", "--name", "^Error$")))
    w.key("Tab")  # OK
    w.key("Return")


def case_runtime_missing(w, check):
    with w:
        shell = w.start(w.shell, "--ignored", "arguments")
        answer_dialog(w, check, "direct")
        err = shell.wait(60).stderr
        check("direct: the one diagnostic on stderr", err == RUNTIME_MISSING, err)
        check("direct: exit status 9 as the Linux shell sees 0xC0000409", shell.returncode == 9,
              shell.returncode)

        parent = w.start(w.run_child, w.shell)
        answer_dialog(w, check, "child")
        out, err = parent.wait(60).stdout, parent.stderr
        check("child: the diagnostic reaches the parent's stderr", err == RUNTIME_MISSING, err)
        check("child: a Windows parent sees status 0xC0000409",
              parse_lines(out).get("exit_status") == f"0x{FAIL_FAST_STATUS:08X}", out)


def case_runtime_env(w, check):
    """A stand-in loader beside the executable reports a runtime and prints the
    runtime-folder variable as it sees it."""
    with tempfile.TemporaryDirectory(dir=w.work) as folder, w:
        shell = shell_beside(w, folder, fake_loader(w))
        profile = glob.glob(str(w.prefix / "drive_c" / "users" / "*" / "AppData" / "Local"))
        for p in profile:
            shutil.rmtree(Path(p) / APP_IDENTIFIER, ignore_errors=True)

        inherited = "C:\\fixed runtime\\145.0.3800.47"
        runs = {"inherited": w.wine(shell, WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=inherited),
                "unset": w.wine(shell)}
        for name, run in runs.items():
            seen = re.findall(r"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=(.*)", run.stderr)
            expected = inherited if name == "inherited" else "(unset)"
            check(f"{name}: the runtime check sees the variable unchanged, once",
                  seen == [expected], run.stderr)
            check(f"{name}: the check asks for no browser folder of its own",
                  "browser_folder=none" in run.stderr, run.stderr)
            check(f"{name}: no runtime-missing dialog or error", "Could not find" not in run.stderr,
                  run.stderr)
            diagnostic = run.stderr.splitlines()[-1] if run.stderr else ""
            failure = ("failed to create the web view environment: " if w.has_engine_binding()
                       else "this build has no WebView2 engine binding")
            check(f"{name}: the engine's failure is fatal, with the engine's error",
                  diagnostic.startswith("Failed to setup app: error encountered during setup "
                                        "hook: runtime error: " + failure)
                  and run.returncode == 9, (diagnostic, run.returncode))
        check("the profile folder was created under the local application data folder",
              any((Path(p) / APP_IDENTIFIER).is_dir() for p in profile), profile)

        # A file where the profile folder belongs: the diagnostic names the folder.
        for p in profile:
            shutil.rmtree(Path(p) / APP_IDENTIFIER, ignore_errors=True)
            (Path(p) / APP_IDENTIFIER).write_text("in the way\n")
        run = w.wine(shell)
        for p in profile:
            (Path(p) / APP_IDENTIFIER).unlink()
        diagnostic = run.stderr.splitlines()[-1] if run.stderr else ""
        check("a profile folder that cannot be created is fatal, and the diagnostic names it",
              re.match(r"Failed to setup app: error encountered during setup hook: runtime error: "
                       r"failed to create the profile folder C:\\users\\[^\\]+\\AppData\\"
                       r"Local\\" + re.escape(APP_IDENTIFIER) + ": .+", diagnostic, re.I) is not None
              and run.returncode == 9, (diagnostic, run.returncode))


# ---- the window and the default window icon, through the platform library ----

def set_dpi(w, dpi):
    w.wine("reg", "add",
           "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts",
           "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
    w.wineserver("-k")
    w.wineserver("-w")


def shell_beside(w, folder, loader):
    """A copy of the shell in `folder` with `loader` (a path, bytes, or None)
    as its WebView2Loader.dll."""
    shutil.copy(w.shell, folder)
    if isinstance(loader, bytes):
        (Path(folder) / "WebView2Loader.dll").write_bytes(loader)
    elif loader is not None:
        shutil.copy(loader, Path(folder) / "WebView2Loader.dll")
    return Path(folder) / "tavora-shell.exe"


def fake_loader(w):
    return w.build / "tests" / "windows" / "fake_runtime" / "WebView2Loader.dll"


def check_window(w, check, scale, label):
    """The shell's own window, held open by a runtime whose environment never
    completes; the probe reads it from outside, then closes it."""
    # The first program of a Wine session lends its standard streams to Wine's
    # services, whose own faults (one seen: winedevice's IoCreateDevice while
    # the session was young) would then read as the shell's: start another first.
    w.keep_server()
    w.wine("cmd", "/c", "exit")
    with tempfile.TemporaryDirectory(dir=w.work) as folder:
        shell = w.start(shell_beside(w, folder, fake_loader(w)), FAKE_LOADER_ENVIRONMENT="hang")
        # The icon as the X server has it (Wine answers WM_GETICON only in-process).
        found = w.xdotool("search", "--sync", "--onlyvisible", "--name", "^TavoraAI$",
                          timeout=180)
        icon = subprocess.run(["xprop", "-id", found[0], "_NET_WM_ICON"], env=w.env(),
                              capture_output=True, text=True).stdout if found else ""
        got = parse_lines(w.wine(w.probe, "inspect", "TavoraAI", timeout=180).stdout)
        shell.wait(120)
    if "client_rect" not in got:
        check(f"{label}: the shell made a window", False, got)
        return
    client = rect(got["client_rect"])
    outer = rect(got["window_rect"])
    work = rect(got["work_area"])
    width, height = round(1440 * scale), round(900 * scale)
    check(f"{label}: client area {width} x {height}", client == (0, 0, width, height), client)
    check(f"{label}: title and visibility", got.get("title") == "TavoraAI"
          and got.get("visible") == "1", got)
    left_gap = outer[0] - work[0]
    right_gap = work[2] - outer[2]
    top_gap = outer[1] - work[1]
    bottom_gap = work[3] - outer[3]
    check(f"{label}: centred on the work area (equal margins, overflow included)",
          abs(left_gap - right_gap) <= 1 and abs(top_gap - bottom_gap) <= 1,
          (outer, work))
    minimum = (0, 0, round(1024 * scale), round(680 * scale))
    check(f"{label}: cannot be made smaller than 1024 x 680 logical",
          rect(got["client_after_shrink"]) == minimum, got["client_after_shrink"])
    side = round(32 * scale)  # the large-icon size follows the scaling
    check(f"{label}: the window shows the default window icon", f"Icon ({side} x {side})" in icon,
          icon[:200])
    own = [line for line in shell.stderr.splitlines() if not line.startswith("fake-loader:")]
    check(f"{label}: closed while its web view was being created, the shell ends with status 0 "
          "and no diagnostic", shell.returncode == 0 and own == [], (shell.returncode, own))


def decode_png(data):
    """RGBA bytes of an 8-bit RGBA non-interlaced PNG."""
    pos, width, idat = 8, 0, b""
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack_from(">II", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, out = zlib.decompress(idat), width * 4, bytearray()
    previous = bytearray(stride)
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += row
        previous = row
    return width, height, bytes(out)


def case_broken_loader(w, check):
    """A loader that is missing or unusable is a broken installation: its own
    diagnostic and the fail-fast end, never the runtime-missing dialog."""
    prefix = ("error while running TavoraAI desktop shell: broken installation: "
              "WebView2Loader.dll in the program's folder ")
    cases = {
        "missing": (None, "cannot be loaded: "),
        "not a DLL": (b"not a DLL\n", "cannot be loaded: "),
        "without the loader's entry points": (
            w.build / "tests" / "windows" / "icon_no_alpha.dll",
            "is not a WebView2 loader: it lacks GetAvailableCoreWebView2BrowserVersionString"),
    }
    with w:
        for name, (loader, reason) in cases.items():
            with tempfile.TemporaryDirectory(dir=w.work) as folder:
                shell = w.start(shell_beside(w, folder, loader))
                try:
                    shell.wait(90)
                except subprocess.TimeoutExpired:
                    shell.process.kill()
                    shell.wait(30)
                dialog = w.xdotool("search", "--onlyvisible", "--name", "^Error$")
                w.wineserver("-k")
                lines = shell.stderr.splitlines()
                check(f"{name}: one diagnostic naming the broken loader",
                      len(lines) == 1 and lines[0].startswith(prefix + reason), shell.stderr)
                check(f"{name}: fail-fast end (status 9 as the Linux shell sees 0xC0000409)",
                      shell.returncode == 9, shell.returncode)
                check(f"{name}: no runtime-missing dialog", not dialog, dialog)


def case_paths(w, check):
    with w:  # ends the prefix's processes afterwards, as every other case does
        run = w.wine(w.build / "tests" / "windows" / "path_rules.exe")
    check("paths that would swap a folder's root are refused, with Windows path syntax",
          run.returncode == 0 and "failures=0" in run.stdout, run.stdout + run.stderr)


def case_window(w, check):
    with w:
        set_dpi(w, 96)
        check_window(w, check, 1.0, "100 %")
        set_dpi(w, 120)
        try:
            check_window(w, check, 1.25, "125 %")
        finally:
            set_dpi(w, 96)


def case_icons(w, check):
    with w:
        set_dpi(w, 96)  # the large-icon size follows the prefix's scaling under Wine
        got = parse_lines(w.wine(w.probe, "default-icon").stdout)
        width, height, expected = decode_png((w.source / "icons" / "32x32.png").read_bytes())
        rgba = bytes.fromhex(got.get("rgba", ""))
        check("the default window icon is 32 x 32", got.get("size") == "32x32", got.get("size"))
        check("it equals the 32-pixel image, alpha included", rgba == expected)
        check("its corners are transparent", len(rgba) == 4096 and all(
            rgba[(y * 32 + x) * 4 + 3] == 0 for x, y in ((0, 0), (31, 0), (0, 31), (31, 31))))

        icons = w.build / "tests" / "windows"
        got = parse_lines(w.wine(w.probe, "group-icon", icons / "icon_no_alpha.dll").stdout)
        rgba = bytes.fromhex(got.get("rgba", ""))
        left = bytes([0, 0, 0, 0]) * 16
        right = bytes([0x33, 0x66, 0xCC, 0xFF]) * 16
        check("an icon without alpha gets its transparency from the mask",
              got.get("size") == "32x32" and rgba == (left + right) * 32, got.get("rgba", "")[:80])
        got = parse_lines(w.wine(w.probe, "group-icon", icons / "icon_mono.dll").stdout)
        check("a monochrome icon is refused",
              got.get("error") == "monochrome icons are not supported", got)


# ---- the installer ----

ENGLISH = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
# The installer's window title, from the installer's language table, and the
# Start-menu entry's description, a text of our own.
INSTALLER_LANGUAGES = (
    ("Chinese", "TavoraAI 安装", "TavoraAI 云端工作台的桌面客户端"),
    ("English", "TavoraAI Setup", "Desktop client of the TavoraAI cloud workbench"),
)


def chinese_locale(w):
    """Wine takes the system language from the C library's locale: zh_CN.UTF-8,
    compiled into the work folder (the machine need not have it)."""
    folder = w.work / "locales"
    if not (folder / "zh_CN.UTF-8" / "LC_CTYPE").exists():
        folder.mkdir(parents=True, exist_ok=True)
        subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8", str(folder / "zh_CN.UTF-8")],
                       capture_output=True, timeout=120)
    return {"LOCPATH": str(folder), "LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8"}


def window_names(w, pattern):
    ids = w.xdotool("search", "--onlyvisible", "--name", pattern)
    return {wid: subprocess.run(["xdotool", "getwindowname", wid], env=w.env(), text=True,
                                capture_output=True).stdout.strip() for wid in ids}


def installer_languages(w, check, setup, users):
    blocks = {lang: version_block(blob) for (kind, _, lang), blob in pe_resources(setup).items()
              if kind == 16}
    descriptions = {lang: dict((s[0], s[1]) for table in block[2][0][2] for s in table[2])
                    .get("FileDescription") for lang, block in blocks.items()}
    check("the installer's version block in English and Chinese",
          descriptions == {1033: "TavoraAI Setup\0", 2052: "TavoraAI 安装程序\0"}, descriptions)
    locales = {"Chinese": chinese_locale(w), "English": ENGLISH}
    for language, title, _ in INSTALLER_LANGUAGES:
        run = w.start(setup, **locales[language])
        names = eventually(lambda: window_names(w, "^TavoraAI"), 60)
        check(f"{language} locale: the installer opens in {language}",
              names and all(name.startswith(title + ":") for name in names.values()), names)
        for wid in names:  # Esc cancels
            w.xdotool("windowfocus", "--sync", wid)
            w.key("Escape")
        if not names:
            run.process.kill()
        run.wait(120)
        w.wineserver("-w")
    run = w.wine(setup, "/S", **locales["Chinese"])
    w.wineserver("-w")
    shortcut = glob.glob(str(users / "*" / "AppData" / "Roaming" / "Microsoft" / "Windows"
                             / "Start Menu" / "Programs" / "TavoraAI.lnk"))
    link = Path(shortcut[0]).read_bytes() if shortcut else b""
    check("installed under a Chinese locale, the Start-menu entry is described in Chinese",
          run.returncode == 0 and INSTALLER_LANGUAGES[0][2].encode("utf-16-le") in link,
          run.stderr or shortcut)
    folder = glob.glob(str(users / "*" / "AppData" / "Local" / "Programs" / "TavoraAI"))
    if folder:
        w.wine(Path(folder[0]) / "uninstall.exe", "/S", **locales["Chinese"])
        w.wineserver("-w")
    check("... and its uninstaller removes it", not any(Path(f).exists() for f in folder), folder)


def case_installer(w, check):
    setup = w.build / "installer" / "tavora-setup-1.1.0.exe"
    key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TavoraAI"
    users = w.prefix / "drive_c" / "users"
    with w:
        installer_languages(w, check, setup, users)
        run = w.wine(setup, "/S", **ENGLISH)
        w.wineserver("-w")
        check("the installer runs silently", run.returncode == 0, run.stderr)
        installed = glob.glob(str(users / "*" / "AppData" / "Local" / "Programs" / "TavoraAI"))
        folder = Path(installed[0]) if installed else None
        check("installed under the user's local programs folder",
              folder is not None and (folder / "tavora-shell.exe").read_bytes()
              == w.shell.read_bytes() and (folder / "uninstall.exe").exists(), installed)
        loader = w.build / "src" / "main" / "WebView2Loader.dll"
        if w.has_engine_binding():
            check("Microsoft's WebView2 loader is installed beside it",
                  folder is not None and (folder / "WebView2Loader.dll").read_bytes()
                  == loader.read_bytes())
        shortcut = glob.glob(str(users / "*" / "AppData" / "Roaming" / "Microsoft" / "Windows"
                                 / "Start Menu" / "Programs" / "TavoraAI.lnk"))
        check("a Start-menu entry", len(shortcut) == 1, shortcut)
        check("... described in English under an English locale", len(shortcut) == 1 and
              INSTALLER_LANGUAGES[1][2].encode("utf-16-le") in Path(shortcut[0]).read_bytes())
        entry = w.wine("reg", "query", key).stdout
        check("an uninstall entry for the user", "DisplayVersion" in entry and "1.1.0" in entry,
              entry)
        if folder is None:
            return
        w.wine(folder / "uninstall.exe", "/S")
        w.wineserver("-w")
        check("uninstalling removes the program folder", not folder.exists(),
              list(folder.iterdir()) if folder.exists() else [])
        check("... the Start-menu entry", not any(Path(s).exists() for s in shortcut))
        check("... and the uninstall entry", w.wine("reg", "query", key).returncode != 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--company", default="Tavora")
    parser.add_argument("case")
    args = parser.parse_args()
    w = Wine(args)
    w.work.mkdir(parents=True, exist_ok=True)
    check = Checks()
    if args.case == "prefix":
        check("a private Wine prefix", w.make_prefix())
    elif args.case == "cleanup":  # screenshots stay for a person to look at
        w.wineserver("-k")
        shutil.rmtree(w.prefix, ignore_errors=True)
    else:
        {"resources": case_resources, "runtime-missing": case_runtime_missing,
         "runtime-env": case_runtime_env, "broken-loader": case_broken_loader,
         "window": case_window, "icons": case_icons, "paths": case_paths,
         "installer": case_installer}[args.case](w, check)
    check.finish()


if __name__ == "__main__":
    main()
