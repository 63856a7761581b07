"""A small application to dictate into: one text field that reports what it holds.

    target_window.py OUT_FILE [normal|late|deaf|terminal|clicks]

Every change of the field's text is written whole to OUT_FILE (a new file each time, renamed into
place, so a reader never sees half a text), and the wall-clock milliseconds of the change are
added as a line to OUT_FILE.times (for the benchmark). "late" pastes like a busy application: it asks for the
clipboard only 1 s after Ctrl+V. "deaf" ignores every key, like a window that takes no input.
The window's class is "Murmelo Target", which the foreground window query reports as its name.
"terminal" keys the clipboard as terminals do: Ctrl+Shift+C copies, Ctrl+Shift+V pastes, Ctrl+V
does nothing and Ctrl+C interrupts the job, which ends the program and leaves OUT_FILE.interrupted
behind. Its class is "Murmelo Terminal", and its text starts selected.
"clicks" fills the whole screen and adds a line "X Y" to OUT_FILE.clicks for every button press,
at the point of the screen it came (the window's corner is the screen's).
"""

import os
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

TITLE = "Murmelo target"


def main():
    out, behaviour = sys.argv[1], (sys.argv[2] if len(sys.argv) > 2 else "normal")
    terminal = behaviour == "terminal"
    GLib.set_prgname("murmelo-terminal" if terminal else "murmelo-target")
    Gdk.set_program_class("Murmelo Terminal" if terminal else "Murmelo Target")
    window = Gtk.Window(title=TITLE)
    window.set_default_size(420, 120)
    entry = Gtk.Entry()
    window.add(entry)

    def report(*_):
        with open(out + ".times", "a") as f:
            f.write("%d\n" % (GLib.get_real_time() // 1000))
        temporary = out + ".new"
        with open(temporary, "w") as f:
            f.write(entry.get_text())
        os.replace(temporary, out)

    entry.connect("changed", report)

    def on_key(_widget, event):
        if behaviour == "deaf":
            return True
        control = event.state & Gdk.ModifierType.CONTROL_MASK
        key = Gdk.keyval_to_lower(event.keyval)
        if terminal and control and key in (Gdk.KEY_c, Gdk.KEY_v):
            if not event.state & Gdk.ModifierType.SHIFT_MASK:
                if key == Gdk.KEY_c:
                    open(out + ".interrupted", "w").close()
                    Gtk.main_quit()
            elif key == Gdk.KEY_c:
                entry.copy_clipboard()
            else:
                entry.paste_clipboard()
            return True
        if behaviour == "late" and control and key == Gdk.KEY_v:
            clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

            def paste_late():
                text = clipboard.wait_for_text()
                if text:
                    entry.insert_text(text, entry.get_position())
                    entry.set_position(entry.get_position() + len(text))
                return False

            GLib.timeout_add(1000, paste_late)
            return True
        return False

    window.connect("key-press-event", on_key)
    if behaviour == "clicks":
        def on_press(_widget, event):
            with open(out + ".clicks", "a") as f:
                f.write("%d %d\n" % (event.x_root, event.y_root))
            return False

        # The field takes the presses on it for itself: it reports them first.
        for widget in (window, entry):
            widget.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)
            widget.connect("button-press-event", on_press)
        window.fullscreen()
    if terminal:
        entry.set_text("um some quiet words")
        entry.select_region(0, -1)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    report()
    Gtk.main()


if __name__ == "__main__":
    main()
