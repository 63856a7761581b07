"""The real program's tray item, seen by a StatusNotifierWatcher of the test's own: a left click
(Activate) shows the main window, and the menu's "Quit Murmelo" ends the program with code 0."""

import unittest

from gi.repository import Gio, GLib

from harness import DesktopTest, wait_until
from x11 import Screen

WATCHER_XML = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>"""


class Watcher:
    """Owns org.kde.StatusNotifierWatcher on the session bus and records who registers."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.items = []  # (sender, service or path)
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.registration = self.bus.register_object("/StatusNotifierWatcher", info,
                                                     self._call, self._get, None)
        self.owner = Gio.bus_own_name_on_connection(
            self.bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE, None, None)
        self.spin(lambda: self._owned(), 10)

    def _owned(self):
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner",
                                   GLib.Variant("(s)", ("org.kde.StatusNotifierWatcher",)),
                                   None, Gio.DBusCallFlags.NONE, -1, None)
        return reply.unpack()[0]

    def _call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            self.items.append((sender, params.unpack()[0]))
        invocation.return_value(None)

    def _get(self, connection, sender, path, interface, name):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", [s for s, _ in self.items]),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[name]

    def spin(self, predicate, timeout=60):
        """Runs the GLib loop (for our bus object) until `predicate` holds."""
        context = GLib.MainContext.default()

        def step():
            while context.pending():
                context.iteration(False)
            return predicate()
        return wait_until(step, timeout, "the tray")

    def call(self, name, path, interface, method, args):
        return self.bus.call_sync(name, path, interface, method, args, None,
                                  Gio.DBusCallFlags.NONE, 10000, None)

    def close(self):
        Gio.bus_unown_name(self.owner)
        self.bus.unregister_object(self.registration)


class Tray(DesktopTest):
    def setUp(self):
        super().setUp()
        self.x = Screen()
        self.watcher = Watcher()

    def tearDown(self):
        self.watcher.close()
        super().tearDown()
        self.x.close()

    def test_activate_shows_the_window_and_quit_ends_with_zero(self):
        program = self.start(["--hidden"], automation=False)
        sender, _ = self.watcher.spin(lambda: self.watcher.items and self.watcher.items[0])

        tooltip = self.watcher.call(sender, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                                    "Get", GLib.Variant("(ss)", ("org.kde.StatusNotifierItem",
                                                                 "ToolTip"))).unpack()[0]
        self.assertEqual(tooltip[2], "Murmelo — running")
        layout = self.watcher.call(sender, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, []))).unpack()[1]
        labels = {child[0]: child[1].get("label") for child in layout[2]}
        self.assertEqual(list(labels.values()),
                         ["Open Murmelo", "Help", "Check for updates", "Quit Murmelo"])

        self.assertIsNone(self.x.window_of(program.process.pid, "Murmelo"))
        self.watcher.call(sender, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                          GLib.Variant("(ii)", (0, 0)))
        main = wait_until(lambda: self.x.window_of(program.process.pid, "Murmelo"), 60,
                          "the main window")
        wait_until(lambda: self.x.viewable(main), 60, "the main window shown")

        quit_id = [i for i, label in labels.items() if label == "Quit Murmelo"][0]
        self.watcher.call(sender, "/MenuBar", "com.canonical.dbusmenu", "Event",
                          GLib.Variant("(isvu)", (quit_id, "clicked", GLib.Variant("s", ""), 0)))
        self.assertEqual(program.wait_exit(60), 0)


if __name__ == "__main__":
    unittest.main()
