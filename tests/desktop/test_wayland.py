"""Dictating on a Wayland desktop, as a user of sway does: the real program as a native Wayland
client of the test desktop's headless sway, the dictation shortcut a sway key binding that runs
`murmeloctl dictate start` and `stop`, keys from a virtual keyboard (wtype), and the text pasted into
a native Wayland GTK window, with the user's clipboard put back. The mouse is a virtual pointer
(wayland-click), the screen is read with grim, and the tray is swaybar's.
"""

import os
import subprocess
import sys
import time

from harness import MURMELOCTL, wait_until
from test_dictation import HERE, DictationTest, read_text

WAYLAND_DISPLAY = os.environ.get("MURMELO_TEST_WAYLAND_DISPLAY", "")
SWAYSOCK = os.environ.get("MURMELO_TEST_SWAYSOCK", "")
# The program and every client below run natively on sway, never through X11.
# SWAYSOCK tells the program its compositor, as sway tells the programs it starts.
WAYLAND_ENV = {"WAYLAND_DISPLAY": WAYLAND_DISPLAY, "GDK_BACKEND": "wayland", "DISPLAY": "",
               "SWAYSOCK": SWAYSOCK}
SHORTCUT = "F9"
WAYLAND_CLICK = os.environ.get("WAYLAND_CLICK_PATH", "")
# Where the indicator sits on the test desktop's 1280x800 output: centred, 70 px above the bottom.
INDICATOR = (565, 686, 150, 44)
# The bar the test desktop's sway knows but leaves to a test to start.
TRAY_BAR = "tray-bar"


def on_sway(*argv, **options):
    env = dict(os.environ, WAYLAND_DISPLAY=WAYLAND_DISPLAY, SWAYSOCK=SWAYSOCK)
    env.pop("DISPLAY", None)
    return subprocess.run(list(argv), env=env, capture_output=True, text=True, timeout=60,
                          **options)


def sway_env(**more):
    env = dict(os.environ, WAYLAND_DISPLAY=WAYLAND_DISPLAY, SWAYSOCK=SWAYSOCK, **more)
    env.pop("DISPLAY", None)
    return env


class Pointer:
    """The test's mouse (wayland-click), plugged in while it lives: start it before the windows
    it is to click, as a user's mouse is there before them."""

    def __init__(self):
        self.process = subprocess.Popen([WAYLAND_CLICK], env=sway_env(), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise AssertionError("wayland-click found no virtual pointer on sway")

    def click(self, x, y):
        self.process.stdin.write("%d %d\n" % (x, y))
        self.process.stdin.flush()
        if self.process.stdout.readline().strip() != "clicked":
            raise AssertionError("wayland-click ended")

    def close(self):
        self.process.stdin.close()
        self.process.wait(20)
        self.process.stdout.close()


def screenshot(x, y, width, height):
    """What the screen shows in a rectangle, as grim takes it: RGB triples, row by row."""
    done = subprocess.run(["grim", "-t", "ppm", "-g", "%d,%d %dx%d" % (x, y, width, height), "-"],
                          env=sway_env(), capture_output=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError("grim failed: " + done.stderr.decode(errors="replace"))
    pixels = done.stdout.split(b"\n", 3)[3]  # after "P6", the size and the largest value
    return [tuple(pixels[i:i + 3]) for i in range(0, len(pixels), 3)]


def share_changed(before, after):
    return sum(a != b for a, b in zip(before, after)) / max(len(before), 1)


def own_clipboard(text):
    """Puts `text` on the clipboard as another application: wl-copy serves it from a process of its
    own until someone else takes the clipboard."""
    env = dict(os.environ, WAYLAND_DISPLAY=WAYLAND_DISPLAY)
    env.pop("DISPLAY", None)
    subprocess.run(["wl-copy", text], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True, timeout=30)
    wait_until(lambda: clipboard() == text, 30, "our text on the clipboard")


def clipboard():
    done = on_sway("wl-paste", "-n")
    return done.stdout if done.returncode == 0 else None


def sway_nodes():
    """Every node of sway's tree: outputs, workspaces, containers and windows."""
    import json
    tree = json.loads(on_sway("swaymsg", "-t", "get_tree", "-r").stdout)

    def walk(node):
        yield node
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            yield from walk(child)
    return walk(tree)


def focused_app_id():
    return next((node.get("app_id") for node in sway_nodes() if node.get("focused")), None)


class WaylandTarget:
    """A native Wayland window on sway that reports what it got, focused: the desktop tests'
    target window, or the terminal foot running `cat`."""

    def __init__(self, folder, terminal=False, behaviour="normal"):
        self.out = os.path.join(folder, "target-%d.txt" % time.monotonic_ns())
        env = dict(os.environ, **WAYLAND_ENV)
        if terminal:
            # foot pastes the clipboard on Ctrl+Shift+V; Ctrl+V would give a literal ^V.
            self.app_id = "foot"
            argv = ["foot", "sh", "-c", "stty -icanon -echo; exec cat > '%s'" % self.out]
        else:
            self.app_id = "murmelo-target"
            argv = ["/usr/bin/python3", os.path.join(HERE, "target_window.py"), self.out,
                    behaviour]
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        focus = '[app_id="%s"] focus' % self.app_id
        wait_until(lambda: on_sway("swaymsg", focus).returncode == 0
                   and focused_app_id() == self.app_id, 60, "the target window's focus")

    def text(self):
        return read_text(self.out)

    def clicks(self):
        """The points of the screen where the window was pressed (behaviour "clicks")."""
        return [tuple(int(n) for n in line.split())
                for line in (read_text(self.out + ".clicks") or "").splitlines()]

    def clicked_at(self, pointer, x, y):
        """Clicks at (x, y) and waits for the window to report a press there."""
        pointer.click(x, y)
        wait_until(lambda: (x, y) in self.clicks(), 30,
                   "a click at %d,%d to reach the window (it got %s)" % (x, y, self.clicks()))

    def close(self):
        self.process.terminate()
        self.process.wait(20)


class PrivateBus:
    """A session bus of a test's own, with nothing on it and nothing it could start. Its policy
    is the usual session bus's: swaybar's tray does not come up under a narrower one."""

    def __init__(self, folder):
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as f:
            f.write("""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""" % os.path.join(folder, "bus"))
        self.process = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                                         "--print-address=1"], stdout=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()

    def has(self, name):
        done = subprocess.run(["dbus-send", "--bus=" + self.address, "--print-reply",
                               "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                              capture_output=True, text=True, timeout=30)
        return "boolean true" in done.stdout

    def items(self):
        """The StatusNotifierItems the watcher on this bus knows."""
        done = subprocess.run(["dbus-send", "--bus=" + self.address, "--print-reply",
                               "--dest=org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                               "org.freedesktop.DBus.Properties.Get",
                               "string:org.kde.StatusNotifierWatcher",
                               "string:RegisteredStatusNotifierItems"],
                              capture_output=True, text=True, timeout=30)
        return [line.split('"')[1] for line in done.stdout.splitlines() if '"' in line]

    def stop(self):
        self.process.terminate()
        self.process.wait(20)
        self.process.stdout.close()


def tray_icon(x, y, width, height):
    """What is drawn in a rectangle at the screen's right edge, as (its middle, its pixels), or
    None: whatever differs from the colour its row has at that edge (the bar's, or the desktop's
    below it)."""
    pixels = screenshot(x, y, width, height)
    drawn = [(i % width, i // width, pixel) for i, pixel in enumerate(pixels)
             if pixel != pixels[(i // width + 1) * width - 1]]
    if not drawn:
        return None
    xs, ys = [p[0] for p in drawn], [p[1] for p in drawn]
    return (x + (min(xs) + max(xs)) // 2, y + (min(ys) + max(ys)) // 2), [p[2] for p in drawn]


def placeholder_red(pixels):
    """The share of pixels in the red of swaybar's face for an item whose icon it cannot get."""
    return sum(r > 180 and g < 90 and b < 90 for r, g, b in pixels) / max(len(pixels), 1)


def windows_of(pid):
    return [node for node in sway_nodes() if node.get("pid") == pid and node.get("visible")]


class WaylandDictation(DictationTest):
    @classmethod
    def setUpClass(cls):
        if not WAYLAND_DISPLAY and not os.environ.get("MURMELO_TEST_ENV"):
            import unittest
            raise unittest.SkipTest("needs the test desktop's sway")
        super().setUpClass()

    def setUp(self):
        super().setUp()
        self.bind("--no-repeat", "dictate start")
        self.bind("--release", "dictate stop")

    def tearDown(self):
        on_sway("wtype", "-p", SHORTCUT)
        for flag in ("--no-repeat", "--release"):
            on_sway("swaymsg", "--", "unbindsym %s %s" % (flag, SHORTCUT))
        super().tearDown()

    def bind(self, flag, command):
        """A sway key binding as the Settings page tells sway users to add it."""
        done = on_sway("swaymsg", "--", "bindsym %s %s exec %s %s" % (flag, SHORTCUT, MURMELOCTL,
                                                                      command))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def start_wayland_murmelo(self, **settings):
        return self.start_murmelo(extra_env=WAYLAND_ENV, **settings)

    def target(self, terminal=False, behaviour="normal"):
        target = WaylandTarget(self.home, terminal, behaviour)
        self.targets.append(target)
        return target

    def pointer(self):
        pointer = Pointer()
        self.addCleanup(pointer.close)
        return pointer

    def hold_shortcut_and_speak(self, program, since=0):
        holding = on_sway_background("wtype", "-P", SHORTCUT, "-s", "4000", "-p", SHORTCUT)
        try:
            self.wait_status(program, "listening/", since, 60)
            self.speak()
        finally:
            holding.wait(60)

    def test_a_held_binding_dictates_into_a_native_wayland_window(self):
        program = self.start_wayland_murmelo()
        target = self.target()
        own_clipboard("the user's own words")

        self.hold_shortcut_and_speak(program)
        self.dictated(program, target)
        self.wait_status(program, "done/")
        wait_until(lambda: clipboard() == "the user's own words", 30,
                   "the user's clipboard back: %r" % clipboard())
        entries = self.history(program)
        self.assertEqual([(e["kind"], e["app"]) for e in entries],
                         [("dictation", "murmelo-target")], entries)

    def test_a_terminal_gets_ctrl_shift_v(self):
        program = self.start_wayland_murmelo()
        terminal = self.target(terminal=True)
        own_clipboard("kept")
        self.hold_shortcut_and_speak(program)
        self.dictated(program, terminal)
        self.wait_status(program, "done/")
        wait_until(lambda: clipboard() == "kept", 30, "the user's clipboard back")
        # Named by its desktop entry.
        self.assertEqual(self.history(program)[0]["app"], "Foot")

    def test_a_late_reader_still_gets_the_dictation(self):
        # It asks for the clipboard only 1 s after Ctrl+V, as a busy application does.
        program = self.start_wayland_murmelo()
        late = self.target(behaviour="late")
        own_clipboard("old words")
        self.hold_shortcut_and_speak(program)
        self.dictated(program, late)
        self.wait_status(program, "done/")
        wait_until(lambda: clipboard() == "old words", 30, "the user's clipboard back")

    def test_settings_shows_the_sway_bindings_in_place_of_the_shortcut_fields(self):
        program = self.start_wayland_murmelo(ui_language="en", terms_accepted="1.0",
                                             onboarded=True, shortcut="Ctrl+Alt+D")
        driver = program.driver
        driver.execute_script("document.querySelector('.nav-item[data-page=settings]').click();")
        shown = """return ['setBinding', 'setBindingHelp', 'setShortcut', 'setTransform']
                       .map((id) => document.getElementById(id))
                       .map((n) => n.offsetParent !== null);"""
        wait_until(lambda: driver.execute_script(shown) == [True, True, False, False], 60,
                   "the bindings instead of the fields: %r" % driver.execute_script(shown))
        self.assertIn("~/.config/sway/config",
                      driver.execute_script("return setBindingHelp.textContent"))
        lines = driver.execute_script("return setBindingLines.textContent").split("\n")
        self.assertEqual(len(lines), 2, lines)
        press, release = lines
        self.assertRegex(press, r"^bindsym --no-repeat Ctrl\+Alt\+d exec \S*murmeloctl dictate start$")
        self.assertRegex(release, r"^bindsym --release Ctrl\+Alt\+d exec \S*murmeloctl dictate stop$")
        # The setup's shortcut step shows the same lines.
        driver.execute_script("document.getElementById('rerunSetup').click();")
        wait_until(lambda: driver.execute_script(
            "return document.getElementById('onboarding').offsetParent !== null"), 30,
            "the setup")
        driver.execute_script("goStep(2);")
        step = """return [obBinding.offsetParent !== null, obShortcut.offsetParent !== null,
                          obBinding.querySelector('pre').textContent]"""
        wait_until(lambda: driver.execute_script(step) == [True, False, "\n".join(lines)], 30,
                   "the bindings in the setup: %r" % driver.execute_script(step))
        # sway itself takes them as they are.
        try:
            for line in lines:
                done = on_sway("swaymsg", "--", line)
                self.assertEqual(done.returncode, 0, line + ": " + done.stdout + done.stderr)
        finally:
            for flag in ("--no-repeat", "--release"):
                on_sway("swaymsg", "--", "unbindsym %s Ctrl+Alt+d" % flag)


    def test_the_indicator_is_on_top_and_lets_clicks_through(self):
        program = self.start_wayland_murmelo()
        pointer = self.pointer()
        target = self.target(behaviour="clicks")  # the whole screen, under the indicator
        x, y, width, height = INDICATOR
        target.clicked_at(pointer, 100, 100)  # the pointer works, away from the indicator
        idle = screenshot(*INDICATOR)

        done = subprocess.run([MURMELOCTL, "dictate", "start"], capture_output=True, text=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.wait_status(program, "listening/", 0, 60)
        # Drawn over the full-screen window: most of its place looks different.
        wait_until(lambda: share_changed(idle, screenshot(*INDICATOR)) > 0.3, 30,
                   "the indicator over the window")
        target.clicked_at(pointer, x + width // 2, y + height // 2)
        self.assertGreater(share_changed(idle, screenshot(*INDICATOR)), 0.3,
                           "the indicator went away before the click")
        subprocess.run([MURMELOCTL, "dictate", "cancel"], capture_output=True, timeout=60)

    def test_a_click_at_the_icon_in_swaybar_shows_the_window(self):
        # swaybar on a bus of its own is the tray's watcher and host there, and the program
        # shows its icon on that bus.
        pointer = self.pointer()
        bus = PrivateBus(self.home)
        self.addCleanup(bus.stop)
        bar = subprocess.Popen(["swaybar", "-b", TRAY_BAR],
                               env=sway_env(DBUS_SESSION_BUS_ADDRESS=bus.address),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        self.addCleanup(bar.wait, 20)
        self.addCleanup(bar.terminate)
        wait_until(lambda: bus.has("org.kde.StatusNotifierWatcher"), 30, "swaybar's tray")

        program = self.start(args=("--hidden",), extra_env=dict(
            WAYLAND_ENV, DBUS_SESSION_BUS_ADDRESS=bus.address))
        wait_until(bus.items, 60, "the program's icon in the tray")
        self.assertEqual(windows_of(program.process.pid), [])
        # The icon is at the bar's right end (top of the screen).
        icon, pixels = wait_until(lambda: tray_icon(640, 0, 640, 40), 30,
                                  "the icon drawn on the bar")
        # Found by name or given as pixels: a program run from where it was built has no icon of
        # its own in the theme.
        self.assertLess(placeholder_red(pixels), 0.3, "swaybar found no icon for the item")
        pointer.click(*icon)
        windows = wait_until(lambda: windows_of(program.process.pid), 30,
                             "the main window after a click at %s" % (icon,))
        self.assertEqual([w["name"] for w in windows], ["Murmelo"])


def on_sway_background(*argv):
    env = dict(os.environ, WAYLAND_DISPLAY=WAYLAND_DISPLAY, SWAYSOCK=SWAYSOCK)
    env.pop("DISPLAY", None)
    return subprocess.Popen(list(argv), env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    import unittest
    unittest.main(argv=[sys.argv[0], "-v"])
