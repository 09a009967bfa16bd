#!/usr/bin/python3
"""Prints the top-level frames on the session's accessibility bus, one a line:
the owning process's ID, a tab, the frame's title.

The bus is found through the session bus (org.a11y.Bus), as on any Wayland
session: no X root window property is needed.
"""
import sys

import pyatspi


def main():
    # A hung app costs a couple of seconds, not libatspi's default 25.
    pyatspi.setTimeout(2000, 2000)
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        try:
            pid = app.get_process_id()
            children = list(app)
        except Exception:  # noqa: BLE001 (an app that went away or hangs)
            continue
        for child in children:
            try:
                if child is None or child.getRole() != pyatspi.ROLE_FRAME:
                    continue
                title = " ".join((child.name or "").split())
            except Exception:  # noqa: BLE001
                continue
            print(f"{pid}\t{title}")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
