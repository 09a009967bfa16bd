#!/usr/bin/python3
"""A small GTK 3 app with the accessibility tree of a meeting's participant
list: tiles with the menu-item role named like participants, a slider (a
numeric value) and a button (no value). Once its window is on screen it
prints each tile's rectangle in screen coordinates as GTK placed it,
"tile <name> <x> <y> <width> <height>", then "ready". On SIGUSR1 the call
changes as a meeting's does: Ann is renamed, the text in Bob's tile changes
and Dora joins; it prints the tiles again, then "changed"."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Atk", "1.0")
import signal  # noqa: E402

from gi.repository import Atk, GLib, Gtk  # noqa: E402

WINDOW_X, WINDOW_Y = 300, 200


def menu_item(widget, name="", description=""):
    accessible = widget.get_accessible()
    accessible.set_role(Atk.Role.MENU_ITEM)
    accessible.set_name(name)
    accessible.set_description(description)
    return widget


def area(width, height):
    widget = Gtk.DrawingArea()
    widget.set_size_request(width, height)
    return widget


def main():
    window = Gtk.Window(title="Participants fixture")
    window.move(WINDOW_X, WINDOW_Y)
    fixed = Gtk.Fixed()
    window.add(fixed)

    tiles = {}
    # Named by its label, with status words after the name.
    tiles["ann"] = menu_item(area(160, 90), name="Ann Lee, muted, Context menu")
    fixed.put(tiles["ann"], 10, 10)
    # A static text inside: the name exactly as shown.
    box = Gtk.Box()
    box.set_size_request(160, 90)
    bob_label = Gtk.Label(label="Bob Stone, speaking")
    box.pack_start(bob_label, True, True, 0)
    tiles["bob"] = menu_item(box, name="Someone else")
    fixed.put(tiles["bob"], 180, 10)
    # No name: the description gives it.
    tiles["cleo"] = menu_item(area(160, 90), description="Cleo Park, unmuted")
    fixed.put(tiles["cleo"], 10, 110)
    # Too small to be a participant.
    tiles["tiny"] = menu_item(area(8, 8), name="Tiny")
    fixed.put(tiles["tiny"], 180, 110)

    scale = Gtk.Scale.new_with_range(Gtk.Orientation.HORIZONTAL, 0, 100, 1)
    scale.set_value(40)
    scale.set_size_request(150, 30)
    scale.get_accessible().set_name("Volume")
    fixed.put(scale, 10, 220)
    fixed.put(Gtk.Button(label="Mute"), 180, 220)

    window.connect("destroy", Gtk.main_quit)
    window.show_all()

    def report(last_line):
        toplevel = window.get_window()
        if toplevel is None or not window.get_mapped():
            return True
        _, ox, oy = toplevel.get_origin()
        for name, widget in tiles.items():
            x, y = widget.translate_coordinates(window, 0, 0)
            allocation = widget.get_allocation()
            print(f"tile {name} {ox + x} {oy + y} {allocation.width} {allocation.height}")
        print(last_line, flush=True)
        return False

    def change():
        tiles["ann"].get_accessible().set_name("Ann Lee-Park, muted")
        bob_label.set_text("Bob Stone, muted")
        tiles["dora"] = menu_item(area(160, 90), name="Dora Quinn")
        # Added as a container's child (put() alone tells no one).
        fixed.add(tiles["dora"])
        fixed.move(tiles["dora"], 350, 10)
        tiles["dora"].show()
        GLib.timeout_add(300, report, "changed")
        return True

    # After the window manager has placed the window and GTK has laid it out.
    GLib.timeout_add(300, report, "ready")
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, change)
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())
