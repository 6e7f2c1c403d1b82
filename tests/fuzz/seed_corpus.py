#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora of the fuzz targets from the tests' own tables:
the URL test data, the navigation cases, the app-local and origin tables'
unusual forms, invoke messages like the probe page's, and the icons.

usage: seed_corpus.py SOURCE_DIR SEEDS_DIR HOME_DOMAIN MEDIA_HOST
"""

import hashlib
import json
import os
import shutil
import sys

SOURCE, SEEDS, HOME, MEDIA = sys.argv[1:5]
DATA = os.path.join(SOURCE, "tests", "unit", "data")
sys.path.insert(0, DATA)
from navigation_cases import cases as navigation_cases  # noqa: E402
KEY = "fuzzkey0123456789abc"  # the invoke fuzzer's key
PAGE = "0123456789abcdef"

# Forms the origin and app-local tables pin down (permissions_test, app_local_test).
UNUSUAL = [
    "app://localhost/", "APP://LocalHost/index.html?x#y", "app://app.localhost/",
    "app://localhost:80/", "app://localhost:/", "app://user:pw@localhost/",
    "app://localhost@evil/", "app://%6Cocalhost/", "app://\uff4cocalhost/", "app://localhost./",
    "app:\\\\localhost/", "app:localhost/", "http://app.localhost:80/", "http://app.localhost:443/",
    "HTTP://APP.LOCALHOST/", "http://\uff41pp.localhost/", "http://%61pp.localhost/",
    "http://app%2Elocalhost/", "http://\u0430pp.localhost/", "http://app.localhost./",
    "http:\\\\app.localhost\\x", "http://app.loc\talhost/", "http://app.localhost@evil.test/",
    "blob:app://localhost/0d8a", "blob:http://app.localhost/0d8a", "about:srcdoc", "about:blank",
    "data:text/html,<p>app://localhost", "view-source:app://localhost/",
    "app://localhost/%2e%2e/%2e%2e/etc/passwd", "app://localhost/..%2f..%2fetc%2fpasswd",
    "app://localhost/index.html%00", "app://localhost/%C3%28", "app://localhost/%", "app://localhost/%%61pp.js",
    "app://localhost/dir/../app.js", "app://localhost/%2E%2E/app.js", "app://localhost/dir/a%20b.txt",
    "https://tavora.ai/", "https://tavora.ai:8443/", "https://user:secret@tavora.ai/",
]


def write(target, content):
    folder = os.path.join(SEEDS, target)
    os.makedirs(folder, exist_ok=True)
    data = content.encode() if isinstance(content, str) else content
    with open(os.path.join(folder, hashlib.sha1(data).hexdigest()), "wb") as out:
        out.write(data)


def url_inputs():
    inputs = list(UNUSUAL)
    for name in ("wpt/urltestdata.json", "url_regressions.json"):
        with open(os.path.join(DATA, name), encoding="utf-8") as f:
            inputs += [case["input"] for case in json.load(f) if isinstance(case, dict)]
    inputs += [case["url"] for case in navigation_cases(HOME, MEDIA)]
    return inputs


def invoke_messages():
    calls = [
        ("plugin:window|title", {}), ("plugin:app|name", {}), ("plugin:tray|new", {}),
        ("plugin:menu|new", {"kind": "normal", "text": "Probe", "handler": 3, "items": [1, 2]}),
        ("plugin:image|rgba", {"rid": 1}), ("plugin:event|listen", {"event": "probe", "handler": 2}),
        ("plugin:window|close", {}), ("greet", {}), ("plugin:window", {}), ("Plugin:window|title", {}),
    ]
    bodies = []
    for cmd, payload in calls:
        bodies.append(json.dumps({"cmd": cmd, "callback": 7, "key": KEY, "page": PAGE, "payload": payload}))
    bodies += [
        json.dumps({"cmd": "plugin:window|title", "callback": 7, "key": "wrong-key-0123456789", "page": PAGE}),
        json.dumps({"cmd": 5, "callback": 7, "key": KEY, "page": PAGE, "extra": 1}),
        json.dumps({"cmd": "plugin:app|name", "callback": 2**53, "key": KEY, "page": PAGE}),
        json.dumps({"cmd": "plugin:app|name", "callback": 1, "key": KEY, "page": PAGE,
                    "payload": {"a": [[[[[[[[[[[[1]]]]]]]]]]]]}}),
        '{"cmd":"plugin:app|name","callback":1,"key":"' + KEY + '","page":"' + PAGE + '","payload":"\\ud800"}',
    ]
    pages = ["app://localhost/index.html", "https://tavora.ai/", "blob:app://localhost/x", "", "about:srcdoc"]
    return [page + "\n" + body for page in pages for body in bodies]


# Call sequences like the bounded-resources tests' (rids count from 1).
HANDLER_SEQUENCES = [
    ['menu|new {"kind": "menu"}', 'menu|new {"kind": "submenu", "text": "a"}',
     'menu|new {"kind": "submenu", "text": "b"}', 'menu|append {"rid": 1, "items": [2]}',
     'menu|append {"rid": 2, "items": [3]}', 'menu|append {"rid": 3, "items": [2]}',
     'menu|prepend {"rid": 1, "items": [3, 3]}', 'menu|remove {"rid": 2, "item": 3}',
     'resources|close {"rid": 2}', 'menu|insert {"rid": 1, "items": [3], "position": 0}'],
    ['image|new_rgba {"rgba": "AQIDBAUGBwg=", "width": 2, "height": 1}',
     'menu|new {"kind": "normal", "icon": 1}', 'menu|set_icon {"rid": 2, "icon": 1}',
     'resources|close {"rid": 1}', 'image|rgba {"rid": 1}', 'menu|create_default {}',
     'menu|remove_at {"rid": 3, "position": 0}', 'menu|items {"rid": 3}'],
    ['event|listen {"event": "probe", "handler": 1}', 'event|emit {"event": "probe", "payload": 1}',
     'event|unlisten {"event": "probe", "id": 1}', 'image|from_bytes {"bytes": [137, 80, 78, 71]}'],
]


def main():
    shutil.rmtree(SEEDS, ignore_errors=True)
    urls = url_inputs()
    for text in urls:
        write("url_fuzzer", text)
        write("app_local_fuzzer", text)
    for sequence in HANDLER_SEQUENCES:
        write("handlers_fuzzer", "\n".join(sequence))
    for text in invoke_messages():
        write("invoke_fuzzer", text)
    icons = os.path.join(SOURCE, "icons")
    for name in sorted(os.listdir(icons)):
        if name.endswith(".png"):
            with open(os.path.join(icons, name), "rb") as f:
                write("png_fuzzer", f.read())
    # The probe page's 2x1 image.
    write("png_fuzzer", bytes([
        137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 2, 0, 0, 0, 1, 8, 6, 0, 0,
        0, 244, 34, 127, 138, 0, 0, 0, 14, 73, 68, 65, 84, 120, 156, 99, 248, 207, 192, 240, 31, 4, 1, 16,
        248, 3, 253, 78, 149, 193, 111, 0, 0, 0, 0, 73, 69, 78, 68, 174, 66, 96, 130]))
    os.makedirs(os.path.join(SEEDS, "brotli_fuzzer"), exist_ok=True)


if __name__ == "__main__":
    main()
