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
name: Qt lists hidden tabs over AT-SPI as if they were shown. Roles and
actions too: the main window is a frame ("FRAME <title>") whose panels are
named; each web address is a focusable link with an action, in every window
that shows it ("LINK <name>"), and nothing else bears its name ("NOT_NAMED
<name>": About's logo is named as a logo); each language of the Options page
is a focusable button with an action ("CHOICE <name>"). Last, the check asks
the probe to announce ("ANNOUNCE"): every result it then prints ("ANNOUNCED
<text>": Ping's and Find's) must reach the bus as the new name of a status
bar, as a screen reader hears a live status although the focus is elsewhere.
Run it under a private D-Bus session and X server (scripts/a11y-check.sh).
Prints PASS or the failures; exit 0 on PASS.
"""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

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


def actions(node):
    try:
        return node.queryAction().nActions
    except (NotImplementedError, AttributeError):
        return 0


def walk(node, window, found, failures, everything=None):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        role = child.getRole()
        showing = child.getState().contains(pyatspi.STATE_SHOWING)
        if everything is not None:
            everything.append((window, child, role, (child.name or "").strip()))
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
            walk(child, window, found, failures, everything)


found_edits = {}
hidden_tabs = set()  # (window, index) of tabs the program hides


def check_language(probe, shipped, language):
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    process = subprocess.Popen([probe, language, shipped], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                               text=True, encoding="utf-8")
    expected = []
    asked = {"FRAME": [], "LINK": [], "NOT_NAMED": [], "CHOICE": []}
    failures = []
    try:
        for line in process.stdout:
            line = line.rstrip("\n")
            if line == "READY":
                break
            if line.startswith("EXPECT "):
                expected.append(line[len("EXPECT "):])
            what, _, name = line.partition(" ")
            if what in asked:
                asked[what].append(name)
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
        everything = []
        top = []
        for i in range(app.childCount):
            window = app.getChildAtIndex(i)
            if window is None:
                continue
            windows += 1
            top.append(window)
            walk(window, f"{language} / {window.name}", found, failures, everything)
        failures += check_roles(language, asked, top, everything)
        failures += check_announcements(language, process)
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


def check_roles(language, asked, top, everything):
    failures = []
    for title in asked["FRAME"]:
        frames = [w for w in top if w.name == title]
        if not frames:
            failures.append(f"{language}: no window \"{title}\" over AT-SPI")
            continue
        frame = frames[0]
        if frame.getRole() != pyatspi.ROLE_FRAME:
            failures.append(f"{language} / {title}: the main window is a {frame.getRoleName()}, not a frame")
        for window, node, role, name in everything:
            # The frame round the configuration lines is a group with a name,
            # the line above the status line a separator.
            if window == f"{language} / {title}" and not name \
                    and role in (pyatspi.ROLE_PANEL, pyatspi.ROLE_FILLER, pyatspi.ROLE_FRAME) \
                    and node.getState().contains(pyatspi.STATE_SHOWING):
                failures.append(f"{window}: a {node.getRoleName()} without a name")
    for name in asked["LINK"]:
        links = [(w, n) for w, n, role, text in everything if text == name and role == pyatspi.ROLE_LINK]
        windows = {w for w, _ in links}
        if len(windows) < 2:
            failures.append(f"{language}: \"{name}\" is a link in {len(windows)} windows over AT-SPI, expected 2 "
                            "(the main window and About)")
        for window, node in links:
            if not node.getState().contains(pyatspi.STATE_FOCUSABLE):
                failures.append(f"{window}: the link \"{name}\" cannot take the focus")
            if actions(node) == 0:
                failures.append(f"{window}: the link \"{name}\" has no action")
    for name in asked["NOT_NAMED"]:
        for window, node, role, text in everything:
            if text == name and role != pyatspi.ROLE_LINK:
                failures.append(f"{window}: a {node.getRoleName()} named \"{name}\" that is no link")
    for name in asked["CHOICE"]:
        choices = [(w, n) for w, n, role, text in everything if text == name and role == pyatspi.ROLE_PUSH_BUTTON]
        if not choices:
            failures.append(f"{language}: the language \"{name}\" is no button over AT-SPI")
        for window, node in choices:
            if not node.getState().contains(pyatspi.STATE_FOCUSABLE) or actions(node) == 0:
                failures.append(f"{window}: the language \"{name}\" cannot take the focus or has no action")
    return failures


def check_announcements(language, process):
    """Asks the probe for its results and listens for them on the bus."""
    heard = []

    def listen(event):
        source = event.source
        try:
            heard.append((source.getRole(), event.any_data if isinstance(event.any_data, str) else source.name))
        except Exception:  # an object gone meanwhile
            pass

    pyatspi.Registry.registerEventListener(listen, "object:property-change:accessible-name")

    def ask():
        process.stdin.write("ANNOUNCE\n")
        process.stdin.flush()
        return False

    GLib.timeout_add(1000, ask)
    GLib.timeout_add(6000, lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(listen, "object:property-change:accessible-name")
    announced = []
    for line in process.stdout:
        line = line.rstrip("\n")
        if line == "DONE":
            break
        if line.startswith("ANNOUNCED "):
            announced.append(line[len("ANNOUNCED "):])
    failures = []
    if len(announced) < 2:
        failures.append(f"{language}: the probe announced {len(announced)} results, expected 2")
    for text in announced:
        if (pyatspi.ROLE_STATUS_BAR, text) not in heard:
            roles = sorted({str(r) for r, t in heard if t == text})
            failures.append(f"{language}: \"{text}\" was not announced by a status bar over AT-SPI"
                            + (f" (only by roles {', '.join(roles)})" if roles else ""))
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
