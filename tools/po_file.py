# SPDX-License-Identifier: MIT
"""Reads a gettext .po file into its entries (what the build tools need of it)."""

import ast
import re


class Entry:
    def __init__(self):
        self.msgid = None
        self.msgid_plural = None
        self.msgstr = {}  # form index (0 for a plain msgstr) -> text
        self.flags = set()
        self.obsolete = False

    def translated(self):
        return bool(self.msgstr) and all(self.msgstr.values()) and "fuzzy" not in self.flags


def _text(rest, path, number):
    # A .po string is a C string literal; Python's reading of one agrees for what gettext writes.
    if not re.fullmatch(r'"(?:[^"\\]|\\.)*"', rest):
        raise ValueError(f"{path}:{number}: not a quoted string: {rest}")
    return ast.literal_eval(rest)


def read(path):
    """The entries of `path`, the header (msgid "") first."""
    entries, entry, field = [], Entry(), None

    def finish():
        nonlocal entry
        if entry.msgid is not None:
            entries.append(entry)
        entry = Entry()

    with open(path, encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            line = line.strip()
            if not line:
                continue
            # A comment or a new msgid after a msgstr starts the next entry.
            if entry.msgstr and (line.startswith("#") or line.startswith("msgid ")
                                 or line.startswith("msgctxt")):
                finish()
                field = None
            if line.startswith("#"):
                if line.startswith("#~"):
                    entry.obsolete = True
                elif line.startswith("#,"):
                    entry.flags.update(flag.strip() for flag in line[2:].split(","))
                continue
            match = re.match(r'(msgctxt|msgid_plural|msgid|msgstr(?:\[(\d+)\])?)\s+(.*)', line)
            if match:
                key, index, rest = match.groups()
                key = "msgstr" if key.startswith("msgstr") else key
                field = (key, int(index or 0))
                value = _text(rest, path, number)
            elif line.startswith('"') and field is not None:
                key, _ = field
                value = _text(line, path, number)
            else:
                raise ValueError(f"{path}:{number}: cannot read: {line}")
            key, index = field
            if key == "msgid":
                entry.msgid = (entry.msgid if match is None else "") + value
            elif key == "msgid_plural":
                entry.msgid_plural = (entry.msgid_plural if match is None else "") + value
            elif key == "msgstr":
                entry.msgstr[index] = (entry.msgstr[index] if match is None else "") + value
    finish()
    return [e for e in entries if not e.obsolete]


def header_field(entries, name):
    """A field of the header entry ("Plural-Forms", ...), or None."""
    for entry in entries:
        if entry.msgid == "":
            for line in entry.msgstr.get(0, "").split("\n"):
                if line.lower().startswith(name.lower() + ":"):
                    return line.split(":", 1)[1].strip()
    return None
