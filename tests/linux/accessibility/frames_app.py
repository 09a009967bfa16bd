#!/usr/bin/python3
"""A GTK 3 app with one 420x320 window titled by its first argument, for the
window list read from the accessibility bus. It prints "ready" once the
window is on screen. On SIGUSR1 it appends " (renamed)" to the title and
prints "renamed"; on SIGUSR2 it minimises the window, or shows it again,
and prints "iconified" or "restored" once the window manager has done so;
on SIGHUP it closes the window, goes on running and prints "closed"."""
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    title = sys.argv[1]
    window = Gtk.Window(title=title)
    window.set_default_size(420, 320)
    window.move(200, 150)
    window.add(Gtk.Label(label=title))
    state = {"iconified": False, "waiting": None}

    def on_state(_widget, event):
        iconified = bool(event.new_window_state & Gdk.WindowState.ICONIFIED)
        state["iconified"] = iconified
        if state["waiting"] == iconified:
            state["waiting"] = None
            print("iconified" if iconified else "restored", flush=True)
        return False

    def rename():
        window.set_title(window.get_title() + " (renamed)")
        print("renamed", flush=True)
        return True

    def toggle():
        state["waiting"] = not state["iconified"]
        if state["waiting"]:
            window.iconify()
        else:
            window.deiconify()
            window.present()
        return True

    def close():
        window.destroy()
        print("closed", flush=True)
        return True

    def ready():
        if not window.get_mapped():
            return True
        print("ready", flush=True)
        return False

    window.connect("window-state-event", on_state)
    window.show_all()
    GLib.timeout_add(100, ready)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, rename)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, toggle)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGHUP, close)
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())
