# SPDX-License-Identifier: MIT
"""The shipped Windows shell's WebView2 binding, driven under Wine (and Xvfb)
through the stand-in runtime of tests/windows/standin: a test-only
WebView2Loader.dll copied beside an unchanged tavora-shell.exe, which logs what
the binding asks of the engine and fires engine events from a scenario.

usage: standin_e2e.py --build WINDOWS_BUILD_DIR --source SOURCE_DIR --work WORK_DIR
                      --home HOME_DOMAIN --media MEDIA_HOST --gate GATE_TOKEN CASE
"""

import argparse
import json
import re
import os
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e" / "harness"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "unit" / "data"))
from checks import Checks  # noqa: E402
from navigation_cases import cases as navigation_cases, frame_cases  # noqa: E402
from wine_e2e import APP_IDENTIFIER, ENGLISH, Wine, chinese_locale  # noqa: E402
from waits import eventually  # noqa: E402

BROWSER_ARGUMENTS = ("--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                     "--autoplay-policy=no-user-gesture-required")
TARGET_VERSION = "145.0.3800.47"
USER_AGENT_TEXT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                   "Chrome/131.0.0.0 Safari/537.36 TavoraDesktop/1.1.0 TVGate/")
LOCAL_ORIGIN = "http://app.localhost"
MAX_INVOKE_MESSAGE_BYTES = 8 * 1024 * 1024
KEY_LENGTH = 20
CONTEXT_ALL = 0  # COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL
SOURCE_KINDS_ALL = -1  # COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL (0xFFFFFFFF), as the stand-in logs it
# COREWEBVIEW2_WEB_ERROR_STATUS values the runtime ends navigations with
OPERATION_CANCELED, CONNECTION_ABORTED = 14, 9

# Settings of the engine the shell's table leaves alone: the runtime's defaults stay.
RUNTIME_DEFAULTS = {
    "AreDefaultScriptDialogsEnabled": True,
    "AreHostObjectsAllowed": True,
    "IsBuiltInErrorPageEnabled": True,
    "IsPasswordAutosaveEnabled": False,
    "HiddenPdfToolbarItems": 0,
    "IsReputationCheckingRequired": True,
}


def engine_settings(source):
    """The rows of the shell's engine settings table (platform/engine_settings.h)
    as (setting, on, how WebView2 gets it)."""
    text = (Path(source) / "platform" / "app" / "include" / "platform" / "engine_settings.h").read_text()
    rows = []
    for body in re.findall(r"EngineSettingRow\{(.*?)\}", text, re.S):
        setting, on = re.match(r"\s*EngineSetting::(\w+),\s*(true|false),", body).groups()
        fields, field = [], ""
        for token in re.findall(r'"(?:[^"\\]|\\.)*"|,', body):
            if token == ",":
                fields.append(field)
                field = ""
            else:
                field += token[1:-1]
        fields.append(field)
        rows.append((setting, on == "true", fields[-1]))
    return rows


class Run:
    """One start of the shell with the stand-in beside it, and what it logged."""

    def __init__(self, process, records, timed_out, wine_before=()):
        self.process = process
        # The shell asks the page to leave before its window closes by a
        # navigation to about:blank that it cancels (close-leave-guard looks
        # at it in all_records); the other cases see the page's own navigations.
        self.all_records = records
        leaving = {r["id"] for r in records if r.get("step") == "navigate"
                   and r.get("how") == "Navigate" and r.get("uri") == "about:blank"}
        self.records = [r for r in records if not (
            (r.get("call") == "Navigate" and r.get("uri") == "about:blank")
            or (r.get("id") in leaving and (r.get("step") == "navigate"
                                            or r.get("event") == "NavigationCompleted")))]
        self.timed_out = timed_out
        self.wine_before = wine_before  # the prefix's processes as the shell started

    def calls(self, name):
        return [r for r in self.records if r.get("call") == name]

    def leave_calls(self):
        return [r for r in self.all_records
                if r.get("call") == "Navigate" and r.get("uri") == "about:blank"]

    def steps(self, name):
        return [r for r in self.records if r.get("step") == name]

    def index(self, predicate):
        return next((i for i, r in enumerate(self.records) if predicate(r)), None)

    @property
    def navigate(self):
        found = self.calls("Navigate")
        return found[0] if found else {}


class Standin:
    def __init__(self, w, args):
        self.w = w
        self.args = args
        self.dll = w.build / "tests" / "windows" / "standin_runtime" / "WebView2Loader.dll"
        self.user_agent = USER_AGENT_TEXT + args.gate
        self.cloud_url = f"https://{args.home}/"

    def run(self, name, steps, close_during=None, timeout=120, program=None, offline=None,
            scenario_extra=None, **env):
        program = program or self.w.shell
        folder = self.w.work / "standin" / name
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        shutil.copy(program, folder)
        shutil.copy(self.dll, folder)
        scenario, log = folder / "scenario.json", folder / "log.jsonl"
        scenario.write_text(json.dumps({"close_during": close_during, "steps": steps,
                                        "offline": offline, **(scenario_extra or {})},
                                       ensure_ascii=False), encoding="utf-8")
        wine_before = self.w.processes()
        shell = self.w.start(folder / program.name, STANDIN_LOG=windows_path(log),
                             STANDIN_SCENARIO=windows_path(scenario), **env)
        timed_out = False
        try:
            shell.wait(timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
            self.w.wineserver("-k")
            shell.wait(60)
            self.w.keep_server()
        records = [json.loads(line) for line in log.read_text().splitlines()] if log.exists() else []
        return Run(shell, records, timed_out, wine_before)

    def check_clean(self, check, run, label):
        """What must hold for every run: nothing handed to another program, no
        pop-up, nothing asked of the engine that the stand-in leaves out."""
        check(f"{label}: nothing is handed to another program",
              not [r for r in run.records if "launched" in r], [r for r in run.records if "launched" in r])
        check(f"{label}: no pop-up window opens",
              not [r for r in run.records if r.get("popup")], [r for r in run.records if r.get("popup")])
        missing = sorted({r["call"] for r in run.records if r.get("not_implemented")})
        check(f"{label}: the binding calls only what the stand-in implements", not missing, missing)
        own_ui = [r for r in run.records if "default_ui" in r]
        check(f"{label}: the runtime shows no UI of its own (sign-in, permission prompt, "
              "certificate error page)", not own_ui, own_ui)

    def check_exit(self, check, run, label, allowed_stderr=()):
        check(f"{label}: the shell ends when its window is closed", not run.timed_out)
        status = run.process.returncode
        if status != 0 and not run.records:
            # Ended before the binding asked the runtime anything: by Wine, not by the shell.
            status = (status, "no call reached the stand-in runtime; the prefix's processes as "
                      "the shell started:", run.wine_before)
        check(f"{label}: exit status 0", run.process.returncode == 0, status)
        # The log's own summary of an allowed line that came again is allowed with it.
        if allowed_stderr:
            allowed_stderr = (*allowed_stderr, "platform: the line above was repeated")
        unexpected = [line for line in run.process.stderr.splitlines()
                      if not line.startswith(allowed_stderr) or not allowed_stderr]
        check(f"{label}: nothing unexpected on the standard error stream", not unexpected,
              run.process.stderr)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def page_guard_script(source):
    header = (source / "src" / "guard_script" / "include" / "tavora" / "guard_script.h").read_text()
    return re.search(r'R"js\((.*?)\)js"', header, re.S).group(1)


# ---- environment, profile, settings, user agent, scripts, filters ----

def case_environment(s, check):
    runs = {}
    for lang in ("en_US.UTF-8", "de_DE.UTF-8"):
        runs[lang] = s.run(f"environment-{lang}", [{"event": "state"}, {"event": "close"}], LANG=lang,
                           LC_ALL=lang)
    inherited = "C:\\fixed runtime\\145.0.3800.47"
    runs["inherited"] = s.run("environment-inherited", [{"event": "close"}],
                              WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=inherited)
    for name, want in (("en_US.UTF-8", None), ("inherited", inherited)):
        seen = [r.get("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER") for r in runs[name].records
                if r.get("call") in ("GetAvailableCoreWebView2BrowserVersionString",
                                     "CreateCoreWebView2EnvironmentWithOptions")]
        check(f"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER {want!r} reaches the loader unchanged, for the "
              "runtime check and the environment", seen == [want, want], seen)
    runs.pop("inherited")
    run = runs["en_US.UTF-8"]
    s.check_clean(check, run, "environment")
    s.check_exit(check, run, "environment")

    versions = run.calls("GetAvailableCoreWebView2BrowserVersionString")
    check("the runtime check asks the loader once, with no browser folder",
          [v["browser_folder"] for v in versions] == [None], versions)
    created = run.calls("CreateCoreWebView2EnvironmentWithOptions")
    check("one environment is created", len(created) == 1, created)
    env = created[0] if created else {}
    options = env.get("options") or {}
    expected_options = {
        "AdditionalBrowserArguments": BROWSER_ARGUMENTS,
        "TargetCompatibleBrowserVersion": TARGET_VERSION,
        "Language": env.get("user_language"),
        "AllowSingleSignOnUsingOSPrimaryAccount": False,
    }
    for name, value in expected_options.items():
        check(f"environment option {name} = {value!r}", options.get(name) == value, options.get(name))
    check("the environment leaves the runtime to the loader (no browser folder)",
          env.get("browser_folder") is None, env)
    profile = (env.get("LOCALAPPDATA") or "?") + "\\" + APP_IDENTIFIER
    check("user data folder: %LOCALAPPDATA%\\" + APP_IDENTIFIER + ", created before the environment",
          env.get("user_data_folder") == profile and env.get("user_data_folder_exists") is True,
          (env.get("user_data_folder"), profile))
    for lang, other in runs.items():
        got = (other.calls("CreateCoreWebView2EnvironmentWithOptions") or [{}])[0]
        check(f"LANG={lang}: the language option is the user's UI language "
              f"({got.get('user_language')!r})",
              bool(got.get("user_language"))
              and (got.get("options") or {}).get("Language") == got.get("user_language"), got)
    languages = {(r.calls("CreateCoreWebView2EnvironmentWithOptions") or [{}])[0].get("user_language")
                 for r in runs.values()}
    check("the language follows the user's setting", len(languages) == 2, languages)

    nav = run.navigate
    check("the first navigation is the cloud workbench", nav.get("uri") == s.cloud_url, nav.get("uri"))
    settings = nav.get("settings", {})
    before = run.index(lambda r: r.get("call") == "Navigate")
    rows = engine_settings(s.args.source)
    check("the engine settings table is read", bool(rows), rows)
    for setting, on, how in rows:
        name = how.split(",")[0]
        if re.fullmatch(r"(Is|Are)\w+Enabled", name):
            check(f"{setting}: {name} = {on} before the first navigation",
                  settings.get(name) == on, settings.get(name))
            if "left at its default" in how:
                check(f"{setting}: left to the engine (never written)",
                      not run.calls("put_" + name))
        elif name == "AllowExternalDrop":
            drop = run.calls("put_AllowExternalDrop")
            check(f"{setting}: AllowExternalDrop = {on} before the first navigation",
                  [d["value"] for d in drop] == [on]
                  and run.index(lambda r: r.get("call") == "put_AllowExternalDrop") < before, drop)
        elif name.startswith("--"):
            check(f"{setting}: the browser argument {name} is given", (name in BROWSER_ARGUMENTS) == on,
                  BROWSER_ARGUMENTS)
        else:
            check(f"{setting}: the table says how WebView2 gets it", False, how)
    for name, value in RUNTIME_DEFAULTS.items():
        check(f"setting {name} = {value} (the runtime's default) before the first navigation",
              settings.get(name) == value, settings.get(name))
    ua = settings.get("UserAgent", "")
    check("user agent: SHELL_USER_AGENT", ua == s.user_agent, ua)
    check("no background colour is set", not run.calls("put_DefaultBackgroundColor"))

    scripts = run.calls("AddScriptToExecuteOnDocumentCreated")
    check("two document-creation scripts, both before the first navigation",
          len(scripts) == 2 and not any(x["navigated"] for x in scripts)
          and nav.get("scripts") == 2, [(x["index"], x["navigated"]) for x in scripts])
    texts = [x["script"] for x in scripts]
    channel = texts[0] if texts else ""
    check("the channel script comes first and keys the channel",
          'Symbol.for("platform.ipc")' in channel and re.search(r'const KEY = "[^"]{20}"', channel),
          channel[:200])
    check("the channel script runs in the main frame only",
          re.match(r"\s*if \(window === window\.top\) \{", channel) is not None
          or re.search(r'"use strict";\s*if \(window !== window\.top\) return;', channel) is not None,
          channel[:120])
    check("the page guard script comes second, exactly", texts[1:] == [page_guard_script(s.w.source)],
          texts[1:])
    check("one resource filter, for the app-local origin in every context and from every "
          "request source (frames of other origins and workers too)",
          nav.get("filters") == [{"uri": LOCAL_ORIGIN + "/*", "context": CONTEXT_ALL,
                                  "source_kinds": SOURCE_KINDS_ALL}],
          nav.get("filters"))
    handlers = nav.get("handlers", {})
    for event in ("NavigationStarting", "NewWindowRequested", "WebResourceRequested",
                  "WebMessageReceived", "LaunchingExternalUriScheme", "ContentLoading",
                  "DownloadStarting"):
        check(f"a {event} handler before the first navigation", handlers.get(event, 0) >= 1, handlers)
    check("no document-title handler",
          not run.calls("add_DocumentTitleChanged"), run.calls("add_DocumentTitleChanged"))


# ---- top-level navigations, redirect hops, new windows ----

def case_navigation(s, check):
    a = s.args
    cases = navigation_cases(a.home, a.media)
    steps = [{"event": "navigate", "uri": c["url"]} for c in cases]
    home, www = f"https://{a.home}", f"https://www.{a.home}"
    redirects = [  # (start, hops, expected Cancel per hop that is reported)
        (f"{home}/login", [f"{www}/sso", f"https://img.{a.home}/done"], [False, False, False]),
        (f"{home}/login", [f"{www}/sso", "https://evil.example/x", f"{home}/never"],
         [False, False, True]),
        (f"{home}/a", [f"http://{a.home}/b"], [False, True]),
        (f"{home}/a", ["mailto:someone@example.com"], [False, True]),
        (f"{home}/a", [f"{home}./b"], [False, True]),
    ]
    steps += [{"event": "navigate", "uri": start, "redirects": hops} for start, hops, _ in redirects]
    new_windows = [f"{home}/", "https://evil.example/", "about:blank", "mailto:someone@example.com"]
    steps += [{"event": "new_window", "uri": u} for u in new_windows]
    steps.append({"event": "close"})
    run = s.run("navigation", steps)
    s.check_clean(check, run, "navigation")
    s.check_exit(check, run, "navigation")

    first = [r for r in run.steps("navigate") if r.get("how") == "Navigate"]
    check("the first load of the cloud workbench goes ahead",
          [h["cancel"] for h in first[0]["hops"]] == [False] if first else False, first)
    reported = [r for r in run.steps("navigate") if r.get("how") == "step"]
    check("every navigation step was reported", len(reported) == len(cases) + len(redirects),
          len(reported))
    # Wine has no icu.dll, so the parser refuses every host that needs IDNA (fails
    # closed); on Windows 10 1903 and later the system's ICU converts them. The
    # engine itself only ever reports ASCII hosts.
    icu = any((s.w.prefix / "drive_c" / "windows" / d / "icu.dll").exists()
              for d in ("system32", "syswow64"))
    for case, got in zip(cases, reported):
        want = not case["allowed"]
        note = ""
        if not icu and any(ord(ch) > 127 for ch in case["url"]):
            want, note = True, " (no icu.dll: refused)"
        hops = got.get("hops", [{}])
        check(f"NavigationStarting {case['pattern']!r} ({case['rule']}): Cancel = {want}{note}",
              hops[0].get("cancel") == want and hops[0].get("uri") == case["url"], hops)
    for (start, hops, want), got in zip(redirects, reported[len(cases):]):
        seen = [h["cancel"] for h in got.get("hops", [])]
        flags = [h["redirected"] for h in got.get("hops", [])]
        check(f"redirect {start} -> {hops}: Cancel per hop {want}, stopping at the first",
              seen == want and flags == [False] + [True] * (len(want) - 1), got.get("hops"))
    answered = run.steps("new_window")
    for uri, got in zip(new_windows, answered):
        check(f"NewWindowRequested {uri}: handled, no window",
              got.get("handled") is True and got.get("new_window") is False, got)
    check("every new-window request was answered", len(answered) == len(new_windows), answered)


# ---- frames and external schemes ----

def case_frames(s, check):
    a = s.args
    table = frame_cases(a.home)
    go_ahead = [c["url"] for c in table if c["loads"]]
    other_programs = ["mailto:someone@example.com", "tel:+15550100", "tavora-other://open?x=1",
                      "ms-settings:privacy", "ftp://files.example/a"]
    refused = [c["url"] for c in table if not c["loads"]]
    steps = [{"event": "frame", "uri": u} for u in go_ahead + refused]
    steps += [{"event": "external", "uri": u} for u in other_programs]
    steps += [{"event": "navigate", "uri": u} for u in other_programs]
    steps.append({"event": "close"})
    run = s.run("frames", steps)
    s.check_clean(check, run, "frames")
    s.check_exit(check, run, "frames")
    frames = {r["uri"]: r for r in run.steps("frame")}
    for uri in go_ahead:
        check(f"frame {uri}: goes ahead", frames.get(uri, {}).get("cancel") is False, frames.get(uri))
    for uri in refused:
        check(f"frame {uri!r}: cancelled", frames.get(uri, {}).get("cancel") is True, frames.get(uri))
    asked = {}
    for r in run.records:
        if r.get("event") == "LaunchingExternalUriScheme":
            asked.setdefault(r["uri"], []).append(r["cancel"])
    top = {r["uri"]: r for r in run.steps("navigate") if r.get("how") == "step"}
    for uri in other_programs:
        # Each way on its own: a frame that went ahead would reach the launch
        # request, which the stand-in hands over unless the binding cancels it.
        check(f"frame {uri}: cancelled by the frame handler",
              frames.get(uri, {}).get("cancel") is True, frames.get(uri))
        check(f"top-level {uri}: cancelled at NavigationStarting",
              [h["cancel"] for h in top.get(uri, {}).get("hops", [])] == [True], top.get(uri))
        check(f"{uri}: the launch request is cancelled, once (the external step alone)",
              asked.get(uri) == [True], asked.get(uri))


# ---- the app-local origin ----

def case_local_origin(s, check):
    page = (s.w.source / "dist_empty" / "index.html").read_bytes()
    paths = ["/", "/index.html", "/index.html?x=1#top", "/missing", "/dir/", "/%69ndex.html"]
    steps = [{"event": "resource", "uri": LOCAL_ORIGIN + p} for p in paths]
    steps.append({"event": "resource", "uri": f"https://{s.args.home}/app.js"})
    steps.append({"event": "close"})
    run = s.run("local-origin", steps)
    s.check_clean(check, run, "local origin")
    s.check_exit(check, run, "local origin")
    got = {r["uri"]: r for r in run.steps("resource")}
    check("the connecting page is 493 bytes", len(page) == 493, len(page))
    expected_headers = sorted([["Access-Control-Allow-Origin", f"https://{s.args.home}"],
                               ["Content-Type", "text/html"]])
    for p in paths:
        response = (got.get(LOCAL_ORIGIN + p) or {}).get("response") or {}
        check(f"{LOCAL_ORIGIN}{p}: status 200", response.get("status") == 200, response.get("status"))
        check(f"{LOCAL_ORIGIN}{p}: exactly the two headers",
              sorted(response.get("headers", [])) == expected_headers, response.get("raw_headers"))
        check(f"{LOCAL_ORIGIN}{p}: the connecting page, byte for byte",
              bytes.fromhex(response.get("body_hex", "")) == page)
    outside = got.get(f"https://{s.args.home}/app.js", {})
    check("requests outside the app-local origin are not intercepted",
          outside.get("filtered") is False, outside)

    # The 500 answer, from a platform program whose one entry does not decompress.
    probe = s.w.build / "tests" / "windows" / "standin_probe.exe"
    run = s.run("local-origin-500", [{"event": "resource", "uri": LOCAL_ORIGIN + "/index.html"},
                                     {"event": "resource", "uri": LOCAL_ORIGIN + "/a%20b?q#f"},
                                     {"event": "close"}], program=probe)
    s.check_clean(check, run, "500")
    s.check_exit(check, run, "500")
    for path, got in zip(["/index.html", "/a b"], run.steps("resource")):
        response = got.get("response") or {}
        check(f"an entry that does not decompress ({path}): status 500, text/plain, the origin, "
              "and the path named",
              response.get("status") == 500
              and sorted(response.get("headers", [])) == [
                  ["Access-Control-Allow-Origin", "https://probe.example"],
                  ["Content-Type", "text/plain"]]
              and bytes.fromhex(response.get("body_hex", "")) == f"asset not found: {path}".encode(),
              response)


# ---- the invoke channel ----

def message(cmd, page, callback=1, key="{KEY}", payload=None):
    """What the channel script posts: the key, then the message's JSON text."""
    return key + json.dumps({"cmd": cmd, "callback": callback, "key": key, "page": page,
                             "payload": payload if payload is not None else {}},
                            ensure_ascii=False)


def sized_message(page, size, letter="x"):
    """A keyed call whose message (after the key in front) is `size` bytes of
    UTF-8 once the key is filled in, padded with `letter` (and "x" where one
    byte is left over)."""
    base = message("plugin:app|name", page, payload={"pad": ""})
    pad = size - (len(base.encode()) - 2 * len("{KEY}") + KEY_LENGTH)
    width = len(letter.encode())
    text = letter * (pad // width) + "x" * (pad % width)
    return message("plugin:app|name", page, payload={"pad": text})


def case_invoke(s, check):
    remote = s.cloud_url
    local = LOCAL_ORIGIN + "/index.html"
    # (label, source, message, expected answer fragment or None for no answer).
    # The web view shows the cloud workbench, so its messages come from there.
    table = [
        ("a message naming another document than the top-level one gets nothing", local,
         message("plugin:app|name", "a" * 16), None),
        ("the cloud workbench is refused by the permission table", remote,
         message("plugin:app|name", "b" * 16),
         '{"error":"Command plugin:app|name not allowed by ACL","ok":false}'),
        ("a wrong key gets nothing", remote,
         message("plugin:app|name", "c" * 16, key="0" * KEY_LENGTH), None),
        ("no key gets nothing", remote, json.dumps({"cmd": "plugin:app|name", "callback": 1,
                                                   "page": "d" * 16, "payload": {}}), None),
        ("a message of exactly the size limit is answered", remote,
         sized_message("e" * 16, MAX_INVOKE_MESSAGE_BYTES), "not allowed by ACL"),
        ("a message one byte over the size limit is dropped", remote,
         sized_message("f" * 16, MAX_INVOKE_MESSAGE_BYTES + 1), None),
        # The limit counts UTF-8 bytes, not the engine's UTF-16 units.
        ("two-byte letters up to the limit are answered", remote,
         sized_message("1" * 16, MAX_INVOKE_MESSAGE_BYTES, "é"), "not allowed by ACL"),
        ("two-byte letters one byte over the limit are dropped", remote,
         sized_message("2" * 16, MAX_INVOKE_MESSAGE_BYTES + 1, "é"), None),
    ]
    steps = [{"event": "message", "id": label, "source": source, "text": text}
             for label, source, text, _ in table]
    steps.append({"event": "message", "id": "a message posted as JSON, not text", "source": remote,
                  "json": {"cmd": "plugin:app|name", "page": "9" * 16}})
    steps.append({"event": "state"})
    steps.append({"event": "close"})
    run = s.run("invoke", steps, timeout=240)
    s.check_clean(check, run, "invoke")
    # Dropped messages may be noted on stderr, naming no key.
    s.check_exit(check, run, "invoke", allowed_stderr=("platform: dropped an invoke message",))
    channel = (run.calls("AddScriptToExecuteOnDocumentCreated") or [{"script": ""}])[0]["script"]
    key = re.search(r'const KEY = "([^"]+)"', channel)
    check("the invoke key never reaches the standard error stream",
          key is not None and key.group(1) not in run.process.stderr)
    scripts = [r["script"] for r in run.calls("ExecuteScript")]
    check("every message step ran", len([r for r in run.steps("message")
                                         if r.get("phase") == "after"]) == len(table) + 1)
    for label, _, text, fragment in table:
        page = json.loads(text[text.index('{"'):].replace("{KEY}", "k"))["page"]
        answers = [x for x in scripts if f'deliver("{page}",1,' in x]
        if fragment is None:
            check(f"{label}: no answer", not answers, answers)
        else:
            check(f"{label}: answered once by script in the page",
                  len(answers) == 1 and fragment in answers[0], answers)
    check("a message posted as JSON gets no answer", not [x for x in scripts if "9" * 16 in x])


# ---- first load, title, focus, close ----

def case_lifecycle(s, check):
    run = s.run("lifecycle", [{"event": "state"}, {"event": "title", "title": "Evil page title"},
                              {"event": "state"}, {"event": "resize", "width": 1700, "height": 1100},
                              {"event": "close"}])
    s.check_clean(check, run, "lifecycle")
    s.check_exit(check, run, "lifecycle")
    first = [r for r in run.steps("navigate") if r.get("how") == "Navigate"]
    check("the first load of the cloud workbench starts and goes ahead",
          len(first) == 1 and first[0]["uri"] == s.cloud_url
          and [h["cancel"] for h in first[0]["hops"]] == [False], first)
    check("the web view is shown", [r["value"] for r in run.calls("put_IsVisible")][-1:] == [True],
          run.calls("put_IsVisible"))
    created = run.index(lambda r: r.get("event") == "controller_created")
    focus = [i for i, r in enumerate(run.records) if r.get("call") == "MoveFocus"]
    check("once the controller exists the web view gets the keyboard focus (MoveFocus)",
          created is not None and any(i > created for i in focus), (created, focus))
    states = run.steps("state")
    check("the focus is in the web view", bool(states)
          and states[0]["window"]["focus"] == "web view", states[:1])
    if states:
        window = states[0]["window"]
        client = window["client"]
        check("the web view fills the client area", window["bounds"] == [0, 0, *client]
              and client[0] > 0, window)
    resized = run.steps("resize")
    window = resized[0]["window"] if resized else {}
    check("after a resize the web view still fills the client area",
          window.get("bounds") == [0, 0, *window.get("client", [0, 0])]
          and window.get("client", [0])[0] > 1440, window)
    closes = run.calls("Close")
    check("the controller is closed once, as the window goes", len(closes) == 1, closes)
    after = run.index(lambda r: r.get("call") == "Close")
    check("nothing is asked of the web view after it is closed", after is not None and not [
        r for r in run.records[after + 1:] if r.get("call") and r["call"] != "Close"],
        run.records[after:] if after is not None else None)
    title = run.steps("title")
    check("the window title does not follow the page",
          bool(title) and title[0]["window"]["title"] == "TavoraAI"
          and all(x["window"]["title"] == "TavoraAI" for x in states), title + states)


def case_close_during_creation(s, check):
    for step in ("environment", "controller", "script"):
        run = s.run(f"close-during-{step}", [{"event": "close"}], close_during=step)
        closed = [r for r in run.records if r.get("action") == "close"]
        check(f"closed while the {step} was being created", closed and closed[0]["window_found"],
              closed)
        s.check_clean(check, run, f"closed during {step}")
        s.check_exit(check, run, f"closed during {step}")


# ---- recovery from failed loads and ended engine processes ----

# COREWEBVIEW2_WEB_ERROR_STATUS values
NETWORK_STATUSES = {"SERVER_UNREACHABLE": 6, "TIMEOUT": 7, "CONNECTION_RESET": 10, "DISCONNECTED": 11, "CANNOT_CONNECT": 12,
                    "HOST_NAME_NOT_RESOLVED": 13}
CERTIFICATE_IS_INVALID, CERTIFICATE_EXPIRED = 5, 2
INVALID_SERVER_RESPONSE = 8  # COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE
# COREWEBVIEW2_PROCESS_FAILED_KIND values
BROWSER_EXITED, RENDER_EXITED, RENDER_UNRESPONSIVE, FRAME_RENDER_EXITED = 0, 1, 2, 3


def after(run, index, predicate):
    """The records after position `index` that satisfy `predicate`."""
    return [r for r in run.records[index + 1:] if predicate(r)]


def step_index(run, **fields):
    return run.index(lambda r: all(r.get(k) == v for k, v in fields.items()))


def case_recovery_offline(s, check):
    connecting = (s.w.source / "dist_empty" / "index.html").read_bytes().decode()
    cloud = s.cloud_url
    key_message = message("plugin:app|name", "c" * 16)
    steps = [{"event": "wait", "for": "connecting"},
             {"event": "message", "id": "connecting", "source": "about:blank", "text": key_message},
             {"event": "wait", "for": "loaded", "timeout_ms": 90000},
             {"event": "message", "id": "workbench", "source": cloud,
              "text": message("plugin:app|name", "d" * 16)},
             {"event": "state"}, {"event": "close"}]
    run = s.run("recovery-offline-start", steps, offline={"status": NETWORK_STATUSES[
        "HOST_NAME_NOT_RESOLVED"], "times": 3})
    s.check_clean(check, run, "offline start")
    s.check_exit(check, run, "offline start")
    navigations = run.calls("Navigate")
    check("started offline: the workbench is loaded four times (start, then three retries)",
          [n["uri"] for n in navigations] == [cloud] * 4, [n["uri"] for n in navigations])
    failed = [r for r in run.records if r.get("event") == "NavigationCompleted"
              and r.get("how") == "Navigate" and not r["success"]]
    waits = [n["t"] - f["t"] for f, n in zip(failed, navigations[1:])]
    check("the retries back off: about 1, 2 and 4 s after each failure",
          len(waits) == 3 and 800 <= waits[0] < waits[1] < waits[2] and waits[2] >= 3500, waits)
    shown = run.calls("NavigateToString")
    check("after each failure the connecting page's design is shown, as text: the app-local "
          "origin is never navigated to",
          len(shown) == 3 and all(x["html"] == connecting for x in shown)
          and not [n for n in navigations if n["uri"].startswith(LOCAL_ORIGIN)],
          [len(x["html"]) for x in shown])
    loads = [r for r in run.steps("navigate") if r.get("how") == "NavigateToString"]
    check("the binding lets its own connecting page load (not cancelled)",
          len(loads) == 3 and all(h["cancel"] is False for x in loads for h in x["hops"]), loads)
    last = run.records.index(navigations[-1])
    check("the workbench shows after the load that succeeds, and nothing replaces it",
          [r["success"] for r in after(run, last, lambda r: r.get("event") == "NavigationCompleted")]
          == [True] and not after(run, last, lambda r: r.get("call") == "NavigateToString"))
    scripts = [r["script"] for r in run.calls("ExecuteScript")]
    check("a message from the connecting page reaches no command (not even a refusal)",
          not [x for x in scripts if "c" * 16 in x], scripts)
    check("once the workbench is back, its messages reach the channel again",
          len([x for x in scripts if "d" * 16 in x]) == 1, scripts)


def case_recovery_errors(s, check):
    cloud = s.cloud_url
    page = f"https://{s.args.home}/projects/7"
    steps = []
    # A page other than the one shown each time. Twice: the link, then the
    # check whether the service answers, fail; a link that fails while the
    # service answers keeps the page (failed-link).
    for n, (name, status) in enumerate(NETWORK_STATUSES.items()):
        steps += [{"event": "offline", "status": status, "times": 2},
                  {"event": "navigate", "uri": f"{page}/{n}"},
                  {"event": "wait", "for": "loaded", "timeout_ms": 60000}]
    # Neither a certificate failure, nor the service's own error page, nor an
    # aborted load (a download, a page's window.stop()) is retried.
    for status, http_status in ((CERTIFICATE_IS_INVALID, 0), (CERTIFICATE_EXPIRED, 0), (0, 503),
                                (CONNECTION_ABORTED, 0)):
        steps += [{"event": "offline", "status": status, "http_status": http_status, "times": 1},
                  {"event": "navigate", "uri": page},
                  {"event": "wait", "for": "navigate", "timeout_ms": 6000}]
    steps += [{"event": "close"}]
    run = s.run("recovery-errors", steps)
    s.check_clean(check, run, "load errors")
    s.check_exit(check, run, "load errors")
    marks = [i for i, r in enumerate(run.records) if r.get("step") == "offline"]
    marks.append(len(run.records))
    for n, (start, end) in enumerate(zip(marks, marks[1:])):
        part = run.records[start:end]
        status = part[0]["status"]
        retried = [r for r in part if r.get("call") == "Navigate"]
        shown = [r for r in part if r.get("call") == "NavigateToString"]
        asked = next(r["uri"] for r in part if r.get("step") == "navigate")
        done = [r for r in part if r.get("event") == "NavigationCompleted" and r.get("uri") == asked]
        if n < len(NETWORK_STATUSES):
            name = list(NETWORK_STATUSES)[n]
            check(f"{name}: the connecting design, one retry of the same page, then the page",
                  len(shown) == 1 and [r["uri"] for r in retried] == [asked]
                  and [r["success"] for r in done] == [False, True], part)
        else:
            what = ("HTTP 503" if status == 0 else "connection aborted"
                    if status == CONNECTION_ABORTED else f"certificate error {status}")
            check(f"{what}: left as the engine shows it (no connecting design, no retry)",
                  not shown and not retried and [r["success"] for r in done] == [False], part)
    refused = [r["action"] for r in run.records if r.get("event") == "ServerCertificateErrorDetected"]
    check("no certificate error is ever overridden: each is cancelled",
          refused == ["cancel", "cancel"], refused)


def case_failed_link(s, check):
    """A link away from the live page fails: the runtime's error page takes its
    place, so the shell goes back to it and says why in one line; only when
    the service itself does not answer is the connecting design shown."""
    cloud = s.cloud_url
    home = f"https://{s.args.home}"
    reset, other, outage = f"{home}/projects/7", f"{home}/projects/8", f"{home}/projects/9"
    steps = [{"event": "navigate", "uri": reset, "fail": NETWORK_STATUSES["CONNECTION_RESET"]},
             {"event": "wait", "for": "loaded"},
             {"event": "state"},
             # No check of the service: the live page is back before the next step.
             {"event": "navigate", "uri": other, "fail": INVALID_SERVER_RESPONSE},
             {"event": "state"},
             # The service is out of reach: the link and the check of the start address fail.
             {"event": "offline", "status": NETWORK_STATUSES["CANNOT_CONNECT"], "times": 2},
             {"event": "navigate", "uri": outage},
             {"event": "wait", "for": "loaded", "timeout_ms": 30000},
             {"event": "close"}]
    run = s.run("failed-link", steps)
    s.check_clean(check, run, "failed link")
    s.check_exit(check, run, "failed link")
    marks = [run.index(lambda r, u=u: r.get("step") == "navigate" and r.get("uri") == u)
             for u in (reset, other, outage)] + [len(run.records)]
    parts = [run.records[a:b] for a, b in zip(marks, marks[1:])]

    def calls(part, name):
        return [r for r in part if r.get("call") == name and r.get("uri") != "about:blank"]

    probes = [calls(part, "CallDevToolsProtocolMethod") for part in parts]
    check("a network failure of a link: the shell asks whether the start address answers, by a "
          "fetch in the page through the DevTools protocol",
          len(probes[0]) == 1 and probes[0][0]["method"] == "Runtime.evaluate"
          and probes[0][0]["params"]["expression"].startswith(f'fetch("{cloud}"')
          and probes[0][0]["params"]["awaitPromise"] is True, probes[0])
    for n, label in ((0, "connection reset, the service answers"), (1, "another failure")):
        back = calls(parts[n], "GoBack")
        loads = [r for r in parts[n] if r.get("event") == "NavigationCompleted"]
        check(f"{label}: the live page comes back by GoBack, nothing is retried, no connecting "
              "design", [b["to"] for b in back] == [cloud] and not calls(parts[n], "Navigate")
              and not calls(parts[n], "NavigateToString")
              and [(r["how"], r["uri"], r["success"]) for r in loads]
              == [("step", loads[0]["uri"], False), ("GoBack", cloud, True)], parts[n])
    check("a failure that is no network failure keeps the page without asking the service",
          not probes[1], probes[1])
    states = [r["window"] for r in run.steps("state")]
    check("the reason shows in one line inside the window; the caption stays the product's",
          [w["lines"] for w in states] == [
              ["The link could not be opened: its server did not answer."],
              ["The link could not be opened."]]
          and {w["title"] for w in states} == {"TavoraAI"}, states)
    bounds = [r["value"] for r in run.calls("put_Bounds")]
    check("the web view makes room for the line and takes the whole window again after it",
          any(b[1] > 0 for b in bounds) and bounds[-1][1] == 0, bounds)
    check("the service out of reach: no GoBack, the connecting design, then the link again",
          probes[2] and probes[2][0]["fetch_answered"] is False and not calls(parts[2], "GoBack")
          and len(calls(parts[2], "NavigateToString")) == 1
          and [r["uri"] for r in calls(parts[2], "Navigate")] == [outage], parts[2])
    check("back and forward (Alt+Left, Alt+Right) stay the runtime's own browser keys",
          run.navigate.get("settings", {}).get("AreBrowserAcceleratorKeysEnabled") is True
          and not run.calls("add_AcceleratorKeyPressed"), run.navigate.get("settings"))


def case_close_leave_guard(s, check):
    """Closing runs the page's leave guard first: the shell navigates away and
    the page's beforeunload runs before NavigationStarting; the shell cancels
    that start (the page stays) and closes. A user who stays keeps the window."""
    # The page's answer comes after the step that follows a close: two states.
    steps = [{"event": "leave_guard", "set": True, "answers": ["stay", "leave"]},
             {"event": "close"}, {"event": "state"}, {"event": "state"},
             {"event": "close"}]
    run = s.run("close-leave-guard", steps, timeout=60)
    s.check_clean(check, run, "leave guard")
    s.check_exit(check, run, "leave guard")
    asked = [r for r in run.records if r.get("event") == "beforeunload"]
    check("each close asks the page: its guard runs twice, in the runtime's own dialog",
          [(r["answer"], r["uri"], r["dialog"]) for r in asked]
          == [("stay", "about:blank", "runtime"), ("leave", "about:blank", "runtime")], asked)
    stayed = run.index(lambda r: r.get("event") == "beforeunload")
    state = after(run, stayed if stayed is not None else len(run.records),
                  lambda r: r.get("step") == "state")
    check("the user stayed: the window is still open",
          state and state[0]["window"]["is_window"] is True, state)
    leaving = [r for r in run.all_records if r.get("step") == "navigate"
               and r.get("uri") == "about:blank"]
    check("the page let go: that navigation is cancelled (the page is never replaced) and the "
          "window closes", [h["cancel"] for r in leaving for h in r["hops"]] == [True]
          and run.index(lambda r: r.get("call") == "Close") is not None, leaving)

    quiet = s.run("close-without-guard", [{"event": "close"}],
                  timeout=60)
    s.check_exit(check, quiet, "nothing at stake")
    check("nothing at stake: the page is asked once and the window closes without a question",
          len(quiet.leave_calls()) == 1
          and not [r for r in quiet.records if r.get("event") == "beforeunload"]
          and not quiet.steps("dialog"), quiet.leave_calls())


def case_close_download(s, check):
    """Closing while a download runs asks once whether to quit; Stay keeps the
    window and the download, Quit Anyway closes with exit status 0."""
    home = f"https://{s.args.home}"
    name = f"big-{os.getpid()}-{int(time.time())}.bin"
    steps = [{"event": "download", "uri": f"{home}/files/{name}", "name": name, "partial": True,
              "bytes": 400000, "chunks": 400},
             {"event": "dialog", "id": "save", "press": "Save"},
             {"event": "close"},
             {"event": "dialog", "id": "stay", "press": "Stay"},
             {"event": "dialog", "id": "stay-gone", "gone": True, "timeout_ms": 5000},
             {"event": "state"},
             {"event": "close"},
             {"event": "dialog", "id": "quit", "press": "Quit Anyway"}]
    run = s.run("close-download", steps, timeout=90)
    s.check_clean(check, run, "close with a download")
    s.check_exit(check, run, "close with a download")
    dialogs = {r["id"]: r for r in run.steps("dialog")}
    for id in ("stay", "quit"):
        shown = dialogs.get(id, {}).get("dialog", {})
        texts = " ".join([shown.get("title", "")] + [c["text"] for c in shown.get("controls", [])])
        check(f"{id}: the question names the running download, owned by the window",
              shown.get("owner_is_shell") is True and "A download is running" in texts
              and "Quit anyway?" in texts and dialogs[id].get("pressed") is True, dialogs.get(id))
    state = run.steps("state")
    check("Stay: the window stays open", state and state[0]["window"]["is_window"] is True, state)
    check("the page's guard ran before each question (the page was asked to leave twice)",
          len(run.leave_calls()) == 2, run.leave_calls())
    check("the download was still running when the window closed",
          not [r for r in run.records if r.get("event") == "download_saved"])


def case_recovery_processes(s, check):
    page = f"https://{s.args.home}/projects/7"
    steps = [{"event": "navigate", "uri": page},
             {"event": "process_failed", "kind": FRAME_RENDER_EXITED},
             {"event": "process_failed", "kind": RENDER_EXITED},
             {"event": "wait", "for": "loaded"},
             {"event": "process_failed", "kind": RENDER_EXITED},
             {"event": "wait", "for": "loaded"},
             {"event": "process_failed", "kind": RENDER_EXITED},
             {"event": "wait", "for": "loaded"},
             {"event": "process_failed", "kind": BROWSER_EXITED},
             {"event": "wait", "for": "loaded", "timeout_ms": 90000},
             {"event": "state"},
             {"event": "message", "id": "after", "source": page,
              "text": message("plugin:app|name", "a" * 16)},
             {"event": "close"}]
    run = s.run("recovery-processes", steps)
    s.check_clean(check, run, "process failures")
    s.check_exit(check, run, "process failures")
    failures = [i for i, r in enumerate(run.records) if r.get("step") == "process_failed"]
    check("every process failure was fired", len(failures) == 5, failures)
    if len(failures) != 5:
        return
    parts = [run.records[a:b] for a, b in zip(failures, failures[1:] + [len(run.records)])]

    def reloads(part):
        return [r for r in part if r.get("call") == "Navigate"]

    check("a frame's render process: nothing to do (the runtime brings it back)",
          not reloads(parts[0]) and not [r for r in parts[0] if r.get("call") == "NavigateToString"],
          parts[0])
    first = reloads(parts[1])
    check("the render process ends: the page it showed is loaded again at once, through the "
          "allow-list", [r["uri"] for r in first] == [page]
          and first[0]["t"] - parts[1][0]["t"] < 800
          and [h["cancel"] for r in run.steps("navigate") if r.get("how") == "Navigate"
               and r["uri"] == page for h in r["hops"]][:1] == [False], first)
    for n, (label, least) in enumerate((("again within a minute", 800), ("a third time", 1800)), 2):
        again = reloads(parts[n])
        shown = [r for r in parts[n] if r.get("call") == "NavigateToString"]
        waited = again[0]["t"] - parts[n][0]["t"] if again else None
        check(f"it ends {label}: the connecting design meanwhile, the page again after "
              f"{least // 1000 + 1} s", [r["uri"] for r in again] == [page] and len(shown) == 1
              and waited >= least, (waited, len(shown)))

    envs = run.calls("CreateCoreWebView2EnvironmentWithOptions")
    check("the browser process exits: a second environment, with the same options and profile",
          len(envs) == 2 and all(envs[1].get(k) == envs[0].get(k) for k in
                                 ("options", "user_data_folder", "browser_folder")),
          [(e.get("options"), e.get("user_data_folder")) for e in envs])
    check("and a second controller in the same window",
          len([r for r in run.records if r.get("event") == "controller_created"
               and r.get("result") == "ok"]) == 2)
    navigations = run.calls("Navigate")
    new = navigations[-1]
    old = navigations[0]
    check("the new web view loads the page that was shown",
          new["uri"] == page and new["t"] > parts[4][0]["t"], new.get("uri"))
    for field in ("settings", "scripts", "filters", "handlers"):
        check(f"the new web view has the same {field} before its first load",
              new.get(field) == old.get(field), (old.get(field), new.get(field)))
    scripts = [r["script"] for r in run.calls("AddScriptToExecuteOnDocumentCreated")]
    check("the same document-creation scripts, in the same order",
          len(scripts) == 4 and scripts[:2] == scripts[2:], len(scripts))
    state = run.steps("state")
    window = state[-1]["window"] if state else {}
    check("the new web view fills the client area",
          window.get("bounds") == [0, 0, *window.get("client", [0, 0])], window)
    answers = [r["script"] for r in run.calls("ExecuteScript") if "a" * 16 in r["script"]]
    check("the new web view's messages reach the channel", len(answers) == 1, answers)

    # The runtime does not start again at first: no frozen window, it is tried again.
    run = s.run("recovery-runtime-refuses",
                [{"event": "process_failed", "kind": BROWSER_EXITED},
                 {"event": "wait", "for": "loaded", "timeout_ms": 90000}, {"event": "close"}],
                scenario_extra={"refuse_recreations": 2})
    s.check_clean(check, run, "runtime refuses")
    s.check_exit(check, run, "runtime refuses",
                 allowed_stderr=("platform: failed to create the web view environment",))
    refused = [r["t"] for r in run.records if r.get("event") == "environment_refused"]
    made = run.calls("Navigate")
    gaps = [b - a for a, b in zip(refused, refused[1:])]
    check("a runtime that cannot start is tried again on the back-off, then the page is shown",
          len(refused) == 2 and gaps[0] >= 800 and len(made) == 2
          and made[1]["uri"] == s.cloud_url and made[1]["t"] - refused[1] >= 1800,
          (refused, [m["t"] for m in made]))

    # Closed while the new web view is being made: creation stops, the window closes.
    run = s.run("recovery-close-during-recreation",
                [{"event": "process_failed", "kind": BROWSER_EXITED}], close_during="recreation")
    closed = [r for r in run.records if r.get("action") == "close"]
    check("closed while the web view is recreated", closed and closed[0]["window_found"], closed)
    s.check_clean(check, run, "closed during recreation")
    s.check_exit(check, run, "closed during recreation")


# ---- downloads, hand-offs, cancelled navigations, filters, a busy page ----

def completions(run, how="step"):
    return [r for r in run.records if r.get("event") == "NavigationCompleted" and r.get("how") == how]


def case_downloads(s, check):
    home = f"https://{s.args.home}"
    # A name of this run only: the prefix's Downloads folder outlives it.
    saved_name = f"sheet-{os.getpid()}-{int(time.time())}.csv"
    report, sheet, extra = (f"{home}/files/report.pdf", f"{home}/files/{saved_name}",
                            f"{home}/files/extra.zip")
    steps = [{"event": "download", "uri": report, "name": "report.pdf", "completion": "after"},
             {"event": "dialog", "id": "cancel", "press": "Cancel"},
             {"event": "dialog", "id": "cancel-gone", "gone": True, "timeout_ms": 5000},
             {"event": "download", "uri": sheet, "name": "../" + saved_name, "completion": "before"},
             {"event": "dialog", "id": "while-open"},
             # A second download while the dialog is open waits for its turn.
             {"event": "download", "uri": extra, "name": "extra.zip"},
             {"event": "dialog", "id": "save", "press": "Save"},
             {"event": "dialog", "id": "queued", "press": "Cancel", "in_turn": True},
             {"event": "dialog", "id": "save-gone", "gone": True, "timeout_ms": 5000},
             {"event": "children", "id": "line", "until": f"Downloaded {saved_name}"},
             {"event": "state"}, {"event": "close"}]
    run = s.run("downloads", steps)
    s.check_clean(check, run, "downloads")
    s.check_exit(check, run, "downloads", allowed_stderr=("platform: refused a download",))
    check("an attachment link never replaces the live page and is never retried",
          len(run.calls("Navigate")) == 1 and not run.calls("NavigateToString"),
          [r.get("uri") for r in run.calls("Navigate")] + run.calls("NavigateToString"))
    done = {r["uri"]: r for r in run.records
            if r.get("event") == "DownloadStarting" and r.get("phase") == "done"}
    dialogs = {r["id"]: r for r in run.steps("dialog")}
    first = dialogs.get("cancel", {})
    names = [c["text"] for c in first.get("dialog", {}).get("controls", [])]
    check("a save dialog asks where to save, owned by the window, with the suggested name",
          first.get("done") is True and first.get("dialog", {}).get("owner_is_shell") is True
          and "report.pdf" in names, first)
    check("cancel: the download is cancelled and nothing is written",
          done.get(report, {}).get("cancel") is True and in_profile(done[report]["path"])
          and not [r for r in run.records if r.get("event") == "download_saved"
                   and r["path"].endswith("report.pdf")], done.get(report))
    second = dialogs.get("while-open", {})
    check("the suggested name is cleaned (no folder part)",
          saved_name in [c["text"] for c in second.get("dialog", {}).get("controls", [])], second)
    queued = dialogs.get("queued", {})
    check("one dialog at a time: a download asked for meanwhile gets its dialog once the open "
          "one is answered",
          "extra.zip" in [c["text"] for c in queued.get("dialog", {}).get("controls", [])]
          and done.get(extra, {}).get("cancel") is True
          and done[extra]["t"] >= queued.get("t", 0) >= dialogs.get("save", {}).get("t", 0),
          (queued, done.get(extra)))
    saved = done.get(sheet, {})
    pressed = dialogs.get("save", {}).get("t", 0)
    user_paths = [r for r in run.calls("put_ResultFilePath") if not in_profile(r["value"])]
    check("while the user is asked the download goes to the profile's own folder",
          [in_profile(r["value"]) for r in run.calls("put_ResultFilePath")
           if r["t"] < pressed] == [True, True, True], run.calls("put_ResultFilePath"))
    check("save: the user's path is given only once the user confirmed, and the file is written "
          "there", saved.get("cancel") is False and len(user_paths) == 1
          and user_paths[0]["t"] >= pressed and user_paths[0]["value"] == saved.get("path")
          and [r["path"] for r in run.records if r.get("event") == "download_saved"]
          == [saved.get("path")], (saved, user_paths, pressed))
    line = next(iter(run.steps("children")), {})
    check("once saved, a line in the window says so; a cancelled download has none (the next "
          "dialog after Cancel is the next save dialog)",
          download_lines(line) == [(f"Downloaded {saved_name}", DONE_BUTTONS)]
          and second.get("dialog", {}).get("title") == "Save", (line, second.get("dialog")))
    check("the save dialog goes away after each answer",
          dialogs.get("cancel-gone", {}).get("done") is True
          and dialogs.get("save-gone", {}).get("done") is True, dialogs)

    # Downloads that frames start: without a gesture only the top document's
    # own origin may ask; a frame of another origin is refused without a dialog.
    evil, own, clicked = ("https://evil.example/att.bin", f"{home}/files/own.bin",
                          "https://evil.example/clicked.bin")
    run = s.run("downloads-frames", [
        {"event": "download", "frame": True, "uri": evil, "user_initiated": False},
        {"event": "download", "frame": True, "uri": own, "user_initiated": False},
        {"event": "dialog", "id": "own", "press": "Cancel"},
        {"event": "dialog", "id": "own-gone", "gone": True, "timeout_ms": 5000},
        {"event": "download", "frame": True, "uri": clicked, "user_initiated": True},
        {"event": "dialog", "id": "clicked", "press": "Cancel"},
        {"event": "dialog", "id": "clicked-gone", "gone": True, "timeout_ms": 5000},
        {"event": "close"}])
    s.check_clean(check, run, "frame downloads")
    s.check_exit(check, run, "frame downloads", allowed_stderr=("platform: refused a download",))
    done = {r["uri"]: r for r in run.records
            if r.get("event") == "DownloadStarting" and r.get("phase") == "done"}
    asked = {r["id"]: r.get("done") for r in run.steps("dialog")}
    check("a frame of another origin without a gesture: refused, no dialog, one diagnostic",
          done.get(evil, {}).get("cancel") is True and run.process.stderr.count("refused a download") == 1,
          (done.get(evil), run.process.stderr))
    check("a frame fetching from the top document's origin, or after a click, is asked",
          asked.get("own") is True and asked.get("clicked") is True
          and done.get(own, {}).get("cancel") is True and done.get(clicked, {}).get("cancel") is True,
          (asked, done))

    # Saved again under the same name, and closed while the dialog asks
    # whether to replace the file: everything goes, nothing is written.
    run = s.run("downloads-close-replace", [
        {"event": "download", "uri": sheet, "name": saved_name},
        {"event": "dialog", "id": "open", "press": "Save"},
        {"event": "wait", "for": "never", "timeout_ms": 1000},
        {"event": "dialog", "id": "replace"}, {"event": "close"}])
    s.check_clean(check, run, "closed while asked to replace")
    s.check_exit(check, run, "closed while asked to replace")
    done = [r for r in run.records if r.get("event") == "DownloadStarting" and r.get("phase") == "done"]
    replace = (run.steps("dialog")[1:] or [{}])[0]
    check("closing while the dialog asks whether to replace the file cancels the download",
          "Yes" in [c["text"] for c in replace.get("dialog", {}).get("controls", [])]
          and [r["cancel"] for r in done] == [True]
          and not [r for r in run.records if r.get("event") == "download_saved"], (replace, done))

    # The user chose to replace a file of that name: the runtime overwrites
    # the file ResultFilePath names; the binding keeps the user's path.
    replaced = f"replaced-{os.getpid()}-{int(time.time())}.txt"
    folder = downloads_folder(s)
    (folder / replaced).write_text("the user's old file")
    run = s.run("downloads-replace", [
        {"event": "download", "uri": f"{home}/files/{replaced}", "name": replaced},
        {"event": "dialog", "id": "save", "press": "Save"},
        {"event": "dialog", "id": "replace", "press": "Yes", "in_turn": True},
        {"event": "children", "id": "line", "until": f"Downloaded {replaced}"},
        {"event": "close"}])
    kept = (folder / replaced).read_text() if (folder / replaced).exists() else None
    (folder / replaced).unlink(missing_ok=True)
    s.check_clean(check, run, "saved over a file")
    s.check_exit(check, run, "saved over a file")
    check("replacing a file the user chose: the download is written in its place",
          next(iter(run.steps("dialog")[1:]), {}).get("pressed") is True
          and kept == f"downloaded from {home}/files/{replaced}"
          and download_lines(next(iter(run.steps("children")), {}))
          == [(f"Downloaded {replaced}", DONE_BUTTONS)], (kept, run.steps("dialog")))

    # Closed while the save dialog is open: the dialog goes, nothing is written.
    run = s.run("downloads-close", [{"event": "download", "uri": report, "name": "report.pdf"},
                                    {"event": "dialog", "id": "open"}, {"event": "close"}])
    s.check_clean(check, run, "closed with the save dialog open")
    s.check_exit(check, run, "closed with the save dialog open")
    done = [r for r in run.records if r.get("event") == "DownloadStarting" and r.get("phase") == "done"]
    check("closing the window cancels the download in the open dialog; nothing is written",
          [r["cancel"] for r in done] == [True]
          and not [r for r in run.records if r.get("event") == "download_saved"], done)


def in_profile(path):
    """A path in the profile's own download folder (the shell's, not the user's)."""
    return f"\\{APP_IDENTIFIER}\\downloads\\" in path


# The buttons of download_done_notice and download_failed_notice (platform/downloads.h).
DONE_BUTTONS = ["&Open", "Show in &Folder", "&Close"]
FAILED_BUTTONS = ["&Close"]
LINE_CLASS = "platform.download-line"


def line_parts(step):
    """The download lines of a children step, top to bottom: each its own
    rectangle and the children inside it (text first, then its buttons)."""
    children = step.get("children", [])
    lines = sorted((c for c in children if c["class"] == LINE_CLASS), key=lambda c: c["rect"][1])
    inside = lambda r, l: l[0] <= r[0] and l[1] <= r[1] and r[2] <= l[2] and r[3] <= l[3]
    return [(line["rect"], sorted((c for c in children if c["class"] != LINE_CLASS
                                   and c is not line and inside(c["rect"], line["rect"])),
                                  key=lambda c: (c["class"].lower() == "button", c["rect"][0])))
            for line in lines]


def download_lines(step):
    """(text, buttons as written, "&" before the access key) of each download line."""
    return [(next((c["text"] for c in parts if c["class"].lower() == "static"), None),
             [c["text"] for c in parts if c["class"].lower() == "button"])
            for _, parts in line_parts(step)]


def web_view_rect(step):
    return next((c["rect"] for c in step.get("children", []) if c["text"] == "standin web view"), None)


def downloads_folder(s):
    return next(s.w.prefix.glob("drive_c/users/*/Downloads"), None)


# COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON values
ACCESS_DENIED, NO_SPACE, NAME_TOO_LONG = 2, 3, 4
NETWORK_FAILED, NETWORK_TIMEOUT = 12, 13
SERVER_FORBIDDEN, CONTENT_LENGTH_MISMATCH = 22, 24


def case_downloads_partial(s, check):
    # The runtime receives data while the save dialog is open (DownloadStarting
    # does not block "the progress of the download").
    home = f"https://{s.args.home}"
    stamp = f"{os.getpid()}-{int(time.time())}"
    kept, failing = f"kept-{stamp}.bin", f"failing-{stamp}.bin"
    steps = [{"event": "download", "uri": f"{home}/files/{kept}", "name": kept, "partial": True,
              "bytes": 4000},
             {"event": "dialog", "id": "asked"},
             {"event": "wait", "for": "never", "timeout_ms": 700},
             {"event": "files", "id": "while-asked"},
             {"event": "dialog", "id": "save", "press": "Save"},
             {"event": "children", "id": "saved", "until": f"Downloaded {kept}"},
             {"event": "files", "id": "after"},
             {"event": "download", "uri": f"{home}/files/{failing}", "name": failing,
              "partial": True, "bytes": 4000, "interrupt": NETWORK_FAILED},
             {"event": "dialog", "id": "save-failing", "press": "Save"},
             {"event": "children", "id": "failed", "until": f"Could not download {failing}"},
             {"event": "files", "id": "end"},
             {"event": "close"}]
    run = s.run("downloads-partial", steps)
    for left in s.w.prefix.glob(f"drive_c/users/*/Downloads/*-{stamp}.bin*"):
        left.unlink()  # the prefix's Downloads folder may be the user's own
    s.check_clean(check, run, "partial downloads")
    s.check_exit(check, run, "partial downloads")
    files = {r["id"]: r for r in run.steps("files")}
    asked = files.get("while-asked", {})
    partials = [r["path"] for r in run.records if r.get("event") == "download_partial"]
    check("the data that comes while the user is asked goes to the profile's own folder",
          len(partials) == 2 and all(in_profile(p) for p in partials), partials)
    check("nothing of it is in the user's Downloads folder before Save",
          not [f for f in asked.get("downloads", []) if kept in f]
          and [f for f in asked.get("profile", []) if f.endswith(kept + ".partial")], asked)
    after = files.get("after", {})
    check("after Save the whole file is where the user chose, and nothing is left behind",
          kept in after.get("downloads", [])
          and not [f for f in after.get("profile", []) if kept in f], after)
    states = {(r["uri"].rsplit("/", 1)[-1], r["state"], r["reason"]) for r in run.records
              if r.get("event") == "download_state" and r.get("watched")}
    check("the binding watches each download to its end",
          (kept, 2, 0) in states and (failing, 1, NETWORK_FAILED) in states, states)
    check("it follows the bytes as they come",
          len(run.calls("add_BytesReceivedChanged")) == 2, run.calls("add_BytesReceivedChanged"))
    lines = {r["id"]: r for r in run.steps("children")}
    check("a line says it is saved, with Open, Show in Folder and Close; then one says it "
          "failed, and why, in the words of the Linux shell; no dialog for either",
          download_lines(lines.get("saved", {})) == [(f"Downloaded {kept}", DONE_BUTTONS)]
          and download_lines(lines.get("failed", {}))
          == [(f"Downloaded {kept}", DONE_BUTTONS),
              (f"Could not download {failing}: the connection was lost.", FAILED_BUTTONS)]
          and [lines.get(id, {}).get("dialogs") for id in ("saved", "failed")] == [0, 0], lines)

    # Each reason the runtime gives, in the portable words (download_failed_notice).
    reasons = [(ACCESS_DENIED, "Could not save {}: the folder cannot be written to."),
               (NO_SPACE, "Could not save {}: the disk is full."),
               (NETWORK_TIMEOUT, "Could not download {}: the connection was lost."),
               (CONTENT_LENGTH_MISMATCH, "Could not download {}: the connection was lost."),
               (NAME_TOO_LONG, "Could not download {}."),
               (SERVER_FORBIDDEN, "Could not download {}.")]
    steps = []
    for n, (reason, _) in enumerate(reasons):
        name = f"reason-{n}-{stamp}.bin"
        steps += [{"event": "download", "uri": f"{home}/files/{name}", "name": name,
                   "partial": True, "bytes": 4000, "interrupt": reason},
                  {"event": "dialog", "id": f"save-{n}", "press": "Save"},
                  {"event": "children", "id": f"reason-{n}", "until": name}]
    run = s.run("downloads-reasons", steps + [{"event": "close"}])
    for left in s.w.prefix.glob(f"drive_c/users/*/Downloads/*-{stamp}.bin*"):
        left.unlink()
    s.check_clean(check, run, "download failures")
    s.check_exit(check, run, "download failures")
    lines = {r["id"]: download_lines(r) for r in run.steps("children")}
    for n, (reason, words) in enumerate(reasons):
        expected = (words.format(f"reason-{n}-{stamp}.bin"), FAILED_BUTTONS)
        check(f"interrupt reason {reason}: the newest line says {expected[0]!r}",
              lines.get(f"reason-{n}", [None])[-1:] == [expected], lines.get(f"reason-{n}"))

    # The same lines under a Chinese UI: the catalog's words, with the access keys.
    saved, failed = f"zh-{stamp}.bin", f"zh-failing-{stamp}.bin"
    run = s.run("downloads-chinese", [
        {"event": "download", "uri": f"{home}/files/{saved}", "name": saved},
        {"event": "dialog", "id": "save", "press": "保存"},
        {"event": "children", "id": "saved", "until": saved},
        {"event": "download", "uri": f"{home}/files/{failed}", "name": failed, "partial": True,
         "bytes": 4000, "interrupt": NETWORK_FAILED},
        {"event": "dialog", "id": "save-failing", "press": "保存"},
        {"event": "children", "id": "failed", "until": failed},
        {"event": "close"}], **chinese_locale(s.w))
    for left in s.w.prefix.glob(f"drive_c/users/*/Downloads/*-{stamp}.bin*"):
        left.unlink()
    s.check_clean(check, run, "Chinese download lines")
    s.check_exit(check, run, "Chinese download lines")
    shown = download_lines(next((r for r in run.steps("children") if r["id"] == "failed"), {}))
    check("Chinese UI: the lines speak Chinese",
          shown == [(f"已下载 {saved}", ["打开(&O)", "在文件夹中显示(&F)", "关闭(&C)"]),
                    (f"无法下载 {failed}：连接已断开。", ["关闭(&C)"])], shown)


# DownloadGate::QUEUE_LIMIT (platform/web_policy.h): downloads that wait for their turn
QUEUE_LIMIT = 8


def case_downloads_queue(s, check):
    """A page that starts several downloads at once: each gets its save
    dialog in turn, one at a time; what waits is cancelled when the window or
    the engine goes, and over the queue's limit a download is refused."""
    home = f"https://{s.args.home}"
    stamp = f"{os.getpid()}-{int(time.time())}"
    names = [f"queued-{n}-{stamp}.txt" for n in (1, 2, 3)]
    uris = [f"{home}/files/{name}" for name in names]
    together = {"event": "download", "downloads": [{"uri": u, "name": n} for u, n in zip(uris, names)]}
    run = s.run("downloads-queue", [
        together,
        {"event": "dialog", "id": "save", "answers": ["Save", "Cancel", "Save"], "timeout_ms": 10000},
        {"event": "children", "id": "lines", "until": f"Downloaded {names[2]}"},
        {"event": "files", "id": "end"},
        {"event": "close"}])
    for left in s.w.prefix.glob(f"drive_c/users/*/Downloads/queued-*-{stamp}.txt*"):
        left.unlink()  # the prefix's Downloads folder may be the user's own
    s.check_clean(check, run, "queued downloads")
    s.check_exit(check, run, "queued downloads")
    done = {r["uri"]: r for r in run.records
            if r.get("event") == "DownloadStarting" and r.get("phase") == "done"}
    dialogs = [r for r in run.steps("dialog") if r.get("id", "").startswith("save-")]
    shown = [[c["text"] for c in d.get("dialog", {}).get("controls", [])] for d in dialogs]
    check("each download gets its own save dialog, in the order they started",
          len(dialogs) == 3 and all(d.get("done") and d.get("pressed") for d in dialogs)
          and all(d["dialog"].get("title") == "Save" and d["dialog"].get("owner_is_shell")
                  for d in dialogs)
          and all(name in texts for name, texts in zip(names, shown)), (dialogs, shown))
    check("one dialog at a time, never two",
          [d.get("most_open") for d in dialogs] == [1, 1, 1], [d.get("most_open") for d in dialogs])
    pressed = [d.get("t", 0) for d in dialogs]
    check("each waits with its deferral until its own dialog is answered",
          [done.get(u, {}).get("cancel") for u in uris] == [False, True, False]
          and all(done.get(u, {}).get("t", 0) >= t for u, t in zip(uris, pressed)),
          ([done.get(u) for u in uris], pressed))
    held = [r for r in run.calls("put_ResultFilePath") if in_profile(r["value"])]
    check("while they wait, all go to the profile's own folder",
          len(held) == 3 and all(r["t"] < pressed[0] for r in held), held)
    end = next((r for r in run.steps("files") if r.get("id") == "end"), {})
    check("the files at the end: the two saved ones in the user's folder, nothing of the "
          "cancelled one, nothing left in the profile",
          names[0] in end.get("downloads", []) and names[2] in end.get("downloads", [])
          and names[1] not in end.get("downloads", [])
          and not [f for f in end.get("profile", []) if stamp in f], end)
    lines = next(iter(run.steps("children")), {})
    check("a line for each saved one, none for the cancelled one",
          download_lines(lines) == [(f"Downloaded {names[0]}", DONE_BUTTONS),
                                    (f"Downloaded {names[2]}", DONE_BUTTONS)], lines)

    # More than wait at once: the one over the limit is refused (one line);
    # closing the window cancels the open one and all that wait.
    many = [f"{home}/files/many-{n}-{stamp}.bin" for n in range(QUEUE_LIMIT + 2)]
    run = s.run("downloads-queue-close", [
        {"event": "download", "downloads": [{"uri": u, "name": u.rsplit("/", 1)[-1]} for u in many]},
        {"event": "dialog", "id": "open"}, {"event": "close"}])
    s.check_clean(check, run, "queued downloads, closed")
    s.check_exit(check, run, "queued downloads, closed", allowed_stderr=("platform: refused a download",))
    done = {r["uri"]: r for r in run.records
            if r.get("event") == "DownloadStarting" and r.get("phase") == "done"}
    check("closing the window completes every deferral, each cancelled; nothing is written",
          sorted(done) == sorted(many) and all(r["cancel"] for r in done.values())
          and not [r for r in run.records if r.get("event") == "download_saved"], done)
    check("only the one over the queue's limit is refused, in one line",
          run.process.stderr.count("platform: refused a download") == 1
          and "(1 so far)" in run.process.stderr, run.process.stderr)
    held = [r for r in run.calls("put_ResultFilePath") if in_profile(r["value"])]
    check("the ones that waited held their deferral in the profile's own folder",
          len(held) == QUEUE_LIMIT + 1, held)

    # One that fails while it waits leaves the queue untold; two of one name
    # hold their data apart meanwhile.
    same, last = f"same-{stamp}.bin", f"last-{stamp}.bin"
    first, failing, third = (f"{home}/files/a/{same}", f"{home}/files/b/{same}",
                             f"{home}/files/{last}")
    run = s.run("downloads-queue-ended", [
        {"event": "download", "downloads": [
            {"uri": first, "name": same, "partial": True, "bytes": 4000},
            {"uri": failing, "name": same, "partial": True, "bytes": 4000,
             "interrupt": NETWORK_FAILED},
            {"uri": third, "name": last}]},
        {"event": "dialog", "id": "asked"},
        {"event": "wait", "for": "never", "timeout_ms": 1000},
        {"event": "dialog", "id": "save", "answers": ["Save", "Save"], "timeout_ms": 10000},
        {"event": "children", "id": "first", "until": f"Downloaded {same}"},
        {"event": "children", "id": "lines", "until": f"Downloaded {last}"},
        {"event": "files", "id": "end"},
        {"event": "close"}])
    for left in s.w.prefix.glob(f"drive_c/users/*/Downloads/*-{stamp}.bin*"):
        left.unlink()
    s.check_clean(check, run, "queued download that fails")
    s.check_exit(check, run, "queued download that fails")
    done = {r["uri"]: r for r in run.records
            if r.get("event") == "DownloadStarting" and r.get("phase") == "done"}
    dialogs = {r["id"]: r for r in run.steps("dialog")}
    texts = {id: [c["text"] for c in dialogs.get(id, {}).get("dialog", {}).get("controls", [])]
             for id in ("save-1", "save-2")}
    lines = download_lines(next((r for r in run.steps("children") if r["id"] == "lines"), {}))
    check("the one that failed while waiting is completed, cancelled, before its turn came",
          done.get(failing, {}).get("cancel") is True
          and done[failing]["t"] < dialogs.get("save-1", {}).get("t", 0), done.get(failing))
    check("the next dialog is for the one after it; no line tells of the failed one",
          same in texts["save-1"] and last in texts["save-2"]
          and sorted(lines) == sorted([(f"Downloaded {same}", DONE_BUTTONS),
                                       (f"Downloaded {last}", DONE_BUTTONS)]), (texts, lines))
    held = [r["value"] for r in run.calls("put_ResultFilePath") if in_profile(r["value"])]
    end = next((r for r in run.steps("files") if r.get("id") == "end"), {})
    check("two of one name hold their data apart; both saved ones are whole at the end",
          len(held) == 3 and len(set(held)) == 3
          and same in end.get("downloads", []) and last in end.get("downloads", [])
          and not [f for f in end.get("profile", []) if stamp in f], (held, end))

    # The browser process ends while the first dialog is open: the ones that
    # wait are cancelled, no other dialog opens, and the new web view comes.
    page = f"{home}/projects/7"
    run = s.run("downloads-queue-browser-exit", [
        {"event": "navigate", "uri": page},
        together,
        {"event": "dialog", "id": "open"},
        {"event": "process_failed", "kind": BROWSER_EXITED},
        {"event": "dialog", "id": "first", "press": "Cancel"},
        {"event": "wait", "for": "loaded", "timeout_ms": 60000},
        {"event": "dialog", "id": "none", "gone": True, "timeout_ms": 1000},
        {"event": "close"}])
    s.check_clean(check, run, "queued downloads, browser gone")
    s.check_exit(check, run, "queued downloads, browser gone")
    done = {r["uri"]: r for r in run.records
            if r.get("event") == "DownloadStarting" and r.get("phase") == "done"}
    waits = [r for r in run.steps("wait") if r.get("for") == "loaded"]
    check("with the browser gone, every deferral is completed and cancelled; the page comes "
          "back with no other save dialog",
          sorted(done) == sorted(uris) and all(r["cancel"] for r in done.values())
          and waits and waits[0].get("done") is True
          and next((r for r in run.steps("dialog") if r.get("id") == "none"), {}).get("done") is True,
          (done, waits, run.steps("dialog")))

    # Three that end are three lines below the page, and no dialog: each line
    # takes its height from the web view, Open hands the file to the system,
    # Close (its button, or its access key) takes the line away.
    # .pdf: the prefix opens it with winebrowser, which runs the recorder.
    shown = [f"line-{n}-{stamp}.pdf" for n in (1, 2, 3)]
    sentinel = f"{home}/files/sentinel-{stamp}.bin"
    s.w.opened.unlink(missing_ok=True)
    run = s.run("downloads-lines", [
        {"event": "download", "downloads": [{"uri": f"{home}/files/{n}", "name": n} for n in shown]},
        {"event": "dialog", "id": "save", "answers": ["Save", "Save", "Save"], "timeout_ms": 10000},
        {"event": "children", "id": "three", "until": f"Downloaded {shown[2]}"},
        # A link that fails meanwhile: its line above the web view, the downloads' below.
        {"event": "navigate", "uri": f"{home}/projects/8", "fail": INVALID_SERVER_RESPONSE},
        {"event": "children", "id": "with-link", "until": "The link could not be opened"},
        {"event": "children", "id": "open", "press": "Open"},
        {"event": "children", "id": "close", "press": "Close"},
        {"event": "children", "id": "closed", "until": f"Downloaded {shown[0]}", "gone": True},
        {"event": "children", "id": "tab", "focus": "Open", "keys": "\t"},
        {"event": "children", "id": "tabbed"},
        {"event": "children", "id": "alt", "focus": "Open", "alt": True, "keys": "c"},
        {"event": "children", "id": "alt-closed", "until": f"Downloaded {shown[1]}", "gone": True},
        # The dialogs' path still works: the next dialog is this download's own.
        {"event": "download", "uri": sentinel, "name": "sentinel.bin"},
        {"event": "dialog", "id": "sentinel", "press": "Cancel"},
        {"event": "close"}])
    for left in s.w.prefix.glob(f"drive_c/users/*/Downloads/line-*-{stamp}.pdf"):
        left.unlink()
    s.check_clean(check, run, "download lines")
    s.check_exit(check, run, "download lines")
    steps = {r["id"]: r for r in run.steps("children")}
    three = steps.get("three", {})
    check("three finished downloads: three lines, no dialog",
          download_lines(three) == [(f"Downloaded {n}", DONE_BUTTONS) for n in shown]
          and three.get("dialogs") == 0, three)
    lines = [rect for rect, _ in line_parts(three)]
    page = web_view_rect(three)
    upto = run.index(lambda r: r is three) or 0
    bounds = [r for r in run.records[:upto] if r.get("call") == "put_Bounds"]
    check("the lines are stacked below the web view, which shrinks by their height",
          page and lines and page[3] == lines[0][1]
          and all(a[3] == b[1] for a, b in zip(lines, lines[1:]))
          and bounds and bounds[-1]["value"] == page, (page, lines, bounds[-1:]))
    both = steps.get("with-link", {})
    link = next((c["rect"] for c in both.get("children", [])
                 if c["text"].startswith("The link could not be opened")), None)
    middle = web_view_rect(both)
    check("with the failed link's line too, the page lies between the two, none overlapping",
          link and middle and link[1] == 0 and middle[1] == link[3] and middle[3] == page[3]
          and [rect for rect, _ in line_parts(both)] == lines, (link, middle, line_parts(both)))
    after = web_view_rect(steps.get("closed", {}))
    height = lines[0][3] - lines[0][1] if lines else 0
    check("Close takes its line away and gives the web view its height back",
          download_lines(steps.get("closed", {}))
          == [(f"Downloaded {n}", DONE_BUTTONS) for n in shown[1:]]
          and steps.get("close", {}).get("pressed") is True
          and page and after and height > 0 and after[3] == page[3] + height, (page, after, height))
    opened = eventually(lambda: s.w.opened.exists() and s.w.opened.read_text(), 10) or ""
    check("Open hands the saved file to the system's handler", shown[0] in opened, opened)
    focused = [c["text"] for c in steps.get("tabbed", {}).get("children", []) if c.get("focused")]
    check("the buttons are tab stops; Tab goes from Open to Show in Folder",
          focused == ["Show in &Folder"]
          and all(c["tab_stop"] for c in three.get("children", []) if c["class"].lower() == "button"),
          focused)
    check("its access key (Alt+C) closes the line",
          steps.get("alt-closed", {}).get("done") is True
          and download_lines(steps.get("alt-closed", {})) == [(f"Downloaded {shown[2]}", DONE_BUTTONS)],
          steps.get("alt-closed"))
    dialog = next((r for r in run.steps("dialog") if r.get("id") == "sentinel"), {})
    check("the next dialog after the lines is the save dialog of the next download",
          dialog.get("dialog", {}).get("title") == "Save"
          and "sentinel.bin" in [c["text"] for c in dialog.get("dialog", {}).get("controls", [])],
          dialog)


def case_handoff(s, check):
    home = f"https://{s.args.home}"
    steps = [{"event": "navigate", "uri": "mailto:someone@example.com", "user_initiated": True},
             {"event": "navigate", "uri": f"{home}/open", "redirects": ["tavora-other://open"]},
             {"event": "external", "uri": "tavora-other://open?x=1"},
             {"event": "navigate", "uri": "https://evil.example/", "user_initiated": False},
             {"event": "state"}, {"event": "close"}]
    run = s.run("handoff", steps)
    s.check_clean(check, run, "hand-offs")
    s.check_exit(check, run, "hand-offs")
    ended = completions(run)
    check("every cancelled navigation ends with OPERATION_CANCELED, as the runtime reports it",
          [r["status"] for r in ended] == [OPERATION_CANCELED] * 3, ended)
    check("a hand-off or a cancelled navigation never replaces the page and is never retried",
          len(run.calls("Navigate")) == 1 and not run.calls("NavigateToString"),
          run.calls("NavigateToString"))
    launch = [r for r in run.records if r.get("event") == "LaunchingExternalUriScheme"]
    check("the launch request is cancelled", [r["cancel"] for r in launch] == [True], launch)


def case_filters(s, check):
    sources = ["main", "same_origin_frame", "cross_origin_frame", "dedicated_worker",
               "shared_worker", "service_worker"]
    steps = [{"event": "resource", "uri": LOCAL_ORIGIN + "/index.html", "source": x} for x in sources]
    steps.append({"event": "resource", "uri": f"https://{s.args.home}/app.js", "source": "main"})
    steps.append({"event": "close"})
    run = s.run("filters", steps)
    s.check_clean(check, run, "filters")
    s.check_exit(check, run, "filters")
    got = {(r["uri"], r["source"]): r for r in run.steps("resource")}
    for source in sources:
        r = got.get((LOCAL_ORIGIN + "/index.html", source), {})
        check(f"an app-local request from {source} is answered by the shell",
              r.get("filtered") is True and (r.get("response") or {}).get("status") == 200, r)
    outside = got.get((f"https://{s.args.home}/app.js", "main"), {})
    check("a request outside the app-local origin is not intercepted",
          outside.get("filtered") is False, outside)


def case_connecting_id(s, check, start_uri="about"):
    page = f"https://{s.args.home}/projects/7"
    # Twice: the page, then the check whether the service answers (failed-link).
    steps = [{"event": "offline", "status": NETWORK_STATUSES["HOST_NAME_NOT_RESOLVED"], "times": 2},
             {"event": "navigate", "uri": page},
             # Page script navigates after the binding asked for the connecting
             # page and before that navigation starts.
             {"event": "navigate", "uri": "file:///C:/Windows/win.ini", "user_initiated": False},
             {"event": "wait", "for": "connecting"},
             {"event": "message", "id": "connecting", "source": "about:blank",
              "text": message("plugin:app|name", "c" * 16)},
             {"event": "wait", "for": "loaded", "timeout_ms": 30000},
             {"event": "close"}]
    run = s.run(f"connecting-{start_uri}", steps,
                scenario_extra={"navigate_to_string_uri": start_uri})
    s.check_clean(check, run, "connecting page")
    s.check_exit(check, run, "connecting page")
    navs = {r["uri"]: r for r in run.steps("navigate") if r.get("how") == "step"}
    check("a page's navigation in the connecting page's window goes through the allow-list "
          "(refused)", [h["cancel"] for h in navs.get("file:///C:/Windows/win.ini", {})
                        .get("hops", [])] == [True], navs.get("file:///C:/Windows/win.ini"))
    own = [r for r in run.steps("navigate") if r.get("how") == "NavigateToString"]
    check(f"the connecting page itself loads (its navigation starts as {start_uri}:)",
          len(own) == 1 and own[0]["uri"].startswith(start_uri + ":")
          and [h["cancel"] for h in own[0]["hops"]] == [False], own)
    check("the failed page is tried again and shows",
          [r["uri"] for r in run.calls("Navigate")] == [s.cloud_url, page]
          and [r["success"] for r in completions(run, "Navigate")][-1:] == [True])
    scripts = [r["script"] for r in run.calls("ExecuteScript")]
    check("the connecting page's messages reach no command", not [x for x in scripts if "c" * 16 in x])


def case_busy_page(s, check):
    page = f"https://{s.args.home}/projects/7"
    steps = [{"event": "navigate", "uri": page},
             {"event": "unresponsive", "for_ms": 4000},
             # One report: the page answered within 5 s, which the watch knows 10 s later.
             {"event": "dialog", "id": "short", "timeout_ms": 16000},
             {"event": "unresponsive", "for_ms": 21000},
             {"event": "dialog", "id": "asked", "timeout_ms": 20000},
             {"event": "dialog", "id": "answered", "gone": True, "timeout_ms": 25000},
             {"event": "unresponsive", "for_ms": 90000},
             {"event": "dialog", "id": "reload", "press": "Reload", "timeout_ms": 20000},
             {"event": "wait", "for": "loaded", "timeout_ms": 15000},
             {"event": "state"}, {"event": "close"}]
    run = s.run("busy-page", steps, timeout=240)
    s.check_clean(check, run, "busy page")
    s.check_exit(check, run, "busy page")
    marks = {r["t"]: r for r in run.steps("unresponsive")}
    starts = sorted(marks)
    dialogs = {r["id"]: r for r in run.steps("dialog")}
    reload_at = dialogs.get("reload", {}).get("t", 10 ** 9)
    before = [r for r in run.records if r.get("call") in ("Navigate", "NavigateToString", "Reload")
              and r.get("t", 0) < reload_at]
    check("a busy page is never reloaded by itself", [r.get("uri") for r in before] == [s.cloud_url],
          before)
    check("a page busy for a few seconds is not put to the user",
          dialogs.get("short", {}).get("done") is False, dialogs.get("short"))
    asked = dialogs.get("asked", {})
    controls = [c["text"] for c in asked.get("dialog", {}).get("controls", [])]
    waited = asked.get("t", 0) - (starts[1] if len(starts) > 1 else 0)
    check("after about 15 s a dialog names the product and offers Wait and Reload",
          asked.get("done") is True and asked["dialog"]["title"] == "TavoraAI is not responding"
          and asked["dialog"]["owner_is_shell"] is True
          and "Wait" in controls and "Reload" in controls and 14000 <= waited <= 19000,
          (waited, asked))
    gone = dialogs.get("answered", {})
    ended = (starts[1] + 21000) if len(starts) > 1 else 0
    check("the dialog goes away by itself once the page answers again",
          gone.get("done") is True and gone.get("t", 0) >= ended, (gone, ended))
    infos = [r for r in run.records if r.get("event") == "process_infos"]
    exited = [r for r in run.records if r.get("event") == "renderer_exited"]
    check("Reload ends the main frame's render process (not the browser process), once a "
          "second snapshot still names it",
          dialogs.get("reload", {}).get("pressed") is True and len(infos) == 2
          and [r["pid"] for r in exited] == [infos[0]["renderer"]] == [infos[1]["renderer"]],
          (infos, exited))
    again = [r for r in run.calls("Navigate") if r["t"] > reload_at]
    check("and the page is loaded again", [r["uri"] for r in again] == [page], again)


def case_busy_page_stale_snapshot(s, check):
    # The first snapshot names, for the main frame, an id that another
    # process has by the time it is read.
    page = f"https://{s.args.home}/projects/7"
    steps = [{"event": "navigate", "uri": page},
             {"event": "unresponsive", "for_ms": 90000},
             {"event": "dialog", "id": "reload", "press": "Reload", "timeout_ms": 25000},
             {"event": "wait", "for": "loaded", "timeout_ms": 15000},
             {"event": "close"}]
    run = s.run("busy-page-stale-snapshot", steps, timeout=180,
                scenario_extra={"stale_snapshot": True})
    s.check_clean(check, run, "stale snapshot")
    s.check_exit(check, run, "stale snapshot")
    infos = [r for r in run.records if r.get("event") == "process_infos"]
    bystander = [r for r in run.records if r.get("event") == "bystander"]
    exited = [r["pid"] for r in run.records if r.get("event") == "renderer_exited"]
    check("the process a stale snapshot named is left alone",
          [r["alive"] for r in bystander] == [True] and infos and infos[0]["stale"] is True,
          (infos, bystander))
    check("the renderer named again by a later snapshot is ended, and the page loaded again",
          len(infos) == 3 and exited == [infos[1]["renderer"]] == [infos[2]["renderer"]]
          and [r["uri"] for r in run.calls("Navigate")][-1:] == [page], (infos, exited))


def case_browser_exit(s, check):
    # BrowserProcessExited comes "after all resources have been released
    # (including the user data folder)", before or after ProcessFailed.
    page = f"https://{s.args.home}/projects/7"
    steps = [{"event": "navigate", "uri": page},
             {"event": "process_failed", "kind": BROWSER_EXITED},
             {"event": "wait", "for": "loaded", "timeout_ms": 60000},
             {"event": "message", "id": "after", "source": page,
              "text": message("plugin:app|name", "b" * 16)},
             {"event": "close"}]
    busy_line = ("platform: failed to create the web view environment",)
    for label, extra, fallback in (("exit 3 s after the failure", {"browser_exit_delay_ms": 3000}, False),
                                   ("exit before the failure", {"browser_exit_order": "before"}, False),
                                   ("exit later than the binding waits", {"browser_exit_delay_ms": 9000},
                                    True)):
        run = s.run("browser-exit-" + label.replace(" ", "-"), steps, scenario_extra=extra)
        s.check_clean(check, run, label)
        s.check_exit(check, run, label, allowed_stderr=busy_line if fallback else ())
        exited = step_index(run, event="BrowserProcessExited")
        made = [i for i, r in enumerate(run.records) if r.get("event") == "environment_created"]
        busy = [i for i, r in enumerate(run.records) if r.get("event") == "environment_profile_busy"]
        answers = [r for r in run.calls("ExecuteScript") if "b" * 16 in r["script"]]
        check(f"{label}: the new web view is made once the profile is free, and works",
              exited is not None and len(made) == 2 and made[1] > exited
              and run.calls("Navigate")[-1:] and run.calls("Navigate")[-1]["uri"] == page
              and len(answers) == 1, (exited, made, busy))
        if fallback:
            check(f"{label}: meanwhile it is tried anyway, and again once the event comes",
                  busy and busy[0] < exited, (busy, exited))
        else:
            check(f"{label}: no environment is asked for while the old browser holds the profile",
                  not busy, busy)


def case_answers_held(s, check):
    # "If the method is run after the NavigationStarting event during a
    # navigation, the script runs in the new document" (ExecuteScript).
    first, second = f"https://{s.args.home}/projects/7", f"https://{s.args.home}/projects/8"
    steps = [{"event": "navigate", "uri": first},
             {"event": "message", "id": "first", "source": first,
              "text": message("plugin:app|name", "a" * 16)},
             {"event": "navigate", "uri": second, "hold_ms": 3000},
             {"event": "message", "id": "between", "source": first,
              "text": message("plugin:app|name", "b" * 16)},
             {"event": "wait", "for": "loaded", "timeout_ms": 20000},
             # The sentinel: the new document's own call is answered.
             {"event": "message", "id": "second", "source": second,
              "text": message("plugin:app|name", "e" * 16)},
             {"event": "close"}]
    run = s.run("answers-held", steps)
    s.check_clean(check, run, "answers held")
    s.check_exit(check, run, "answers held")
    scripts = run.calls("ExecuteScript")

    def answered(letter):
        return [r["lands_in"] for r in scripts if letter * 16 in r["script"]]

    check("an answer for the document shown goes to it", answered("a") == ["current document"],
          answered("a"))
    check("an answer asked for between a navigation's start and its new document is dropped",
          answered("b") == [], answered("b"))
    check("the new document's own calls are answered in it", answered("e") == ["current document"],
          answered("e"))
    check("no script of the shell lands in a document it was not meant for",
          not [r for r in scripts if r["lands_in"] != "current document"], scripts)


def case_external_drop(s, check):
    # AllowExternalDrop(FALSE) keeps files dropped on the window from being
    # opened by the page: a runtime that refuses it gets no web view.
    run = s.run("external-drop", [{"event": "close"}],
                scenario_extra={"fail_allow_external_drop": True})
    s.check_clean(check, run, "external drop refused")
    check("the refusal fails creation: nothing is loaded", not run.calls("Navigate"),
          run.calls("Navigate"))
    check("and the shell says why", "failed to apply the web view settings" in run.process.stderr,
          run.process.stderr)


DROP_NONE, DROP_COPY = 0, 1  # DROPEFFECT_NONE, DROPEFFECT_COPY
DRAG_EVENTS = ("drag-enter", "drag-over", "drag-drop", "drag-leave")


def dragged_onto(s, name, steps, title, program=None):
    """A run in which, once its steps ran, another program (drag_probe) drags
    two files onto the window titled `title`, releases them over the middle of
    its client area and asks the window to close: (the run, what the probe saw)."""
    folder = s.w.work / "standin" / name
    shutil.rmtree(folder, ignore_errors=True)
    done = {}
    runner = threading.Thread(target=lambda: done.update(run=s.run(name, steps, program=program,
                                                                      timeout=240)))
    runner.start()
    log = folder / "log.jsonl"
    last = steps[-1]["id"]
    eventually(lambda: log.exists() and any(
        r.get("id") == last and r.get("phase") == "after"
        for r in map(json.loads, log.read_text().splitlines())), 120)
    probe = s.w.start(s.w.build / "tests" / "windows" / "drag_probe.exe", title).wait(180)
    runner.join()
    lines = [line for line in probe.stdout.splitlines() if line.startswith("{")]
    return done["run"], json.loads(lines[-1]) if lines else {"stdout": probe.stdout}


def listen_steps(source, page):
    return [{"event": "message", "id": f"listen {event}", "source": source,
             "text": message("plugin:event|listen", page, callback=i + 1,
                             payload={"event": event, "handler": 100 + i})}
            for i, event in enumerate(DRAG_EVENTS)]


def page_answers(run, page):
    """What the shell handed the page `page` by script, in order: (callback, value)."""
    found = []
    for script in (r["script"] for r in run.calls("ExecuteScript")):
        answer = re.search(r'c\.deliver\("([^"]+)",(\d+),(.*)\);\}\)\(window', script)
        if answer and answer.group(1) == page:
            found.append((int(answer.group(2)), json.loads(answer.group(3))))
    return found


def drag_deliveries(run, page):
    """The drag events the page was handed, in order: (event, payload)."""
    return [(value["value"]["event"], value["value"].get("payload"))
            for _, value in page_answers(run, page)
            if isinstance(value.get("value"), dict) and value["value"].get("event") in DRAG_EVENTS]


def case_drops(s, check):
    # Onto the cloud workbench: it may not listen, so nothing of the drag is
    # read, the pointer says no drop at every step, and the page hears nothing.
    page = "d" * 16
    run, seen = dragged_onto(s, "drops-cloud", listen_steps(s.cloud_url, page), "TavoraAI")
    s.check_clean(check, run, "drops onto the cloud workbench")
    s.check_exit(check, run, "drops onto the cloud workbench")
    check("onto the cloud workbench: the drag came over the window",
          seen.get("dragged") and len(seen.get("feedback", [])) > 0, seen)
    check("onto the cloud workbench: no drop, at every step and at the end",
          [effect for effect, _ in seen.get("feedback", [])] == [DROP_NONE]
          and seen.get("effect") == DROP_NONE, seen)
    check("onto the cloud workbench: nothing of the drag is read", seen.get("reads") == [], seen)
    answers = listen_answers(run, page)
    check("onto the cloud workbench: its listening is refused",
          len(answers) == len(DRAG_EVENTS) and all("not allowed by ACL" in x.get("error", "")
                                                   for x in answers), answers)
    check("onto the cloud workbench: no drag event reaches the page",
          not drag_deliveries(run, page), drag_deliveries(run, page))
    check_engine_blind(check, run, "onto the cloud workbench")

    # Onto a local page of window "main" that listens: the files, with the
    # position, as drag-enter, drag-over and drag-drop.
    page = "e" * 16
    local = LOCAL_ORIGIN + "/index.html"
    program = s.w.build / "tests" / "windows" / "drops_page.exe"
    run, seen = dragged_onto(s, "drops-local", listen_steps(local, page), "Drops page", program)
    s.check_clean(check, run, "drops onto a local page")
    s.check_exit(check, run, "drops onto a local page")
    answers = listen_answers(run, page)
    check("onto a local page: every listen is granted",
          len(answers) == len(DRAG_EVENTS) and all(x.get("ok") for x in answers), answers)
    check("onto a local page: a copy, shown while it moves and at the end",
          seen.get("feedback") and seen["feedback"][-1][0] == DROP_COPY
          and seen.get("effect") == DROP_COPY, seen)
    check("onto a local page: the files are read", "GetData:15" in seen.get("reads", []), seen)
    got = drag_deliveries(run, page)
    kinds = [event for event, _ in got]
    check("onto a local page: drag-enter, drag-over, then one drag-drop at the end",
          kinds[:1] == ["drag-enter"] and "drag-over" in kinds and kinds[-1:] == ["drag-drop"]
          and kinds.count("drag-drop") == 1 and "drag-leave" not in kinds, kinds)
    paths = seen.get("paths")
    for event, payload in got:
        if event in ("drag-enter", "drag-drop"):
            check(f"onto a local page: {event} carries both paths", payload and payload.get("paths") == paths,
                  (payload, paths))
    check_engine_blind(check, run, "onto a local page")
    drop = next((payload for event, payload in got if event == "drag-drop"), None) or {}
    bounds = (run.calls("put_Bounds") or [{}])[-1]
    check("onto a local page: the drop's position is where the button was released, in the web view",
          drop.get("position") == dict(zip(("x", "y"), seen.get("target_client", []))),
          (drop, seen.get("target_client"), bounds))


def check_engine_blind(check, run, label):
    registered = [r for r in run.records if r.get("event") == "engine_drop_target"]
    check(f"{label}: the engine's window had a drop target of its own",
          registered and all(r["registered"] for r in registered), registered)
    seen = [r for r in run.records if r.get("event") == "engine_drag"]
    check(f"{label}: the engine's drop target never sees the drag", not seen, seen)


def listen_answers(run, page):
    return [value for callback, value in page_answers(run, page) if callback <= len(DRAG_EVENTS)]


def case_recovery_recreation(s, check):
    # Failing loads keep a retry pending while the browser process exits and
    # the runtime refuses to start once: no engine call before the new web
    # view has its handlers, and the page is retried on the new web view.
    steps = [{"event": "wait", "for": "connecting"},
             {"event": "process_failed", "kind": BROWSER_EXITED},
             {"event": "wait", "for": "environment", "count": 1, "timeout_ms": 30000},
             {"event": "wait", "for": "loaded", "timeout_ms": 90000}, {"event": "close"}]
    run = s.run("recovery-recreation", steps, offline={
        "status": NETWORK_STATUSES["CANNOT_CONNECT"], "times": 3},
        scenario_extra={"refuse_recreations": 1})
    s.check_clean(check, run, "retry during recreation")
    s.check_exit(check, run, "retry during recreation",
                 allowed_stderr=("platform: failed to create the web view environment",))
    navigations = run.calls("Navigate")
    check("every load is asked of a web view with all its handlers in place",
          navigations and all(n["handlers"]["NavigationStarting"] == 1
                              and n["handlers"]["NavigationCompleted"] == 1 for n in navigations),
          [n["handlers"] for n in navigations])
    skipped = [r for r in run.records if r.get("skipped")]
    check("nothing is asked of the closed web view", not skipped, skipped)
    check("the page shows on the new web view", completions(run, "Navigate")[-1:]
          and completions(run, "Navigate")[-1]["success"] is True)


# ---- what a page asks beyond being shown ----

def loads_shown(run, uri):
    return [r for r in run.records if r.get("event") == "ContentLoading" and r.get("uri") == uri]


def case_certificate_errors(s, check):
    page = f"https://{s.args.home}/projects/7"
    after = f"https://{s.args.home}/projects/8"
    steps = [{"event": "certificate_error", "uri": page},
             {"event": "certificate_error", "uri": f"https://{s.args.media}/a.png", "resource": True},
             {"event": "certificate_error", "uri": page, "status": CERTIFICATE_EXPIRED},
             # The sentinel: a page of the same host still loads through the same path.
             {"event": "navigate", "uri": after}, {"event": "wait", "for": "loaded"},
             {"event": "close"}]
    run = s.run("certificate-errors", steps)
    s.check_clean(check, run, "certificate errors")
    s.check_exit(check, run, "certificate errors")
    seen = [(r["navigation"], r["action"]) for r in run.records
            if r.get("event") == "ServerCertificateErrorDetected"]
    check("every certificate error, of a page or of a request, is cancelled: no way through",
          seen == [(True, "cancel"), (False, "cancel"), (True, "cancel")], seen)
    check("nothing goes on with a failed certificate",
          not [r for r in run.records if "certificate_allowed" in r])
    check("the page whose certificate failed never shows, and is not tried again",
          not loads_shown(run, page) and [r["uri"] for r in run.calls("Navigate")] == [s.cloud_url]
          and not run.calls("NavigateToString"))
    check("after them a page of the same host loads", bool(loads_shown(run, after))
          and [r["success"] for r in completions(run) if r["uri"] == after] == [True])


def auth_records(run):
    return [r for r in run.records
            if r.get("event") == "BasicAuthenticationRequested" and r.get("phase") == "done"]


def case_basic_auth(s, check):
    home = s.args.home
    page = f"https://{home}/projects/7"
    fresh = f"https://{home}/projects/10"
    later = f"https://{home}/projects/11"
    last = f"https://{home}/projects/12"
    steps = [
        # The main frame's own load of a trusted page: asked.
        {"event": "auth", "uri": page, "navigate": page, "realm": "Staff only"},
        {"event": "dialog", "id": "asked", "press": "Cancel"},
        {"event": "dialog", "id": "asked-gone", "gone": True, "timeout_ms": 5000},
        # After the Cancel, the same page does not ask again.
        {"event": "auth", "uri": page, "navigate": page},
        # Not the main frame's load: a request of the page shown, another
        # server met during a load (a frame's), a proxy.
        {"event": "auth", "uri": f"https://{home}/api/session"},
        {"event": "auth", "uri": "https://frame.example/login", "navigate": f"https://{home}/projects/8"},
        {"event": "auth", "uri": "http://proxy.example:3128/", "proxy": True,
         "navigate": f"https://{home}/projects/9"},
        # The sentinel: once another page has shown, a load asks again, and the answer goes through.
        {"event": "navigate", "uri": fresh}, {"event": "wait", "for": "loaded"},
        {"event": "auth", "uri": later, "navigate": later},
        {"event": "dialog", "id": "sign-in", "type": ["ada", "s3cret"], "press": "Sign in"},
        {"event": "dialog", "id": "sign-in-gone", "gone": True, "timeout_ms": 5000},
        # Signed in with empty fields: nothing to give, so the runtime must not be left to ask.
        {"event": "auth", "uri": last, "navigate": last},
        {"event": "dialog", "id": "empty", "press": "Sign in"},
        {"event": "close"}]
    run = s.run("basic-auth", steps)
    s.check_clean(check, run, "sign-in")
    s.check_exit(check, run, "sign-in", allowed_stderr=("platform: refused",))
    check("the binding handles sign-in requests",
          bool(run.calls("add_BasicAuthenticationRequested")))
    dialogs = {r["id"]: r for r in run.steps("dialog")}
    asked = dialogs.get("asked", {})
    shown = asked.get("dialog", {})
    texts = [c["text"] for c in shown.get("controls", [])]
    check("a trusted page's own load asks in the shell's sign-in dialog, owned by the window, "
          "naming the host and the server's realm",
          asked.get("done") is True and shown.get("title") == "Sign in" and shown.get("owner_is_shell")
          and f"{home} asks you to sign in" in texts and "The site says: \u201cStaff only\u201d" in texts,
          asked)
    fields = [c for c in shown.get("controls", []) if c["class"].lower() == "edit"]
    check("with a user name field and a hidden password field",
          [f["password"] for f in fields] == [False, True], fields)
    first = {c["text"]: c["enabled"] for c in asked.get("first_seen", {}).get("controls", [])
             if c["class"].lower() == "button"}
    check("its buttons take no input when it appears (armed later)",
          first == {"Cancel": False, "Sign in": False}, asked.get("first_seen"))
    done = auth_records(run)
    want = [(page, True, ""), (page, True, ""), (f"https://{home}/api/session", True, ""),
            ("https://frame.example/login", True, ""), ("http://proxy.example:3128/", True, ""),
            (later, False, "ada"), (last, True, "")]
    got = [(r["uri"], r["cancel"], r["user"]) for r in done]
    check("asked once; after Cancel not again; a request of the page, another server and a "
          "proxy are cancelled without asking; then asked again and signed in",
          got == want, got)
    check("the credentials typed reach the runtime",
          len(done) > 1 and done[-2]["password"] == "s3cret", done[-2:])
    found = [r["id"] for r in run.steps("dialog") if r.get("done") and not r["id"].endswith("-gone")]
    check("three sign-in dialogs in all, each gone after its answer",
          found == ["asked", "sign-in", "empty"] and dialogs.get("asked-gone", {}).get("done")
          and dialogs.get("sign-in-gone", {}).get("done"), found)


# COREWEBVIEW2_PERMISSION_KIND values
MICROPHONE, CAMERA, GEOLOCATION, NOTIFICATIONS = 1, 2, 3, 4
UNNAMED_KINDS = {"unknown": 0, "other sensors": 5, "multiple automatic downloads": 7,
                 "file read write": 8, "autoplay": 9, "local fonts": 10, "MIDI sysex": 11,
                 "window management": 12, "persistent storage": 13}


def unix_path(w, windows):
    drive, rest = windows.split(":", 1)
    return w.prefix / f"drive_{drive.lower()}" / rest.strip("\\").replace("\\", "/")


def permission_records(run):
    return {r["id"]: r for r in run.records if r.get("event") == "PermissionRequested"}


def case_permissions(s, check):
    origin = f"https://{s.args.home}"
    page = f"{origin}/projects/7"
    ask = lambda id, kind, uri=origin, **more: {"event": "permission", "id": id, "uri": uri,
                                                 "kind": kind, **more}
    steps = [ask("geolocation", GEOLOCATION),
             {"event": "dialog", "id": "geolocation", "press": "Allow"},
             ask("geolocation-again", GEOLOCATION),
             ask("notifications", NOTIFICATIONS),
             {"event": "dialog", "id": "notifications", "press": "Allow"},
             ask("microphone", MICROPHONE),
             {"event": "dialog", "id": "microphone", "press": "Block"},
             ask("microphone-again", MICROPHONE),
             # A document that was refused asks nothing more until another one shows.
             ask("camera-after-block", CAMERA),
             ask("frame", CAMERA, "https://frame.example", frame=True),
             ask("untrusted", CAMERA, "http://" + s.args.home)]
    steps += [ask(name, kind) for name, kind in UNNAMED_KINDS.items()]
    steps += [{"event": "notification", "id": f"burst-{n}", "uri": origin, "title": "Build done",
               "body": "<b>5</b> tests"} for n in range(7)]
    steps += [{"event": "notification", "id": "frame", "uri": "https://frame.example"},
              # The connecting page: nothing is granted, not even what is remembered.
              # Twice: the page, then the check whether the service answers (failed-link).
              {"event": "offline", "status": NETWORK_STATUSES["CANNOT_CONNECT"], "times": 2},
              {"event": "navigate", "uri": page}, {"event": "wait", "for": "connecting"},
              ask("connecting-camera", CAMERA), ask("connecting-geolocation", GEOLOCATION),
              {"event": "wait", "for": "loaded", "timeout_ms": 30000},
              # The sentinel: back on the page, the same request is asked.
              ask("camera", CAMERA),
              {"event": "dialog", "id": "camera", "press": "Block"},
              {"event": "close"}]
    first = s.run("permissions-first", [{"event": "close"}])
    profile = next((r["user_data_folder"] for r in first.calls("CreateCoreWebView2EnvironmentWithOptions")),
                   None)
    check("the profile folder is known", bool(profile), profile)
    if not profile:
        return
    store = unix_path(s.w, profile) / "permissions.json"
    store.unlink(missing_ok=True)
    # Closed while asked: refused this once, nothing remembered.
    closed = s.run("permissions-closed", [ask("asked", CAMERA), {"event": "dialog", "id": "open"},
                                          {"event": "close"}])
    s.check_clean(check, closed, "closed while asked")
    s.check_exit(check, closed, "closed while asked")
    check("closing the window while a permission is asked refuses it and remembers nothing",
          [r.get("done") for r in closed.steps("dialog")] == [True]
          and permission_records(closed).get("asked", {}).get("state") == "deny"
          and not store.exists(), permission_records(closed))
    run = s.run("permissions", steps)
    s.check_clean(check, run, "permissions")
    s.check_exit(check, run, "permissions", allowed_stderr=("platform: dropped",))
    got = permission_records(run)
    states = {k: (v["state"], v["saves_in_profile"]) for k, v in got.items()}
    check("the runtime keeps no answer of its own (SavesInProfile off on every request)",
          got and not any(v["saves_in_profile"] for v in got.values()), states)
    dialogs = {r["id"]: r for r in run.steps("dialog")}
    geo = dialogs.get("geolocation", {})
    shown = geo.get("dialog", {})
    check("the trusted origin is asked in the shell's own question, owned by the window",
          geo.get("done") is True and shown.get("title") == "Permission request"
          and shown.get("owner_is_shell")
          and f"{origin} wants to know your location" in [c["text"] for c in shown.get("controls", [])],
          geo)
    first_seen = {c["text"]: c["enabled"] for c in geo.get("first_seen", {}).get("controls", [])
                  if c["class"].lower() == "button"}
    check("its buttons take no input when it appears; once armed, the safe one (Block) has the focus",
          first_seen == {"Block": False, "Allow": False} and shown.get("focus") == "Block",
          (geo.get("first_seen"), shown.get("focus")))
    expected = {"geolocation": "allow", "geolocation-again": "allow", "microphone": "deny",
                "microphone-again": "deny", "camera-after-block": "deny", "frame": "deny",
                "untrusted": "deny",
                **{name: "deny" for name in UNNAMED_KINDS}, "notifications": "allow",
                "connecting-camera": "deny", "connecting-geolocation": "deny", "camera": "deny"}
    check("each request gets the answer the rules give",
          {k: v[0] for k, v in states.items()} == expected, states)
    asked = [r["id"] for r in run.steps("dialog") if r.get("done")]
    check("a question only for what is not remembered, from the trusted page: four in all",
          asked == ["geolocation", "notifications", "microphone", "camera"], asked)
    stored = json.loads(store.read_text()) if store.exists() else None
    check("the answers are kept in permissions.json in the profile, in the shared format",
          stored == {origin: {"geolocation": True, "microphone": False, "notifications": True,
                              "camera": False}}, stored)
    notes = {r["id"]: r["shown_by_runtime"] for r in run.records
             if r.get("event") == "NotificationReceived"}
    burst = [notes.get(f"burst-{n}") for n in range(7)]
    check("notifications of the allowed origin show, five at once and the rest dropped",
          burst == [True] * 5 + [False] * 2, burst)
    check("a notification of an origin not allowed is not shown", notes.get("frame") is False, notes)

    again = s.run("permissions-again", [ask("geolocation", GEOLOCATION),
                                         ask("microphone", MICROPHONE), {"event": "close"}])
    s.check_clean(check, again, "permissions remembered")
    s.check_exit(check, again, "permissions remembered")
    reused = {k: v["state"] for k, v in permission_records(again).items()}
    check("the next start answers from permissions.json without asking",
          reused == {"geolocation": "allow", "microphone": "deny"} and not again.steps("dialog"),
          reused)


def case_words(s, check):
    """The shell's own words follow the user's UI language, which Wine takes
    from the C library's locale: the catalog is built into the program."""
    origin = f"https://{s.args.home}"
    steps = [{"event": "permission", "id": "asked", "uri": origin, "kind": GEOLOCATION},
             {"event": "dialog", "id": "asked"}, {"event": "close"}]
    expected = {"Chinese": ("权限请求", "允许"), "English": ("Permission request", "Allow")}
    # An answer another case left in the profile would be taken without asking.
    first = s.run("words-first", [{"event": "close"}])
    profile = next((r["user_data_folder"] for r in first.calls("CreateCoreWebView2EnvironmentWithOptions")),
                   None)
    if profile:
        (unix_path(s.w, profile) / "permissions.json").unlink(missing_ok=True)
    for language, env in (("Chinese", chinese_locale(s.w)), ("English", ENGLISH)):
        run = s.run("words-" + language.lower(), steps, **env)
        s.check_clean(check, run, f"{language} UI")
        s.check_exit(check, run, f"{language} UI")
        shown = next((r.get("dialog", {}) for r in run.steps("dialog")), {})
        title, allow = expected[language]
        check(f"{language} UI: the permission question speaks {language}",
              shown.get("title") == title
              and any(c["text"].startswith(allow) for c in shown.get("controls", [])), shown)


CASES = {
    "environment": case_environment,
    "navigation": case_navigation,
    "frames": case_frames,
    "local-origin": case_local_origin,
    "invoke": case_invoke,
    "lifecycle": case_lifecycle,
    "close-during-creation": case_close_during_creation,
    "recovery-offline": case_recovery_offline,
    "recovery-errors": case_recovery_errors,
    "recovery-processes": case_recovery_processes,
    "recovery-recreation": case_recovery_recreation,
    "downloads": case_downloads,
    "handoff": case_handoff,
    "filters": case_filters,
    "connecting-id": case_connecting_id,
    "busy-page": case_busy_page,
    "busy-page-stale-snapshot": case_busy_page_stale_snapshot,
    "downloads-partial": case_downloads_partial,
    "downloads-queue": case_downloads_queue,
    "browser-exit": case_browser_exit,
    "answers-held": case_answers_held,
    "connecting-data": lambda s, check: case_connecting_id(s, check, "data"),
    "external-drop": case_external_drop,
    "drops": case_drops,
    "certificate-errors": case_certificate_errors,
    "basic-auth": case_basic_auth,
    "permissions": case_permissions,
    "failed-link": case_failed_link,
    "close-leave-guard": case_close_leave_guard,
    "close-download": case_close_download,
    "words": case_words,
}


def main():
    parser = argparse.ArgumentParser()
    for option in ("build", "source", "work", "home", "media", "gate"):
        parser.add_argument(f"--{option}", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    w = Wine(args)
    w.work.mkdir(parents=True, exist_ok=True)
    check = Checks()
    s = Standin(w, args)
    if not s.dll.exists():
        check("the stand-in runtime was built (the Windows build has the WebView2 binding)", False,
              str(s.dll))
        check.finish()
    with w:
        # One server for all the runs of a case: none starts while one shuts down.
        w.keep_server()
        CASES[args.case](s, check)
    check.finish()


if __name__ == "__main__":
    main()
