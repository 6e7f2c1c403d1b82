# SPDX-License-Identifier: MIT
"""Side-by-side start-up benchmark: the shell, a bare WebKitGTK window and
`chromium --app` against the same local https stand-in of the service.

All programs run in one private namespace (the end-to-end harness: hosts file
and test CA bind-mounted, servers on loopback, Xvfb), interleaved, each with a
warm profile of its own: one warm-up round, then N measured rounds. Printed:
medians of the time from launch to the first request for the page, to the
page's first script, to the page's load event, and the process tree's PSS 3 s
after the load event, with ratios of each shell to the references.

usage: startup.py [--runs N] --shell [LABEL=]PATH [--shell ...] --webkit PATH
                  [--webkit-never] [--chromium PATH | --no-chromium] [--host HOST]
                  [--trace STEP_TRACE_SO] [--json FILE]
"""

import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e", "harness"))
from shellenv import Response, ShellEnv, run  # noqa: E402

# The flags of the end-to-end checks in Chromium, with a visible app window.
CHROMIUM_FLAGS = ["--no-sandbox", "--disable-gpu", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--window-size=1440,900"]
PSS_DELAY = 3.0
RUN_TIMEOUT = 90.0

# Reports back to the server from the page, with the page's own clock: the
# first script of the document, then the load event.
PAGE = """<!doctype html><html><head><meta charset=utf-8><title>Workbench</title>
<script>
(function () {
  var now = function () { return performance.timeOrigin + performance.now(); };
  var report = function (what, at) {
    fetch("/__bench/" + what + "?run=%(run)d&t=" + at, {method: "POST", cache: "no-store"});
  };
  report("script", now());
  addEventListener("load", function () { report("load", now()); });
})();
</script>
<link rel=stylesheet href="/app.css">
</head><body><div id=app>Loading the workbench</div><script src="/app.js"></script></body></html>
"""


def app_script():
    """About 250 kB of script that defines and runs a little, like an application bundle."""
    parts = ["(function () {", "var registry = {};"]
    for i in range(2500):
        parts.append(f"registry.m{i} = function (a, b) {{ var s = a * {i} + b; "
                     f"for (var k = 0; k < 3; k++) s = (s * 31 + k) % 1000003; return s; }};")
    parts.append("var total = 0; for (var name in registry) total += registry[name](1, 2);")
    parts.append('document.getElementById("app").textContent = "Workbench ready " + total;')
    parts.append("})();")
    return "\n".join(parts)


def app_style():
    rules = [f".c{i} {{ margin: {i % 7}px; padding: {i % 5}px; color: #{i * 2654435761 % 0xffffff:06x}; }}"
             for i in range(1500)]
    return "\n".join(["body { font-family: sans-serif; margin: 0; }"] + rules)


class Recorder:
    """Per-run timings as the server sees them (wall clock)."""

    def __init__(self):
        self.lock = threading.Condition()
        self.run_id = 0
        self.marks = {}

    def begin(self, run_id):
        with self.lock:
            self.run_id = run_id
            self.marks = {}

    def mark(self, name, at, run_id=None):
        with self.lock:
            if run_id is None:
                run_id = self.run_id
            if run_id == self.run_id and name not in self.marks:
                self.marks[name] = at
                self.lock.notify_all()

    def wait(self, name, timeout, alive):
        deadline = time.monotonic() + timeout
        with self.lock:
            while name not in self.marks:
                if not alive():
                    return None
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self.lock.wait(min(remaining, 0.5))
            return self.marks[name]


def install_routes(env, host, recorder):
    def page(request):
        recorder.mark("request", time.time())
        with recorder.lock:
            run_id = recorder.run_id
        return Response(200, PAGE % {"run": run_id})

    def report(what):
        def answer(request):
            received = time.time()
            query = dict(p.split("=", 1) for p in request.path.split("?", 1)[1].split("&"))
            stamped = float(query.get("t", "0")) / 1000.0
            # The page's clock is the machine's; the server's receipt time
            # bounds it in case an engine coarsens its timers.
            at = stamped if 0 < stamped <= received + 0.001 else received
            recorder.mark(what, at, int(query.get("run", "-1")))
            return Response(204, content_type=None)
        return answer

    env.route(host, "/", page)
    env.route(host, "/app.js", Response(200, app_script(), content_type="text/javascript"))
    env.route(host, "/app.css", Response(200, app_style(), content_type="text/css"))
    env.route(host, "/favicon.ico", Response(404, "", content_type="text/plain"))
    # Reports carry a query, so they are told apart by their path alone.
    reports = {f"/__bench/{what}": report(what) for what in ("script", "load")}

    def any_path(request):
        path = request.path.split("?", 1)[0]
        handler = reports.get(path)
        return handler(request) if handler else Response(404, "not found", content_type="text/plain")
    env.route(host, "*", any_path)


def children_of():
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        table.setdefault(int(fields[1]), []).append(int(entry))
    return table


def process_tree(root):
    table = children_of()
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(table.get(pid, []))
    return tree


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_seconds(pid):
    """CPU time of a process and of its children that it has waited for."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return sum(int(f) for f in fields[11:15]) / os.sysconf("SC_CLK_TCK")


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def processes_naming(text):
    """Processes whose command line holds text: helpers that left the tree."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                if text.encode() in cmdline.read():
                    found.append(int(entry))
        except OSError:
            continue
    return found


def end_tree(process, marker=None):
    tree = process_tree(process.pid)
    if marker:
        tree += [pid for pid in processes_naming(marker) if pid not in tree]
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        process.poll()
        if not any(alive(pid) for pid in tree):
            break
        time.sleep(0.05)
    for pid in tree:
        if alive(pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
    process.wait()
    for pid in tree[1:]:
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass


class Program:
    def __init__(self, label, argv, env, profile=None):
        self.label = label
        self.argv = argv
        self.env = env
        self.profile = profile  # a folder that only this program's processes name
        self.samples = []
        self.traces = []


def make_programs(args, env, url):
    programs = []

    def home(label):
        path = env.path("home-" + label.replace(" ", "-"))
        os.makedirs(path, exist_ok=True)
        return path

    def gtk_env(label):
        h = home(label)
        extra = dict(HOME=h, XDG_DATA_HOME=os.path.join(h, ".local/share"),
                     XDG_CACHE_HOME=os.path.join(h, ".cache"),
                     XDG_CONFIG_HOME=os.path.join(h, ".config"))
        return env.program_env(**extra)

    for spec in args.shell:
        label, _, path = spec.rpartition("=")
        label = label or "shell"
        programs.append(Program(label, [path], gtk_env(label)))
    programs.append(Program("webkit", [args.webkit, url], gtk_env("webkit")))
    if args.webkit_never:
        programs.append(Program("webkit never", [args.webkit, url, "--compositing=never"],
                                gtk_env("webkit never")))
    if not args.no_chromium:
        h = home("chromium")
        nssdb = os.path.join(h, ".pki", "nssdb")
        os.makedirs(nssdb)
        run("certutil", "-d", "sql:" + nssdb, "-N", "--empty-password")
        run("certutil", "-d", "sql:" + nssdb, "-A", "-n", "bench test CA", "-t", "C,,",
            "-i", env.path("ca.crt"))
        profile = os.path.join(h, "profile")
        argv = [args.chromium, *CHROMIUM_FLAGS, "--user-data-dir=" + profile, "--app=" + url]
        programs.append(Program("chromium", argv, env.program_env(HOME=h), profile))
    return programs


SERVER_STEPS = {"request": "first request received", "script": "page script runs",
                "load": "page load event"}


class Stalled(RuntimeError):
    pass


# Now and then a launch shows no window and requests nothing on this shared
# machine: Chromium right after the previous instance ended, or any GTK
# program stuck in XOpenDisplay with Xvfb idle. Such a launch is retried.
STALL_TIMEOUT = 30.0
LAUNCH_ATTEMPTS = 3


def run_once(program, recorder, run_id, trace_lib, log_dir):
    for attempt in range(1, LAUNCH_ATTEMPTS + 1):
        try:
            return launch_once(program, recorder, run_id, trace_lib, log_dir, attempt)
        except Stalled as stalled:
            print(f"         {program.label}: {stalled}; launching again", flush=True)
    raise RuntimeError(f"{program.label}: {LAUNCH_ATTEMPTS} launches in a row requested nothing")


def launch_once(program, recorder, run_id, trace_lib, log_dir, attempt):
    recorder.begin(run_id)
    env = dict(program.env)
    trace_file = None
    if trace_lib and program.label != "chromium":
        trace_file = os.path.join(log_dir, f"trace-{run_id}-{attempt}.txt")
        env.update(LD_PRELOAD=trace_lib, STEP_TRACE_FILE=trace_file)
    log_name = f"run-{run_id}-{attempt}-{program.label.replace(' ', '-')}.log"
    log = open(os.path.join(log_dir, log_name), "w")
    if program.profile:
        # A lock left by the previous run would hand the URL to a dying instance.
        for lock in ("SingletonLock", "SingletonSocket", "SingletonCookie"):
            try:
                os.unlink(os.path.join(program.profile, lock))
            except FileNotFoundError:
                pass
    launched = time.time()
    process = subprocess.Popen(program.argv, env=env, stdout=log, stderr=log)
    try:
        running = lambda: process.poll() is None  # noqa: E731
        if recorder.wait("request", STALL_TIMEOUT, running) is None and running():
            raise Stalled(f"no request within {STALL_TIMEOUT:.0f} s")
        loaded = recorder.wait("load", RUN_TIMEOUT, running)
        if loaded is None:
            with recorder.lock:
                seen = sorted(recorder.marks)
            raise RuntimeError(f"{program.label}: no load report within {RUN_TIMEOUT} s "
                               f"(status {process.poll()}, reports {seen}, log {log.name})")
        cpu = sum(cpu_seconds(pid) for pid in process_tree(process.pid))
        time.sleep(max(0.0, loaded + PSS_DELAY - time.time()))
        pss = sum(pss_kib(pid) for pid in process_tree(process.pid))
        with recorder.lock:
            marks = dict(recorder.marks)
    finally:
        end_tree(process, program.profile)
        log.close()
    sample = {name: marks[name] - launched for name in ("request", "script", "load")
              if name in marks}
    sample["cpu"] = cpu
    sample["pss_mb"] = pss / 1024.0
    trace = []
    if trace_file and os.path.exists(trace_file):
        with open(trace_file) as lines:
            for line in lines:
                at, cpu_at, pid, name, step = line.rstrip("\n").split(" ", 4)
                trace.append((float(at) - launched, float(cpu_at), int(pid), name, step))
    for name in ("request", "script", "load"):
        if name in sample:
            trace.append((sample[name], float("nan"), 0, "server", SERVER_STEPS[name]))
    return sample, sorted(trace)


def median(values):
    return statistics.median(values) if values else float("nan")


def report(programs, args, load_before, load_after):
    print()
    print(f"start-up, medians of {args.runs} run(s) after one warm-up; "
          f"load average {load_before[0]:.2f} before, {load_after[0]:.2f} after; "
          f"{os.cpu_count()} CPUs")
    header = (f"{'program':<16}{'request s':>11}{'script s':>11}{'load s':>11}"
              f"{'CPU s':>9}{'PSS MB':>9}")
    print(header)
    print("-" * len(header))
    medians = {}
    for program in programs:
        row = {key: median([s[key] for s in program.samples if key in s])
               for key in ("request", "script", "load", "cpu", "pss_mb")}
        medians[program.label] = row
        print(f"{program.label:<16}{row['request']:>11.3f}{row['script']:>11.3f}"
              f"{row['load']:>11.3f}{row['cpu']:>9.2f}{row['pss_mb']:>9.0f}")
    references = [p.label for p in programs if p.label.startswith(("webkit", "chromium"))]
    shells = [p.label for p in programs if p.label not in references]
    if references:
        print()
        print("ratios (program / reference)")
        for shell in shells:
            for reference in references:
                a, b = medians[shell], medians[reference]
                print(f"{shell + ' / ' + reference:<30}" + "".join(
                    f"{key} {a[key] / b[key]:.2f}  " for key in ("request", "script", "load",
                                                                 "cpu", "pss_mb")))
    return medians


def report_steps(programs):
    print()
    print("step breakdown: medians over the runs of the first stamp of each step; wall-clock")
    print("seconds after launch, and CPU seconds the stamping process had used by then")
    for program in programs:
        if not program.traces:
            continue
        walls, cpus = {}, {}
        for trace in program.traces:
            seen = set()
            for at, cpu, _pid, process, step in trace:
                key = f"{process}: {step}" if process == "server" else f"[{process}] {step}"
                if key in seen:
                    continue
                seen.add(key)
                walls.setdefault(key, []).append(at)
                cpus.setdefault(key, []).append(cpu)
        print(f"  {program.label}")
        for key in sorted(walls, key=lambda k: median(walls[k])):
            cpu = median(cpus[key])
            cpu_text = "" if cpu != cpu else f"{cpu:7.3f}"
            print(f"    {median(walls[key]):7.3f} {cpu_text:>7}  {key}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--shell", action="append", required=True,
                        help="[LABEL=]PATH of a shell binary; repeat to compare builds")
    parser.add_argument("--webkit", required=True, help="the bare WebKitGTK window program")
    parser.add_argument("--webkit-never", action="store_true",
                        help="also run the bare window with compositing off")
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--no-chromium", action="store_true")
    parser.add_argument("--host", default="tavora.ai", help="the shell's home domain")
    parser.add_argument("--trace", help="step_trace library to preload into the GTK programs")
    parser.add_argument("--json", help="write every sample to this file")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    url = f"https://{args.host}/"
    recorder = Recorder()
    with ShellEnv([args.host], keep=args.keep) as env:
        install_routes(env, args.host, recorder)
        programs = make_programs(args, env, url)
        log_dir = env.path("logs")
        os.makedirs(log_dir)
        load_before = os.getloadavg()
        run_id = 0
        for round_index in range(args.runs + 1):
            # Interleaved, and rotated so that no program always follows the same one.
            shift = round_index % len(programs)
            for program in programs[shift:] + programs[:shift]:
                run_id += 1
                sample, trace = run_once(program, recorder, run_id, args.trace, log_dir)
                tag = "warm-up" if round_index == 0 else f"run {round_index}"
                print(f"{tag:>8} {program.label:<16}" + " ".join(
                    f"{k} {v:.3f}" for k, v in sample.items()), flush=True)
                if round_index > 0:
                    program.samples.append(sample)
                    if trace:
                        program.traces.append(trace)
        load_after = os.getloadavg()
        medians = report(programs, args, load_before, load_after)
        if args.trace:
            report_steps(programs)
        if args.json:
            with open(args.json, "w") as out:
                json.dump({"medians": medians, "load": [load_before, load_after],
                           "samples": {p.label: p.samples for p in programs},
                           "traces": {p.label: p.traces for p in programs}}, out, indent=1)


if __name__ == "__main__":
    main()
