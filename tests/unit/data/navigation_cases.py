#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The navigation case table (navigation_cases.json) with its placeholders
filled in, for every test that reads it: imported by the Python tests, and
run at build time to write the filled-in table the C++ test reads.

usage: navigation_cases.py HOME_DOMAIN MEDIA_HOST OUT
"""

import json
import os
import sys

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "navigation_cases.json")
FRAME_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "frame_cases.json")

# The rules under which a navigation goes ahead; every other rule refuses it.
ALLOWING_RULES = frozenset({"allowed-host", "about-scheme", "blob-scheme", "data-scheme"})


def fullwidth(text):
    """The fullwidth forms (U+FF01..U+FF5E) of the printable ASCII characters."""
    return "".join(chr(0xFF01 + ord(c) - ord("!")) for c in text)


def fill(text, home, media):
    return (text.replace("{home-fullwidth}", fullwidth(home)).replace("{home}", home)
            .replace("{HOME}", home.upper()).replace("{media}", media))


def cases(home, media):
    """The cases in table order; url and href filled in, the url as written kept
    as pattern, and allowed saying whether the navigation goes ahead."""
    with open(TABLE, encoding="utf-8") as f:
        table = [case for case in json.load(f) if isinstance(case, dict)]
    filled = []
    for case in table:
        case = dict(case, pattern=case["url"], allowed=case["rule"] in ALLOWING_RULES)
        for field in ("url", "href"):
            if field in case:
                case[field] = fill(case[field], home, media)
        filled.append(case)
    return filled


def frame_cases(home):
    """The frame navigations of frame_cases.json, {home} filled in, each with
    whether it loads."""
    with open(FRAME_TABLE, encoding="utf-8") as f:
        return [dict(case, url=case["url"].replace("{home}", home))
                for case in json.load(f) if isinstance(case, dict)]


if __name__ == "__main__":
    home, media, out = sys.argv[1:4]
    text = json.dumps(cases(home, media), ensure_ascii=False, indent=1) + "\n"
    with open(out + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(out + ".tmp", out)
