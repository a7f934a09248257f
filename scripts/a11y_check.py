#!/usr/bin/python3
"""What a screen reader hears, read over AT-SPI (pyatspi).

    a11y_check.py PROBE SHIPPED_LANGUAGE_FOLDER

For each shipped language, starts PROBE (tessora_a11y_probe: every window of
the program shown at once, in that language) and walks its accessibility tree
over AT-SPI: every control shown (buttons, check boxes, edit boxes, lists,
tables, tabs) must have a name, no two edit boxes of one window may share one,
and each name the probe announces ("EXPECT <name>": the 28 boxes of Set
Communication, the four of Update Device, the picture buttons) must be there.
A tab the program hides ("HIDDEN_TAB <window>\t<index>") may go without a
name: Qt lists hidden tabs over AT-SPI as if they were shown.
Run it under a private D-Bus session and X server (scripts/a11y-check.sh).
Prints PASS or the failures; exit 0 on PASS.
"""
import os
import subprocess
import sys
import time

import pyatspi

CONTROLS = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX,
    pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_PAGE_TAB,
}
EDITS = {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY}


def find_application(name, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    return None


def walk(node, window, found, failures):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        role = child.getRole()
        showing = child.getState().contains(pyatspi.STATE_SHOWING)
        if role in CONTROLS and showing:
            name = (child.name or "").strip()
            if not name:
                if not (role == pyatspi.ROLE_PAGE_TAB and (window, child.getIndexInParent()) in hidden_tabs):
                    failures.append(f"{window}: a {child.getRoleName()} without a name")
            else:
                found.add(name)
                if role in EDITS:
                    seen = found_edits.setdefault(window, set())
                    if name in seen:
                        failures.append(f"{window}: two edit boxes named \"{name}\"")
                    seen.add(name)
        if role not in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST):
            walk(child, window, found, failures)


found_edits = {}
hidden_tabs = set()  # (window, index) of tabs the program hides


def check_language(probe, shipped, language):
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    process = subprocess.Popen([probe, language, shipped], stdout=subprocess.PIPE, env=env, text=True,
                               encoding="utf-8")
    expected = []
    failures = []
    try:
        for line in process.stdout:
            line = line.rstrip("\n")
            if line == "READY":
                break
            if line.startswith("EXPECT "):
                expected.append(line[len("EXPECT "):])
            if line.startswith("HIDDEN_TAB "):
                title, index = line[len("HIDDEN_TAB "):].rsplit("\t", 1)
                hidden_tabs.add((f"{language} / {title}", int(index)))
        else:
            return [f"{language}: the probe ended before it was ready (status {process.wait()})"]
        app = find_application("tessora_a11y_probe")
        if app is None:
            return [f"{language}: the program is not on the AT-SPI bus"]
        found = set()
        found_edits.clear()
        windows = 0
        for i in range(app.childCount):
            window = app.getChildAtIndex(i)
            if window is None:
                continue
            windows += 1
            walk(window, f"{language} / {window.name}", found, failures)
        if windows < 8:
            failures.append(f"{language}: {windows} windows over AT-SPI, expected 8")
        for name in expected:
            if name not in found:
                failures.append(f"{language}: no control named \"{name}\" over AT-SPI")
        if len(expected) < 35:
            failures.append(f"{language}: the probe announced {len(expected)} names, expected at least 35")
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
    return failures


def main():
    probe, shipped = sys.argv[1], sys.argv[2]
    languages = sorted(f[:-4] for f in os.listdir(shipped) if f.endswith(".lng"))
    failures = []
    for language in languages:
        failures += check_language(probe, shipped, language)
        print(f"{language}: checked", flush=True)
    if failures:
        print("\n".join(failures))
        print(f"FAIL ({len(failures)})")
        return 1
    print(f"PASS: {len(languages)} languages")
    return 0


if __name__ == "__main__":
    sys.exit(main())
