"""Closing the main window: into the tray with a notice the first time, or out of the program."""

import os
import subprocess
import time
import unittest

from harness import MURMELO, DesktopTest, write_settings, wait_until
from x11 import Screen


class NotificationMonitor:
    """Every Notify call on the session bus, as dbus-monitor prints it."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "notifications.log")
        self.out = open(self.path, "w")
        self.process = subprocess.Popen(
            ["dbus-monitor", "--session",
             "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
            stdout=self.out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        # The monitor sees its own name appear once it listens.
        wait_until(lambda: os.path.getsize(self.path) > 0, 30, "dbus-monitor")

    def calls(self):
        """The (title, body) of each Notify call so far."""
        with open(self.path) as f:
            text = f.read()
        calls = []
        for block in text.split("method call")[1:]:
            if "member=Notify" not in block:
                continue
            strings = [line.strip()[len('string "'):-1] for line in block.splitlines()
                       if line.strip().startswith('string "')]
            # app name, icon, title, body
            calls.append((strings[2], strings[3]))
        return calls

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.out.close()


class CloseToTray(DesktopTest):
    def setUp(self):
        super().setUp()
        self.x = Screen()
        self.monitor = NotificationMonitor(self.home)

    def tearDown(self):
        self.monitor.stop()
        super().tearDown()
        self.x.close()

    def start_with(self, **settings):
        data_dir = os.path.join(self.home, "data", "app.murmelo.Murmelo")
        os.makedirs(data_dir)
        write_settings(data_dir, **settings)
        program = self.start(automation=False)
        main = wait_until(lambda: self.x.window_of(program.process.pid, "Murmelo"), 60,
                          "the main window")
        wait_until(lambda: self.x.viewable(main), 60, "the main window shown")
        return program, main

    def close_and_wait_hidden(self, program, main):
        self.x.close_window(main)
        wait_until(lambda: not self.x.viewable(main), 30, "the main window hidden")
        self.assertIsNone(program.process.poll())

    def test_first_close_explains_in_german_and_the_second_is_silent(self):
        program, main = self.start_with(ui_language="de")
        self.close_and_wait_hidden(program, main)
        calls = wait_until(self.monitor.calls, 30, "the notice")
        self.assertEqual(len(calls), 1)
        title, body = calls[0]
        self.assertIn("Murmelo", title)
        self.assertNotEqual(title, "Murmelo is still running")
        self.assertIn("läuft", title + body)

        # A second launch brings the window back.
        subprocess.run([MURMELO], env=program.env, check=True, timeout=120)
        wait_until(lambda: self.x.viewable(main), 30, "the main window shown again")
        self.close_and_wait_hidden(program, main)
        time.sleep(1)  # a second notice would have been sent at once
        self.assertEqual(len(self.monitor.calls()), 1)
        with open(os.path.join(program.data_dir, "settings.json")) as f:
            self.assertIn('"tray_hint_shown": true', f.read())

    def test_unlisted_language_gets_the_english_notice(self):
        program, main = self.start_with(ui_language="pt")
        self.close_and_wait_hidden(program, main)
        calls = wait_until(self.monitor.calls, 30, "the notice")
        self.assertEqual(calls[0][0], "Murmelo is still running")

    def test_without_close_to_tray_the_close_ends_the_program(self):
        program, main = self.start_with(close_to_tray=False)
        self.x.close_window(main)
        self.assertEqual(program.wait_exit(60), 0)
        self.assertEqual(self.monitor.calls(), [])


if __name__ == "__main__":
    unittest.main()
