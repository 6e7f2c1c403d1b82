#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns a .po file of a language with one plural form into the C++ table
that the Windows build compiles in (platform/base/src/words_table.h).

usage: words_table.py PO_FILE FUNCTION OUTPUT_CPP
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import po_file  # noqa: E402


def literal(text):
    # Octal escapes end after three digits, so no following character joins them.
    out = []
    for byte in text.encode("utf-8"):
        if byte in (0x22, 0x5C) or byte < 0x20 or byte >= 0x7F:
            out.append(f"\\{byte:03o}")
        else:
            out.append(chr(byte))
    return '"' + "".join(out) + '"'


def main():
    po_path, function, output = sys.argv[1:4]
    entries = po_file.read(po_path)
    plural_forms = po_file.header_field(entries, "Plural-Forms") or ""
    if "nplurals=1" not in plural_forms.replace(" ", ""):
        sys.exit(f"{po_path}: the built-in catalog keeps one plural form, not {plural_forms!r}")
    rows = sorted(
        ((e.msgid.encode(), (e.msgid_plural or "").encode(), e) for e in entries
         if e.msgid and e.translated()),
        # As find_words orders them: an entry without plural forms before any with.
        key=lambda row: (row[0], (0, b"") if row[2].msgid_plural is None else (1, row[1])))
    lines = [
        "// Generated from " + os.path.basename(po_path) + " by words_table.py; do not edit.",
        '#include "words_table.h"', "", "namespace platform {", "namespace {", "",
        "constexpr Words WORDS[] = {"]
    for _, _, e in rows:
        plural = literal(e.msgid_plural) if e.msgid_plural is not None else "nullptr"
        lines.append(f"    {{{literal(e.msgid)}, {plural}, {literal(e.msgstr[0])}}},")
    lines += ["};", "", "}  // namespace", "",
              f"std::span<const Words> {function}() {{ return WORDS; }}", "",
              "}  // namespace platform", ""]
    text = "\n".join(lines)
    if not os.path.exists(output) or open(output, encoding="utf-8").read() != text:
        with open(output, "w", encoding="utf-8") as file:
            file.write(text)


if __name__ == "__main__":
    main()
