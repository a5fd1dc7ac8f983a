#!/usr/bin/python3
# A small GTK window at the top-left of the display that offers one file as
# a drag (text/uri-list), the way a file manager does: the end-to-end tests
# drag from it with xdotool to drop the file onto the program's window.
#   drag_source.py FILE
# Prints "ready" once the window is on the screen.
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

uri = GLib.filename_to_uri(sys.argv[1], None)
win = Gtk.Window(title="velquin-drag-source")
win.set_decorated(False)
win.set_default_size(160, 90)
win.move(0, 0)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag me"))
win.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY | Gdk.DragAction.MOVE)
box.drag_source_add_uri_targets()


def data_get(_widget, _context, selection, _info, _time):
    selection.set_uris([uri])


box.connect("drag-data-get", data_get)
win.connect("destroy", Gtk.main_quit)


def mapped(*_):
    print("ready", flush=True)


win.connect("map-event", mapped)
win.show_all()
Gtk.main()
