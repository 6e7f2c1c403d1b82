#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the shell's words all come from the catalog and that every
language of po/ has each of them: each .po passes msgfmt --check; every key
that tr(), tr_plural() or tr_fill() is given in the sources is in each .po,
translated, not fuzzy, with the same {name} places; and no literal that a
user would see is handed to a widget, a dialog or a question without them.

usage: words_check.py            check (a unit test)
       words_check.py --update   write po/<domain>.pot from the sources and
                                 merge it into each .po (new keys untranslated)
"""

import glob
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import po_file  # noqa: E402

SOURCE_GLOBS = ["platform/**/*.cpp", "platform/**/*.h", "src/**/*.cpp", "src/**/*.h"]


# Texts the product fixes in English whatever the user's language, each with
# where it lives: (file, literal).
FIXED = [
    # The dialog shown when no WebView2 runtime is installed keeps its exact words
    # (its text is made in runtime_missing_text, outside the calls looked at here).
    ("platform/win32/src/runtime_win32.cpp", 'L"Error"'),
]

# Calls whose text arguments a user sees, and fields that hold such texts.
CALLS = [
    "gtk_label_new", "gtk_label_new_with_mnemonic", "gtk_label_set_text", "gtk_label_set_markup",
    "gtk_label_set_text_with_mnemonic", "gtk_window_set_title", "gtk_button_new_with_label",
    "gtk_button_new_with_mnemonic", "gtk_button_set_label", "gtk_widget_set_tooltip_text",
    "gtk_widget_set_tooltip_markup", "gtk_entry_set_placeholder_text", "gtk_dialog_add_button",
    "gtk_dialog_add_buttons", "gtk_message_dialog_new", "gtk_message_dialog_format_secondary_text",
    "gtk_file_chooser_dialog_new", "gtk_file_chooser_native_new", "gtk_menu_item_new_with_label",
    "gtk_menu_item_new_with_mnemonic", "gtk_check_button_new_with_label",
    "gtk_check_button_new_with_mnemonic", "atk_object_set_name", "atk_object_set_description",
    "gtk_print_operation_set_job_name", "SetWindowTextW", "MessageBoxW", "TaskDialog",
]
FIELDS = re.compile(
    r"(?:\.|->)(title|text|detail|label|user_label|password_label|cancel_label|sign_in_label|"
    r"pszWindowTitle|pszMainInstruction|pszContent|pszFooter|pszVerificationText|"
    r"pszExpandedInformation|pszExpandedControlText|pszCollapsedControlText|pszButtonText)"
    r"\s*=(?!=)")
# A button of a question, or of a task dialog: {"_Allow", Choice::Allow}, {IDOK, L"Close"}.
BUTTONS = re.compile(r'\{\s*(L?"(?:[^"\\]|\\.)*")\s*,\s*Choice::|\{\s*\w+\s*,\s*(L"(?:[^"\\]|\\.)*")\s*\}')
LITERAL = re.compile(r'L?"(?:[^"\\]|\\.)*"')
CATALOG_CALL = re.compile(r"\b(?:tr|tr_plural|tr_fill)\s*\(")
PLACES = re.compile(r"\{\w+\}")


def sources():
    files = set()
    for pattern in SOURCE_GLOBS:
        files.update(glob.glob(os.path.join(ROOT, pattern), recursive=True))
    return sorted(os.path.relpath(f, ROOT) for f in files)


def domain():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as file:
        return re.search(r'set\(TAVORA_TEXT_DOMAIN "([^"]+)"\)', file.read()).group(1)


def languages():
    with open(os.path.join(ROOT, "po", "LINGUAS")) as file:
        return [line.strip() for line in file if line.strip() and not line.startswith("#")]


def template(path):
    subprocess.run(
        ["xgettext", "--language=C++", "--from-code=UTF-8", "--no-wrap", "--sort-by-file",
         "--keyword=tr", "--keyword=tr_plural:1,2", "--keyword=tr_fill:1",
         "--package-name=" + domain(), "--add-comments=Translators:", "-o", path,
         *sources()], cwd=ROOT, check=True)


def without_comments(text):
    """The code with comments blanked out, lines kept where they are."""
    def blank(match):
        chunk = match.group(0)
        return chunk if chunk.startswith(('"', "L\"", "'")) else re.sub(r"[^\n]", " ", chunk)
    return re.sub(r'//[^\n]*|/\*.*?\*/|L?"(?:[^"\\]|\\.)*"|\'(?:[^\'\\]|\\.)*\'', blank, text,
                  flags=re.S)


def balanced(text, start):
    """The text from `start` (just after an opening bracket) to its closing one."""
    depth = 1
    at = start
    while at < len(text) and depth:
        match = re.compile(r'L?"(?:[^"\\]|\\.)*"|[(){}\[\]]').search(text, at)
        if not match:
            break
        token = match.group(0)
        if token in "({[":
            depth += 1
        elif token in ")}]":
            depth -= 1
        at = match.end()
    return text[start:at - 1]


def expression(text, start):
    """The field value from `start` to the ',' or ';' that ends it at its own depth."""
    depth, at = 0, start
    while at < len(text):
        match = re.compile(r'L?"(?:[^"\\]|\\.)*"|[(){}\[\],;]').search(text, at)
        if not match:
            return text[start:]
        token = match.group(0)
        if token in "({[":
            depth += 1
        elif token in ")}]":
            if depth == 0:
                return text[start:match.start()]
            depth -= 1
        elif token in ",;" and depth == 0:
            return text[start:match.start()]
        at = match.end()
    return text[start:]


def words_seen(code):
    """Literals in `code` a user would read: outside catalog calls, with a letter in them."""
    found = []
    at = 0
    cleaned = code
    for match in list(CATALOG_CALL.finditer(code)):
        inside = balanced(code, match.end())
        cleaned = cleaned.replace(inside, " " * len(inside), 1)
    for literal in LITERAL.findall(cleaned):
        body = literal[2:-1] if literal.startswith("L") else literal[1:-1]
        if re.search(r"[A-Za-z]", re.sub(r"%[-+ #0-9.]*[a-zA-Z]+", "", body)):
            found.append(literal)
    del at
    return found


def bypassing_literals(path):
    """(line, literal) of each user-visible literal in `path` that bypasses the catalog."""
    with open(os.path.join(ROOT, path), encoding="utf-8") as file:
        text = without_comments(file.read())
    hits = []
    for name in CALLS:
        for match in re.finditer(r"\b" + name + r"\s*\(", text):
            for literal in words_seen(balanced(text, match.end())):
                hits.append((text.count("\n", 0, match.start()) + 1, literal))
    for match in FIELDS.finditer(text):
        for literal in words_seen(expression(text, match.end())):
            hits.append((text.count("\n", 0, match.start()) + 1, literal))
    for match in BUTTONS.finditer(text):
        literal = match.group(1) or match.group(2)
        if words_seen(literal):
            hits.append((text.count("\n", 0, match.start()) + 1, literal))
    return sorted(set(hits))


def fixed(path, literal):
    return any(path == file and (text == "*" or text == literal) for file, text in FIXED)


def check():
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        pot = os.path.join(folder, "words.pot")
        template(pot)
        keys = [(e.msgid, e.msgid_plural) for e in po_file.read(pot) if e.msgid]
        for language in languages():
            po = os.path.join(ROOT, "po", language + ".po")
            checked = subprocess.run(["msgfmt", "--check", "-o", os.devnull, po],
                                     capture_output=True, text=True)
            if checked.returncode != 0:
                problems.append(f"po/{language}.po: msgfmt --check: {checked.stderr.strip()}")
            entries = {(e.msgid, e.msgid_plural): e for e in po_file.read(po)}
            for key in keys:
                entry = entries.get(key)
                if entry is None:
                    problems.append(f"po/{language}.po: missing {key[0]!r}")
                elif not entry.translated():
                    problems.append(f"po/{language}.po: not translated (or fuzzy) {key[0]!r}")
                else:
                    want = sorted(PLACES.findall(key[0]))
                    for form in entry.msgstr.values():
                        if sorted(PLACES.findall(form)) != want:
                            problems.append(f"po/{language}.po: {key[0]!r} has the places "
                                            f"{want}, its translation {PLACES.findall(form)}")
    for path in sources():
        for line, literal in bypassing_literals(path):
            if fixed(path, literal):
                continue
            where = f"{path}:{line}: {literal} bypasses the catalog (tr)"
            problems.append(where)
    for problem in problems:
        print("error:", problem)
    return 1 if problems else 0


def update():
    pot = os.path.join(ROOT, "po", domain() + ".pot")
    template(pot)
    for language in languages():
        subprocess.run(["msgmerge", "--quiet", "--update", "--backup=none", "--no-wrap",
                        "--no-fuzzy-matching", os.path.join(ROOT, "po", language + ".po"), pot],
                       check=True)
    return 0


if __name__ == "__main__":
    sys.exit(update() if sys.argv[1:] == ["--update"] else check())
