#!/usr/bin/python3
"""Answers the ScreenCast portal's chooser on a GNOME desktop through AT-SPI,
as the person at the desktop would (xdg-desktop-portal-gnome's "Screen Share"
dialog, GTK 4).

    share_chooser.py answer TITLE [--remember] [--limit SECONDS]
    share_chooser.py watch [--limit SECONDS]

Both print "chooser" once the chooser shows. `answer` then selects the window
whose title holds TITLE, ticks "Remember this selection" with --remember,
presses Share and prints "shared" once the chooser has closed. Without
--remember the box is left as it is: the chooser ticks it itself when the
app asks for a grant that persists, and GTK 4.8's check boxes offer no
action over AT-SPI, so it cannot be unticked (nor ticked: --remember fails
when the box is not ticked already). `watch` answers nothing: it prints
"no chooser" when none showed within the limit. What could not be found goes
to standard error, with exit status 1.
"""
import argparse
import sys
import time

import pyatspi
from gi.repository import GLib

BACKEND = "xdg-desktop-portal-gnome"
DIALOG = "Screen Share"
POLL = 0.2


def fail(what):
    sys.exit("share_chooser: " + what)


def refresh():
    # libatspi learns of new apps and changed children from events, which
    # it reads on this process's main context.
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def descendants(accessible, depth=0):
    if accessible is None or depth > 40:
        return
    yield accessible
    try:
        children = [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]
    except Exception:  # noqa: BLE001 (gone meanwhile)
        return
    for child in children:
        yield from descendants(child, depth + 1)


def has_state(accessible, state):
    try:
        return accessible.getState().contains(state)
    except Exception:  # noqa: BLE001
        return False


def role(accessible):
    try:
        return accessible.getRole()
    except Exception:  # noqa: BLE001
        return None


def name(accessible):
    try:
        return accessible.name or ""
    except Exception:  # noqa: BLE001
        return ""


def find_chooser():
    refresh()
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or name(app) != BACKEND:
            continue
        # Its windows come and go: read them afresh each time.
        app.clear_cache()
        for window in descendants(app):
            if name(window) == DIALOG and role(window) in (
                    pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG, pyatspi.ROLE_WINDOW) \
                    and has_state(window, pyatspi.STATE_SHOWING):
                return window
    return None


def find_in(dialog, wanted):
    refresh()
    dialog.clear_cache()
    return [a for a in descendants(dialog) if wanted(a)]


def wait_for(what, get, deadline):
    """get() until it gives something other than None or False; fails naming
    `what` at the deadline. (An accessible without children is falsy.)"""
    while True:
        got = get()
        if got is not None and got is not False:
            return got
        if time.monotonic() > deadline:
            fail(what() if callable(what) else what)
        time.sleep(POLL)


def answer(title, remember, limit):
    deadline = time.monotonic() + limit
    dialog = wait_for(f"no chooser appeared within {limit:g} s", find_chooser, deadline)
    print("chooser", flush=True)

    def rows():
        return find_in(dialog, lambda a: role(a) == pyatspi.ROLE_LIST_ITEM)

    # The windows are listed once the backend has asked GNOME Shell for them.
    row = wait_for(
        lambda: f"the chooser lists no window titled '{title}', only {[name(r) for r in rows()]}",
        lambda: next((r for r in rows() if title in name(r)), None), deadline)
    # A list box's rows have no action: they are selected.
    selection = row.parent.querySelection()
    index = row.getIndexInParent()
    if not selection.selectChild(index):
        fail(f"the chooser did not select '{name(row)}'")

    def checkbox():
        return next(iter(find_in(
            dialog, lambda a: role(a) == pyatspi.ROLE_CHECK_BOX and "Remember" in name(a))), None)

    if remember:
        box = wait_for("the chooser has no 'Remember this selection' box (did the app ask "
                       "for a grant that persists?)", checkbox, deadline)
        if not has_state(box, pyatspi.STATE_CHECKED):
            if box.queryAction().nActions == 0:
                fail(f"'{name(box)}' is not ticked and has no action to tick it")
            box.queryAction().doAction(0)

            def ticked():
                now = checkbox()
                return now is not None and has_state(now, pyatspi.STATE_CHECKED)

            wait_for(f"'{name(box)}' did not turn on", ticked, deadline)

    def share_button():
        return next(iter(find_in(
            dialog, lambda a: role(a) == pyatspi.ROLE_PUSH_BUTTON
            and name(a).replace("_", "").startswith("Share"))), None)

    # Share turns sensitive once a window is selected.
    def sensitive_share_button():
        button = share_button()
        return button if button is not None and has_state(
            button, pyatspi.STATE_SENSITIVE) else None

    button = wait_for("the chooser's Share button did not turn sensitive",
                      sensitive_share_button, deadline)
    button.queryAction().doAction(0)
    wait_for("the chooser stayed open after Share", lambda: find_chooser() is None, deadline)
    print("shared", flush=True)


def watch(limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if find_chooser() is not None:
            print("chooser", flush=True)
            return
        time.sleep(POLL)
    print("no chooser", flush=True)


def main():
    parser = argparse.ArgumentParser()
    modes = parser.add_subparsers(dest="mode", required=True)
    answering = modes.add_parser("answer")
    answering.add_argument("title")
    answering.add_argument("--remember", action="store_true")
    answering.add_argument("--limit", type=float, default=60)
    watching = modes.add_parser("watch")
    watching.add_argument("--limit", type=float, default=10)
    arguments = parser.parse_args()
    # A hung app costs seconds, not libatspi's default 25.
    pyatspi.setTimeout(5000, 5000)
    if arguments.mode == "answer":
        answer(arguments.title, arguments.remember, arguments.limit)
    else:
        watch(arguments.limit)


if __name__ == "__main__":
    main()
