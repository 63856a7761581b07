"""The desktop program's windows, its start in the tray, one copy per session, and a start-up
that cannot open its data."""

import os
import shutil
import subprocess
import time
import unittest

from harness import DesktopTest, MURMELO, wait_until
from x11 import Screen

SCREEN_WIDTH, SCREEN_HEIGHT = 1280, 800  # the test desktop's display


class Windows(DesktopTest):
    def setUp(self):
        super().setUp()
        self.x = Screen()

    def tearDown(self):
        super().tearDown()
        self.x.close()

    def wait_window(self, program, title):
        return wait_until(lambda: self.x.window_of(program.process.pid, title), 60,
                          "the window " + title)

    def test_fresh_start_shows_main_window_and_click_through_pill(self):
        program = self.start(automation=False)
        pill = self.wait_window(program, "Murmelo indicator")
        main = self.wait_window(program, "Murmelo")
        wait_until(lambda: self.x.viewable(main) and self.x.viewable(pill), 60, "both windows")

        # The data folder and the history exist, the settings file is only written on a change.
        self.assertTrue(os.path.isfile(os.path.join(program.data_dir, "history.sqlite")))
        self.assertFalse(os.path.exists(os.path.join(program.data_dir, "settings.json")))

        self.assertEqual(self.x.geometry(main)[2:], (980, 680))
        hints = main.get_wm_normal_hints()
        self.assertEqual((hints.min_width, hints.min_height), (760, 520))

        # Bottom centre of the whole monitor, 70 pixels above its bottom edge.
        x = (SCREEN_WIDTH - 150) // 2
        y = SCREEN_HEIGHT - 44 - 70
        wait_until(lambda: self.x.geometry(pill) == (x, y, 150, 44), 30,
                   "the indicator at its place")
        states = self.x.states(pill)
        self.assertIn("_NET_WM_STATE_ABOVE", states)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", states)
        self.assertIn("_NET_WM_STATE_SKIP_PAGER", states)
        self.assertFalse(self.x.takes_input_focus(pill))
        # Set when the window is mapped, so it may trail the map by a moment.
        wait_until(lambda: self.x.input_shape(pill) == [], 30, "an empty input shape on the indicator")
        self.assertEqual(self.x.depth(pill), 32)  # a visual with alpha
        self.assertNotEqual(self.x.active_window(), pill.id)

    def test_indicator_corners_show_the_desktop_with_and_without_a_compositor(self):
        desktop = (0x3a, 0x8f, 0xd0)  # neither black nor anything the capsule draws
        self.x.set_background(desktop)
        try:
            self.check_indicator_corners(desktop)
        finally:
            self.x.set_background((0, 0, 0))

    def check_indicator_corners(self, desktop):
        program = self.start(["--hidden"])
        program.attach()
        page = program.page("pill.html")
        pill = self.wait_window(program, "Murmelo indicator")
        wait_until(lambda: self.x.viewable(pill), 60, "the indicator")
        left, top, _, _ = self.x.geometry(pill)

        def deliver(state):
            page.execute_script("window.__murmeloDeliver('status', arguments[0]);",
                                {"state": state, "message": ""})

        def shows(points, colour):
            return all(self.x.pixel(left + x, top + y) == colour for x, y in points)

        def dark(x, y):
            return max(self.x.pixel(left + x, top + y)) < 0x60

        # (status, the capsule's box in the window) for the rest and the active sizes. The window's
        # corners show the desktop, and where the window is cut the box's corners too (else the
        # capsule's shadow may fall there); at rest, so does a point inside the active capsule:
        # no trail of its larger frames stays. The capsule's fill shows above its middle.
        rest, active = (52, 17, 46, 10), (9, 5, 132, 34)
        sizes = [("idle", rest), ("listening", active), ("idle", rest)]

        def check(what, cut=True):
            for state, (x, y, width, height) in sizes:
                deliver(state)
                points = [(0, 0), (149, 0), (0, 43), (149, 43)]
                if cut:
                    points += [(x, y), (x + width - 1, y), (x, y + height - 1),
                               (x + width - 1, y + height - 1)]
                if state == "idle":
                    points.append((20, 22))
                fill = (x + width // 2, y + 3)
                try:
                    wait_until(lambda: shows(points, desktop) and dark(*fill), 30,
                               "the desktop around the %s capsule %s" % (state, what))
                except AssertionError as error:
                    seen = [self.x.pixel(left + px, top + py) for px, py in points + [fill]]
                    raise AssertionError("%s; the points and the fill show %s" % (error, seen))

        self.assertFalse(self.x.composited())
        check("without a compositor")
        # Cut and unblended, the capsule at rest looks the same after a larger one as before it:
        # not a pixel of the larger frames stays at its rounded ends.
        x, y, width, height = rest
        capsule = (left + x - 2, top + y - 2, width + 4, height + 4)

        # Within one level: the page's whole redraws alternate between two blacks one level apart.
        def differs(first, second):
            return max(abs(a - b) for a, b in zip(first, second)) > 1

        def settled():
            # The bars' fade and the page's whole redraw follow a change by a moment: the capsule
            # is at rest once it looks the same half a second later.
            before = self.x.area(*capsule)
            time.sleep(0.5)
            after = self.x.area(*capsule)
            return None if differs(before, after) else after

        at_rest = wait_until(settled, 30, "the capsule to settle")
        for state in ("listening", "idle"):
            deliver(state)
        wait_until(lambda: not differs(self.x.area(*capsule), at_rest), 30, "the same capsule at rest")
        self.assertNotEqual(self.x.bounding_shape(pill)[0].width, 150)  # cut to the capsule

        compositor = shutil.which("xcompmgr")
        if compositor is None:
            self.skipTest("xcompmgr is not installed (scripts/deps.sh)")
        manager = subprocess.Popen([compositor], stderr=subprocess.DEVNULL)
        try:
            wait_until(self.x.composited, 30, "the compositor")
            # The whole window again, its transparency blended by the compositor.
            wait_until(lambda: [(r.x, r.y, r.width, r.height)
                                for r in self.x.bounding_shape(pill)] == [(0, 0, 150, 44)], 30,
                       "the indicator without a cut")
            check("with a compositor", cut=False)
        finally:
            manager.terminate()
            manager.wait(30)
        # Cut again once the compositor has gone.
        wait_until(lambda: not self.x.composited(), 30, "the compositor to leave")
        check("after the compositor left")

    def test_hidden_start_shows_only_the_indicator(self):
        program = self.start(["--hidden"], automation=False)
        pill = self.wait_window(program, "Murmelo indicator")
        wait_until(lambda: self.x.viewable(pill), 60, "the indicator")
        main = self.x.window_of(program.process.pid, "Murmelo")
        self.assertTrue(main is None or not self.x.viewable(main))

    def test_no_thread_watches_the_system_memory_at_rest(self):
        # The engine's watch reads /proc/meminfo every few seconds in a thread of its own, for as
        # long as the program runs: the one thing that woke the program at rest.
        program = self.start(["--hidden"], automation=False)
        pill = self.wait_window(program, "Murmelo indicator")
        wait_until(lambda: self.x.viewable(pill), 60, "the indicator")

        def thread_names(pid):
            names = []
            for task in os.listdir("/proc/%d/task" % pid):
                try:
                    with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                        names.append(f.read().strip())
                except OSError:  # a thread that ended meanwhile
                    pass
            return names

        self.assertFalse([name for name in thread_names(program.process.pid)
                          if "PressureMonitor" in name])

    def test_second_launch_brings_back_the_first_copy_and_ends(self):
        first = self.start(["--hidden"], automation=False)
        self.wait_window(first, "Murmelo indicator")

        def launch_again(*args):
            run = subprocess.run([MURMELO, *args], env=first.env, capture_output=True,
                                 text=True, timeout=120)
            self.assertEqual(run.returncode, 0, run.stderr)

        def shown_and_focused():
            main = self.x.window_of(first.process.pid, "Murmelo")
            return (main is not None and self.x.viewable(main)
                    and "_NET_WM_STATE_HIDDEN" not in self.x.states(main)
                    and self.x.active_window() == main.id and main)

        # Hidden since start: whatever the second copy is given, the first one shows itself.
        launch_again("--hidden")
        main = wait_until(shown_and_focused, 60, "the main window shown and focused")

        # Minimised: restored and focused again.
        self.x.minimize(main)
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in self.x.states(main), 30, "minimised")
        launch_again()
        wait_until(shown_and_focused, 60, "the main window restored and focused")
        self.assertIsNone(first.process.poll())

    def test_read_only_data_folder_fails_start_up(self):
        data_dir = os.path.join(self.home, "data", "app.murmelo.Murmelo")
        os.makedirs(data_dir)
        os.chmod(data_dir, 0o555)
        # root ignores permissions; the immutable flag stops it too.
        immutable = os.geteuid() == 0 and subprocess.run(["chattr", "+i", data_dir]).returncode == 0
        try:
            probe = os.path.join(data_dir, "probe")
            try:
                open(probe, "w").close()
                os.remove(probe)
                self.skipTest("this file system lets us write into a read-only folder")
            except OSError:
                pass
            program = self.start(automation=False)
            code = program.wait_exit(120)
            self.assertNotEqual(code, 0)
            self.assertIn("error while running Murmelo", program.error_output())
        finally:
            if immutable:
                subprocess.run(["chattr", "-i", data_dir])
            os.chmod(data_dir, 0o755)


if __name__ == "__main__":
    unittest.main()
