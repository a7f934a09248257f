#!/usr/bin/env python3
"""Checks that every #include of the product's sources respects the layers.

The layers are named in one place, the table under "Layers the build checks"
in CONTRIBUTING.md; this script reads that table, so a new folder or a new
permission is written there and nowhere else. Two more rules hold for every
folder: a Qt-free file (anything but a window unit `U<Name>` and the window
program's `app/main.cpp`) includes neither Qt nor a window unit's header, and
an include names a header that exists (or its template `<name>.in`, which
the build fills in).

    check_layers.py [--root FOLDER]    check the tree (default: this repository)
    check_layers.py --self-test        show that each kind of fault is caught

Exit status 0: every include is allowed; 1: a line per forbidden include.
"""
import argparse
import os
import re
import shutil
import sys
import tempfile

HEADING = "### Layers the build checks"
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
FOLDER_CELL = re.compile(r"`([a-z_]+)/`")


def read_layers(contributing):
    """Returns {folder: set of folders it may include} from the table."""
    with open(contributing, encoding="utf-8") as f:
        lines = f.read().splitlines()
    try:
        start = lines.index(HEADING)
    except ValueError:
        raise SystemExit(f"{contributing}: no section '{HEADING}'")
    rows = []
    for line in lines[start + 1:]:
        if line.startswith("#"):
            break
        if line.startswith("|") and not line.startswith("|---"):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) >= 3 and cells[0] != "Layer":
                rows.append(cells)
    if not rows:
        raise SystemExit(f"{contributing}: the table under '{HEADING}' is empty")
    every = set()
    for cells in rows:
        every |= set(FOLDER_CELL.findall(cells[1]))
    allowed = {}
    for cells in rows:
        own = FOLDER_CELL.findall(cells[1])
        may = cells[2]
        if may.startswith("everything but"):
            targets = every - set(FOLDER_CELL.findall(may))
        else:
            targets = set(FOLDER_CELL.findall(may))
        for folder in own:
            allowed[folder] = targets | {folder}
    return allowed


def is_window_unit(path):
    name = os.path.basename(path)
    return bool(re.match(r"U[A-Z]", name)) or path == os.path.join("app", "main.cpp")


def check(root):
    allowed = read_layers(os.path.join(root, "CONTRIBUTING.md"))
    faults = []
    for folder in sorted(allowed):
        top = os.path.join(root, folder)
        for dirpath, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".c")):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root)
                qt_free = not is_window_unit(rel)
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        quote, target = m.groups()
                        where = f"{rel}:{number}: "
                        if quote == "<":
                            if qt_free and re.match(r"Q[A-Za-z]", target):
                                faults.append(where + f"a Qt-free file includes Qt's <{target}>")
                            continue
                        if "/" not in target:
                            continue
                        included = target.split("/", 1)[0]
                        if included not in allowed and not os.path.isdir(os.path.join(root, included)):
                            continue
                        if included not in allowed[folder]:
                            faults.append(where + f'{folder}/ may not include "{target}" ({included}/ is not below it)')
                        elif qt_free and is_window_unit(target):
                            faults.append(where + f'a Qt-free file includes the window unit "{target}"')
                        elif not any(os.path.isfile(os.path.join(root, target + end)) for end in ("", ".in")):
                            faults.append(where + f'"{target}" does not exist')
    return faults


def self_test():
    """Builds small trees, each with one fault, and checks each is reported."""
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(here)
    cases = [
        ("base/A.cpp", '#include "pargen/B.h"\n', "may not include"),
        ("platform/A.cpp", '#include "update/B.h"\n', "may not include"),
        ("app/A.cpp", '#include "cli/B.h"\n', "may not include"),
        ("cli/A.cpp", '#include "app/UB.h"\n', "may not include"),
        ("pargen/A.cpp", "#include <QString>\n", "Qt-free file includes Qt"),
        ("update/A.cpp", '#include "base/UForm.h"\n', "window unit"),
        ("image/A.cpp", '#include "base/Missing.h"\n', "does not exist"),
    ]
    failures = 0
    for path, text, expected in cases:
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copy(os.path.join(repo, "CONTRIBUTING.md"), tmp)
            for folder in ("base", "platform", "lang", "pargen", "image", "update", "options", "app", "cli", "fuzz"):
                os.makedirs(os.path.join(tmp, folder), exist_ok=True)
            for header in ("pargen/B.h", "update/B.h", "cli/B.h", "app/UB.h", "base/UForm.h"):
                open(os.path.join(tmp, header), "w").close()
            with open(os.path.join(tmp, path), "w") as f:
                f.write(text)
            faults = check(tmp)
            if not any(expected in fault for fault in faults):
                print(f"self-test: {path} with {text.strip()!r} was not reported as '{expected}': {faults}")
                failures += 1
    # A clean tree of the same shape passes.
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copy(os.path.join(repo, "CONTRIBUTING.md"), tmp)
        for folder in ("base", "pargen", "app"):
            os.makedirs(os.path.join(tmp, folder))
        open(os.path.join(tmp, "base/A.h"), "w").close()
        with open(os.path.join(tmp, "pargen/B.cpp"), "w") as f:
            f.write('#include "base/A.h"\n#include <string>\n')
        with open(os.path.join(tmp, "app/UC.cpp"), "w") as f:
            f.write('#include "pargen/B.cpp"\n#include <QWidget>\n')
        if check(tmp):
            print(f"self-test: a clean tree was refused: {check(tmp)}")
            failures += 1
    print("self-test:", "passed" if not failures else f"{failures} case(s) failed")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    faults = check(args.root)
    for fault in faults:
        print(fault)
    if not faults:
        print("layers: every include is allowed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
