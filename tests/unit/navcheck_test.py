#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the navcheck binary over the navigation case table and checks its
output and exit status, plus its usage errors and its standard-input mode."""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "data"))
from navigation_cases import cases as navigation_cases  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--navcheck", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--media", required=True)
    args = parser.parse_args()

    def run(argv, stdin=""):
        return subprocess.run([args.navcheck, *argv], input=stdin.encode(),
                              capture_output=True, timeout=60)

    cases = navigation_cases(args.home, args.media)
    errors = []

    # Every case in one run, as arguments.
    result = run(["--", *[c["url"] for c in cases]])
    lines = result.stdout.decode().split("\n")
    if lines[-1] == "":
        lines.pop()
    if len(lines) != len(cases):
        errors.append(f"{len(lines)} output lines for {len(cases)} URLs")
    for case, line in zip(cases, lines):
        verdict, shown, rule = line.split("\t")
        want_rule = case["rule"]
        want_verdict = "allow" if case["allowed"] else "deny"
        where = f"{case['pattern']!r} ({case.get('note', '')}): got {line!r}"
        if verdict != want_verdict:
            errors.append(f"verdict {verdict}, want {want_verdict}: {where}")
        if want_rule == "unparsable":
            if shown != "unparsable" or not rule.startswith("invalid URL: "):
                errors.append(f"want unparsable: {where}")
            continue
        if rule != want_rule:
            errors.append(f"rule {rule}, want {want_rule}: {where}")
        if "href" in case and shown != case["href"]:
            errors.append(f"href {shown!r}, want {case['href']!r}: {where}")
    if result.returncode != 1:
        errors.append(f"exit status {result.returncode} with denied URLs, want 1")

    allowed = [c["url"] for c in cases if c["allowed"]]
    result = run(allowed)
    if result.returncode != 0:
        errors.append(f"exit status {result.returncode} with only allowed URLs, want 0")

    # One URL per line on standard input; blank lines are skipped.
    result = run([], f"https://{args.home}/\n\nhttp://{args.home}/\n")
    want = f"allow\thttps://{args.home}/\tallowed-host\ndeny\thttp://{args.home}/\tscheme-not-allowed\n"
    if result.stdout.decode() != want or result.returncode != 1:
        errors.append(f"standard input: {result.stdout!r}, status {result.returncode}")

    for argv, stdin, status in ((["-x", "https://a/"], "", 2), ([], "", 2), (["--help"], "", 0)):
        result = run(argv, stdin)
        if result.returncode != status:
            errors.append(f"navcheck {argv} with input {stdin!r}: status {result.returncode}, want {status}")
        if b"usage: navcheck" not in result.stdout + result.stderr:
            errors.append(f"navcheck {argv}: no usage text")

    for error in errors:
        print(error)
    print(f"navcheck: {len(cases)} cases, {len(errors)} errors")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
