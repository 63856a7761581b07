"""Dictating on KDE Plasma, as its user does: the real program as a native Wayland client of KWin,
the dictation shortcut a global shortcut of the desktop portal, held and let go through the
portal's RemoteDesktop keyboard (KWin takes those keys as a keyboard's), and the text pasted into a
native Wayland GTK window through that same portal, with the user's clipboard put back.

KWin is too heavy for the test desktop: scripts/try-kde.sh starts it with the portals and runs
this. Skipped unless MURMELO_TEST_KDE_DISPLAY names KWin's socket.
"""

import os
import subprocess
import sys
import time
import unittest

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from harness import wait_until  # noqa: E402
from test_dictation import HERE, DictationTest, read_text  # noqa: E402

KDE_DISPLAY = os.environ.get("MURMELO_TEST_KDE_DISPLAY", "")
KDE_ENV = {"WAYLAND_DISPLAY": KDE_DISPLAY, "GDK_BACKEND": "wayland", "DISPLAY": ""}
PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop"
# Input event codes of the keys of the shortcut Ctrl+Shift+Space.
SHORTCUT = "CommandOrControl+Shift+Space"
SHORTCUT_KEYS = (29, 42, 57)
ESCAPE = 1


def on_kde(*argv):
    env = dict(os.environ, WAYLAND_DISPLAY=KDE_DISPLAY)
    env.pop("DISPLAY", None)
    return subprocess.run(list(argv), env=env, capture_output=True, text=True, timeout=60,
                          stdin=subprocess.DEVNULL)


def clipboard():
    done = on_kde("wl-paste", "-n")
    return done.stdout if done.returncode == 0 else None


def own_clipboard(text):
    """Puts `text` on the clipboard as another application: wl-copy serves it from a process of its
    own until someone else takes the clipboard."""
    env = dict(os.environ, WAYLAND_DISPLAY=KDE_DISPLAY)
    env.pop("DISPLAY", None)
    subprocess.run(["wl-copy", text], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True, timeout=30)
    wait_until(lambda: clipboard() == text, 30, "our text on the clipboard")


class PortalFingers:
    """The user's fingers: a keyboard of the RemoteDesktop portal, in a session of our own."""

    def __init__(self):
        address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.tokens = 0
        self.session = self.request("CreateSession", lambda token: GLib.Variant(
            "(a{sv})", ({"handle_token": GLib.Variant("s", token),
                         "session_handle_token": GLib.Variant("s", "fingers")},)))["session_handle"]
        self.request("SelectDevices", lambda token: GLib.Variant(
            "(oa{sv})", (self.session, {"handle_token": GLib.Variant("s", token),
                                        "types": GLib.Variant("u", 1)})))
        self.request("Start", lambda token: GLib.Variant(
            "(osa{sv})", (self.session, "", {"handle_token": GLib.Variant("s", token)})))

    def request(self, method, parameters):
        """Calls the portal and waits for the request's Response; returns its results."""
        self.tokens += 1
        token = "fingers%d" % self.tokens
        sender = self.bus.get_unique_name()[1:].replace(".", "_")
        path = "%s/request/%s/%s" % (PORTAL_PATH, sender, token)
        answer = []
        subscription = self.bus.signal_subscribe(
            PORTAL, "org.freedesktop.portal.Request", "Response", path, None,
            Gio.DBusSignalFlags.NONE, lambda *args: answer.append(args[5].unpack()))
        try:
            self.bus.call_sync(PORTAL, PORTAL_PATH, REMOTE_DESKTOP, method, parameters(token),
                               None, Gio.DBusCallFlags.NONE, 10000, None)
            deadline = time.monotonic() + 30
            while not answer and time.monotonic() < deadline:
                GLib.MainContext.default().iteration(False) or time.sleep(0.01)
        finally:
            self.bus.signal_unsubscribe(subscription)
        if not answer or answer[0][0] != 0:
            raise AssertionError("the portal refused %s: %r" % (method, answer))
        return answer[0][1]

    def key(self, code, down):
        self.bus.call_sync(PORTAL, PORTAL_PATH, REMOTE_DESKTOP, "NotifyKeyboardKeycode",
                           GLib.Variant("(oa{sv}iu)", (self.session, {}, code, 1 if down else 0)),
                           None, Gio.DBusCallFlags.NONE, 10000, None)

    def hold(self, codes):
        for code in codes:
            self.key(code, True)

    def let_go(self, codes):
        for code in reversed(codes):
            self.key(code, False)

    def tap(self, codes):
        self.hold(codes)
        self.let_go(codes)

    def shortcuts_session(self):
        """Whether the running program's shortcuts session is there (its path follows from the
        program's name on the bus and its session token)."""
        try:
            owner = self.bus.call_sync(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "GetNameOwner", GLib.Variant("(s)", ("app.murmelo.Murmelo",)), None,
                Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
            path = "%s/session/%s/murmelo_shortcuts" % (PORTAL_PATH,
                                                        owner[1:].replace(".", "_"))
            xml = self.bus.call_sync(PORTAL, path, "org.freedesktop.DBus.Introspectable",
                                     "Introspect", None, None, Gio.DBusCallFlags.NONE, 10000,
                                     None).unpack()[0]
        except GLib.Error:
            return False
        return "org.freedesktop.portal.Session" in xml

    def close(self):
        self.bus.call_sync(PORTAL, self.session, "org.freedesktop.portal.Session", "Close", None,
                           None, Gio.DBusCallFlags.NONE, 10000, None)
        self.bus.close_sync(None)


class KdeTarget:
    """The desktop tests' target window, a native Wayland window on KWin, which gives a new window
    the focus."""

    def __init__(self, folder):
        self.out = os.path.join(folder, "target-%d.txt" % time.monotonic_ns())
        env = dict(os.environ, **KDE_ENV)
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "target_window.py"), self.out], env=env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def text(self):
        return read_text(self.out)

    def close(self):
        self.process.terminate()
        self.process.wait(20)


class KdeDictation(DictationTest):
    @classmethod
    def setUpClass(cls):
        if not KDE_DISPLAY:
            raise unittest.SkipTest("needs KWin (scripts/try-kde.sh)")
        super().setUpClass()

    def setUp(self):
        super().setUp()
        self.fingers = PortalFingers()

    def tearDown(self):
        try:
            self.fingers.close()
        finally:
            super().tearDown()

    def target(self):
        target = KdeTarget(self.home)
        self.targets.append(target)
        # Typed keys show once the window is up and focused.
        def typed():
            self.fingers.tap((35,))  # H
            time.sleep(0.3)
            return target.text()
        wait_until(typed, 60, "keys in the target window")
        return target

    def test_a_held_portal_shortcut_dictates_into_a_native_wayland_window(self):
        program = self.start_murmelo(shortcut=SHORTCUT, extra_env=KDE_ENV)
        self.dictate_with(program, SHORTCUT_KEYS)

    def test_caps_lock_gives_way_to_the_fallback_and_stays_unlocked(self):
        # Plasma locks Caps Lock on each press of a Caps Lock shortcut, and the program cannot
        # read the lock back to undo that: it takes the fallback shortcut instead.
        program = self.start_murmelo(shortcut="CapsLock", extra_env=KDE_ENV)
        wait_until(lambda: self.settings_file(program)["shortcut"] == SHORTCUT, 60,
                   "the fallback shortcut in the settings")
        target = self.dictate_with(program, SHORTCUT_KEYS)
        before = target.text()
        self.fingers.tap((35,))  # H
        wait_until(lambda: target.text() != before, 30, "the next key in the target")
        self.assertEqual(target.text(), before + "h")

    def test_toggle_mode_escape_cancels_then_a_press_stops(self):
        # Escape is a shortcut only while a dictation runs: the program's portal session is
        # replaced with one that names it, and again once the dictation is over.
        program = self.start_murmelo(hold_to_talk=False, shortcut=SHORTCUT, extra_env=KDE_ENV)
        target = self.target()
        own_clipboard("kept")
        wait_until(self.fingers.shortcuts_session, 60, "the program's shortcuts session")
        self.fingers.tap(SHORTCUT_KEYS)
        self.wait_status(program, "listening/")
        since = len(self.statuses(program))

        def cancelled():
            self.fingers.tap((ESCAPE,))
            time.sleep(0.5)
            return "idle/" in self.statuses(program)[since:]
        wait_until(cancelled, 30, "Escape to cancel: %r" % self.statuses(program))
        self.assertEqual(self.history(program), [])

        since = len(self.statuses(program))
        wait_until(self.fingers.shortcuts_session, 60, "the program's shortcuts session")
        self.fingers.tap(SHORTCUT_KEYS)
        self.wait_status(program, "listening/", since)
        self.speak()
        self.fingers.tap(SHORTCUT_KEYS)
        self.dictated(program, target)
        self.wait_status(program, "done/", since)
        wait_until(lambda: clipboard() == "kept", 30, "the user's clipboard back")

    def dictate_with(self, program, keys):
        """A dictation into a new target window, its shortcut held with `keys` (input event
        codes); returns the target."""
        target = self.target()
        own_clipboard("the user's own words")

        # The desktop binds the shortcut once the program's portal session exists.
        wait_until(self.fingers.shortcuts_session, 60, "the program's shortcuts session")
        self.fingers.hold(keys)
        self.wait_status(program, "listening/", 0, 60)
        self.speak()
        self.fingers.let_go(keys)

        self.dictated(program, target)
        self.wait_status(program, "done/")
        wait_until(lambda: clipboard() == "the user's own words", 30,
                   "the user's clipboard back: %r" % clipboard())
        return target


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
