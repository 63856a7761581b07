"""Dictating on a Wayland desktop, as a user of sway does: the real program as a native Wayland
client of the test desktop's headless sway, the dictation shortcut a sway key binding that runs
`murmeloctl dictate start` and `stop`, keys from a virtual keyboard (wtype), and the text pasted into
a native Wayland GTK window, with the user's clipboard put back.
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


def on_sway(*argv, **options):
    env = dict(os.environ, WAYLAND_DISPLAY=WAYLAND_DISPLAY, SWAYSOCK=SWAYSOCK)
    env.pop("DISPLAY", None)
    return subprocess.run(list(argv), env=env, capture_output=True, text=True, timeout=60,
                          **options)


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


def focused_app_id():
    import json
    tree = json.loads(on_sway("swaymsg", "-t", "get_tree", "-r").stdout)

    def walk(node):
        yield node
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            yield from walk(child)
    return next((node.get("app_id") for node in walk(tree) if node.get("focused")), None)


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

    def close(self):
        self.process.terminate()
        self.process.wait(20)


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


def on_sway_background(*argv):
    env = dict(os.environ, WAYLAND_DISPLAY=WAYLAND_DISPLAY, SWAYSOCK=SWAYSOCK)
    env.pop("DISPLAY", None)
    return subprocess.Popen(list(argv), env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    import unittest
    unittest.main(argv=[sys.argv[0], "-v"])
