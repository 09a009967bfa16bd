#!/usr/bin/python3
"""A GTK 3 window titled by the first argument, filled with one colour (the
second argument, "#rrggbb"), for window images. It prints "ready" once the
window has drawn; on SIGUSR1 it fills itself with the third argument's
colour and prints "repainted" once it has drawn again."""
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def colour(text):
    rgba = Gdk.RGBA()
    if not rgba.parse(text):
        sys.exit("not a colour: " + text)
    return rgba


def main():
    title, first = sys.argv[1], colour(sys.argv[2])
    second = colour(sys.argv[3]) if len(sys.argv) > 3 else first
    state = {"say": "ready"}
    # Filled through the theme: drawing with cairo would need gi's cairo
    # bindings, a package more.
    style = Gtk.CssProvider()

    def fill(rgba):
        style.load_from_data(
            ("window { background: %s; }" % rgba.to_string()).encode())

    fill(first)
    Gtk.StyleContext.add_provider_for_screen(
        Gdk.Screen.get_default(), style, Gtk.STYLE_PROVIDER_PRIORITY_USER)
    window = Gtk.Window(title=title)
    window.set_default_size(400, 300)

    def painted(_clock):
        if state["say"]:
            # Said once the frame is on its way to the compositor.
            said, state["say"] = state["say"], None
            GLib.timeout_add(200, lambda: print(said, flush=True) and False)

    def repaint():
        fill(second)
        state["say"] = "repainted"
        window.queue_draw()
        return False

    window.connect("destroy", Gtk.main_quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, repaint)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
    window.show_all()
    window.get_frame_clock().connect("after-paint", painted)
    Gtk.main()


if __name__ == "__main__":
    main()
