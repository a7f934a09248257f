#!/usr/bin/env python3
"""Writes shipped/LANGUAGE/English.lng from the built-in texts in lang/Builtin_Texts.cpp.

Every text that is not the filler " " becomes a line "STR<index> = <text>".
A text with a leading or trailing blank is written between pilcrows, which
keep the blanks when the file is read. The file is UTF-8 with byte-order mark
and CR LF line ends, like the files a translator edits on Windows.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.join(ROOT, "lang", "Builtin_Texts.cpp")
TARGET = os.path.join(ROOT, "shipped", "LANGUAGE", "English.lng")
ENTRY = re.compile(r'^\s*\{(\d+), "((?:[^"\\]|\\["\\])*)"\},\s*$')
ESCAPE = re.compile(r'\\(["\\])')


def main():
    entries = []
    with open(SOURCE, encoding="utf-8") as f:
        for line in f:
            m = ENTRY.match(line)
            if m:
                entries.append((int(m.group(1)), ESCAPE.sub(r"\1", m.group(2))))
    if len(entries) < 124:
        sys.exit(f"expected at least the 124 texts of the windows, found {len(entries)}")
    lines = ["; Tessora - English texts", "; STR<index> = <text>; a text between pilcrows keeps its blanks", ""]
    for index, text in entries:
        if "\u00b6" in text or "/#/" in text:
            sys.exit(f"text {index} cannot be written to a language file")
        if text != text.strip(" "):
            text = "\u00b6" + text + "\u00b6"
        lines.append(f"STR{index} = {text}")
    data = "\ufeff" + "\r\n".join(lines) + "\r\n"
    os.makedirs(os.path.dirname(TARGET), exist_ok=True)
    with open(TARGET, "w", encoding="utf-8", newline="") as f:
        f.write(data)


if __name__ == "__main__":
    main()
