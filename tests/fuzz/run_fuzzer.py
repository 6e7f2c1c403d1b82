#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs one libFuzzer target for a bounded time: new inputs go to a working
corpus beside the seeds, a crash is kept under WORK/artifacts and fails.

usage: run_fuzzer.py FUZZER SEEDS WORK SECONDS
"""

import os
import re
import subprocess
import sys

FUZZER, SEEDS, WORK, SECONDS = sys.argv[1:5]
corpus = os.path.join(WORK, "corpus")
artifacts = os.path.join(WORK, "artifacts") + os.sep
os.makedirs(corpus, exist_ok=True)
os.makedirs(artifacts, exist_ok=True)
env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:abort_on_error=1",
           UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
run = subprocess.run(
    [FUZZER, f"-max_total_time={SECONDS}", "-timeout=20", "-rss_limit_mb=2560",
     "-max_len=65536", "-print_final_stats=1", f"-artifact_prefix={artifacts}", corpus, SEEDS],
    env=env, stderr=subprocess.PIPE, text=True, errors="replace")
log = run.stderr
done = re.search(r"Done (\d+) runs in (\d+) second", log)
units = len(os.listdir(corpus)) + len(os.listdir(SEEDS))
print(f"{os.path.basename(FUZZER)}: exit {run.returncode}, "
      f"{done.group(1) if done else '?'} runs in {done.group(2) if done else '?'} s, "
      f"corpus {units} files")
if run.returncode != 0:
    print(log[-8000:])
    print("crash inputs:", os.listdir(artifacts))
sys.exit(run.returncode)
