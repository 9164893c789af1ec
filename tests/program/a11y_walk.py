#!/usr/bin/python3
"""Walks every page of the running program through AT-SPI alone, as a
screen reader user would: each control is found by its role and name,
activated through its action (or given text through the editable text
interface), and the result is read back from the bus. No pointer events;
keys only where a terminal needs typing (through the X server, as a
keyboard types).

Usage: a11y_walk.py PORT USER PASSWORD   (the program already running)
"""
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

PORT, USER, PASSWORD = sys.argv[1], sys.argv[2], sys.argv[3]
GUARD = 30
# AT-SPI gives up on a call after 800 ms by default; a sanitized build on a
# busy machine answers later than that. The guard bounds every wait instead.
Atspi.set_timeout(GUARD * 1000, GUARD * 1000)


class WalkFailed(Exception):
    pass


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(what, fn, guard=GUARD):
    end = time.time() + guard
    while time.time() < end:
        pump()
        try:
            got = fn()
        except GLib.Error:
            got = None
        if got:
            return got
        time.sleep(0.1)
    raise WalkFailed("never came: " + what)


def program():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == "com.veldrane.ostrel":
            return app
    return None


def showing(acc, scrolled=False):
    """Shown on the screen, or with scrolled, shown once scrolled to."""
    states = acc.getState()
    return (scrolled or states.contains(pyatspi.STATE_SHOWING)) and states.contains(pyatspi.STATE_VISIBLE)


def walk(root, scrolled=False):
    """The shown accessibles under root, in tree order."""
    out = []
    stack = [root]
    while stack:
        acc = stack.pop()
        if acc is None:
            continue
        try:
            if acc is not root and not showing(acc, scrolled):
                continue
            out.append(acc)
            stack.extend(reversed([c for c in acc]))
        except GLib.Error:
            continue
    return out


def windows():
    app = program()
    return [w for w in app if w is not None and showing(w)] if app else []


def find(role, name, root=None, guard=GUARD, scrolled=False):
    def look():
        for top in [root] if root else windows():
            for acc in walk(top, scrolled):
                if acc.getRole() == role and (name is None or acc.name == name):
                    return acc
        return None

    try:
        return wait_for("%s %r" % (Atspi.role_get_name(role), name), look, guard)
    except WalkFailed:
        dump()
        raise WalkFailed("no shown %s named %r" % (Atspi.role_get_name(role), name))


def window(title):
    return wait_for("window " + title, lambda: next((w for w in windows() if w.name == title), None))


def press(acc):
    """Activates a control through its first action (click, press, activate)."""
    action = acc.queryAction()
    if action.nActions < 1:
        raise WalkFailed("%r has no action" % acc.name)
    action.doAction(0)
    pump()


def click(name, role=pyatspi.ROLE_PUSH_BUTTON, root=None, scrolled=False):
    press(find(role, name, root, scrolled=scrolled))


def type_into(name, text, root=None):
    field = find(pyatspi.ROLE_TEXT, name, root)
    field.queryEditableText().setTextContents(text)
    pump()
    return field


def text_of(acc):
    t = acc.queryText()
    return t.getText(0, t.characterCount)


def dump():
    for w in windows():
        for acc in walk(w):
            depth = 0
            parent = acc.parent
            while parent is not None and parent is not w and depth < 40:
                depth += 1
                parent = parent.parent
            sys.stderr.write("  " * depth + "%s %r\n" % (acc.getRoleName(), acc.name))


def unnamed_controls(root):
    """Focusable controls a screen reader could only call by their role."""
    roles = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_RADIO_BUTTON,
             pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TEXT, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SLIDER,
             pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_PASSWORD_TEXT}
    return ["%s under %r" % (a.getRoleName(), a.parent.name if a.parent else "")
            for a in walk(root) if a.getRole() in roles and not a.name.strip()
            and a.getState().contains(pyatspi.STATE_FOCUSABLE)]


checks = []


def check(what, ok, detail=""):
    checks.append((what, bool(ok)))
    print(("ok    " if ok else "FAIL  ") + what + ("" if ok or not detail else ": " + str(detail)))
    sys.stdout.flush()


def all_named(page):
    missing = [m for w in windows() for m in unnamed_controls(w)]
    check("every control on %s has a name" % page, not missing, missing)


def labelled(page, root=None):
    """Every text field is related to the label that names it."""
    loose = []
    for w in [root] if root else windows():
        for acc in walk(w, scrolled=True):
            if acc.getRole() not in (pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT):
                continue
            labels = [r.getTarget(i) for r in acc.getRelationSet()
                      if r.getRelationType() == pyatspi.RELATION_LABELLED_BY for i in range(r.getNTargets())]
            if not any(label.name == acc.name for label in labels):
                loose.append(acc.name)
    check("every field on %s is labelled by its label" % page, not loose, loose)


def home_page(name):
    press(find(pyatspi.ROLE_RADIO_BUTTON, name))
    wait_for(name + " selected", lambda: find(pyatspi.ROLE_RADIO_BUTTON, name).getState().contains(
        pyatspi.STATE_CHECKED))


def back():
    click("Back")


def main():
    main_window = window("Ostrel")

    # Hosts: the brand image, the actions, the search field.
    find(pyatspi.ROLE_IMAGE, "Ostrel")
    find(pyatspi.ROLE_LABEL, "No saved servers")
    all_named("Hosts")
    click("Add Server")
    find(pyatspi.ROLE_TEXT, "Host or IP address")
    all_named("Add Server")
    labelled("Add Server")
    back()
    find(pyatspi.ROLE_PUSH_BUTTON, "Import from SSH config")
    check("Hosts page", True)

    # Sessions, Snippets (the editor dialog named by its title), Settings.
    home_page("Sessions")
    find(pyatspi.ROLE_LABEL, "No open sessions")
    all_named("Sessions")
    home_page("Snippets")
    click("New snippet")
    dialog = window("New snippet")
    all_named("the snippet editor")
    click("Cancel", root=dialog)
    wait_for("the editor closes", lambda: all(w.name != "New snippet" for w in windows()))
    check("Snippets page and editor", True)

    home_page("Settings")
    all_named("Settings")
    for page, inside in [("Terminal preferences", "Terminal font size"), ("Trusted hosts", None),
                         ("About Ostrel", "Ostrel \u2013 SSH Terminal & SFTP"), ("Connection guide", None),
                         ("Diagnostics", None)]:
        click(page)
        if inside:
            find(pyatspi.ROLE_IMAGE if page == "About Ostrel" else pyatspi.ROLE_SLIDER, inside)
        all_named(page)
        back()
        find(pyatspi.ROLE_PUSH_BUTTON, page)
        check("Settings: " + page, True)

    # Quick connect, trust, password, the shell: all through the bus.
    home_page("Hosts")
    click("Quick Connect")
    quick = window("Quick Connect")
    all_named("Quick Connect")
    labelled("Quick Connect", quick)
    type_into("Host or IP address", "%s@127.0.0.1" % USER, quick)
    type_into("Port", PORT, quick)
    click("Connect", root=quick)
    trust = window("Trust this server?")
    click("Trust and connect", root=trust)
    password = window("Password for " + USER)
    all_named("the password question")
    field = find(pyatspi.ROLE_PASSWORD_TEXT, None, password)
    field.queryEditableText().setTextContents(PASSWORD)
    click("Connect", root=password)
    find(pyatspi.ROLE_LABEL, "Connected")
    check("quick connect, trust and password through AT-SPI", True)

    # The terminal: its text read over the bus after a command's output.
    terminal = find(pyatspi.ROLE_TERMINAL, None, main_window)
    check("the terminal is focusable", terminal.getState().contains(pyatspi.STATE_FOCUSABLE))
    inserted = []
    listener = Atspi.EventListener.new(lambda e: inserted.append(e.any_data) if e.source == terminal else None)
    listener.register("object:text-changed:insert")
    wait_for("the prompt", lambda: "$" in text_of(terminal) or "#" in text_of(terminal))
    terminal.queryComponent().grabFocus()
    wait_for("the terminal focused", lambda: terminal.getState().contains(pyatspi.STATE_FOCUSED))
    # The keys go to the window with the X input focus (no window manager here).
    subprocess.run(["xdotool", "search", "--name", "^Ostrel$", "windowfocus"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", "echo ostrel-$((6*7))"], check=True)
    subprocess.run(["xdotool", "key", "Return"], check=True)
    text = wait_for("the output", lambda: (lambda t: t if "\nostrel-42" in t else None)(text_of(terminal)))
    check("the terminal's text holds the output", "\nostrel-42" in text)
    def caret_line():
        text_iface = terminal.queryText()
        return text_iface.getTextAtOffset(text_iface.caretOffset, pyatspi.TEXT_BOUNDARY_LINE_START)[0]

    # The new prompt may come in a later chunk than the output.
    line = wait_for("the new prompt at the caret", lambda: (lambda l: l if l.strip() else None)(caret_line()))
    check("the line at the caret is the new prompt", "ostrel-42" not in line and line.strip(), line)
    wait_for("the insert event", lambda: any("ostrel-42" in (t or "") for t in inserted))
    check("new output is announced as inserted text", True)
    listener.deregister("object:text-changed:insert")
    all_named("the terminal page")

    # The tools, then the files page through the header's action.
    click("SFTP")
    find(pyatspi.ROLE_PUSH_BUTTON, "Parent directory")
    all_named("Files")
    back()
    find(pyatspi.ROLE_TERMINAL, None, main_window)
    check("Files page", True)

    # Save the server from the session menu.
    click("Session actions", role=pyatspi.ROLE_TOGGLE_BUTTON)
    click("Save server", role=pyatspi.ROLE_MENU_ITEM)
    find(pyatspi.ROLE_TEXT, "Host or IP address")
    click("Save server", scrolled=True)
    find(pyatspi.ROLE_TERMINAL, None, main_window)
    back()
    find(pyatspi.ROLE_LABEL, "Ungrouped")
    check("the saved server is listed", True)


if __name__ == "__main__":
    try:
        main()
    except WalkFailed as failure:
        check(str(failure), False)
    failed = [w for w, ok in checks if not ok]
    print("%d passed, %d failed" % (len(checks) - len(failed), len(failed)))
    sys.exit(1 if failed else 0)
