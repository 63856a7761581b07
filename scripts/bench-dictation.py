#!/usr/bin/env python3
"""Measures Murmelo's own share of a dictation's delay in the private headless desktop, against
the local service with its pocketsphinx recognizer, over N dictations (default 20):

  - key release -> end of audio sent: from the XTest release of CapsLock to the moment the
    program sent the end of the audio to the recognition endpoint;
  - final transcript -> text seen: from the moment the program received the service's last answer
    to the moment the target window's text changed.

The program reports its moments on standard error (MURMELO_REPORT_MOMENTS); the service's own time
(recognizing, answering) is left out, and the rewrite is off, so no text request runs between the
two. The steps in between are printed as well, to show where the time goes: after the text is
processed, the paste reads the user's clipboard (to put it back later), puts the text there (the
call returns once the clipboard is confirmed ours) and sends the keystroke; the history row and the kept recording are written at the
same time, so "history written" may come before or after the paste. Goal for the two together:
12 ms median, 20 ms at worst. The totals are also printed as `BENCH name=value unit` lines for
scripts/bench-all.sh. Run it as
  scripts/test-env.sh /usr/bin/python3 scripts/bench-dictation.py [--wayland] [N]
after `scripts/build.sh murmelo murmeloctl murmelo-local-service`.

With --wayland the same dictations run on the test desktop's headless sway, as a sway user's do:
F9 held with a virtual keyboard (wtype), the key bindings running `murmeloctl dictate start` and
`stop`, the text pasted into the target window as a native Wayland client. There "key release" is
the moment sway ran the release binding (the binding's shell marks it in a file before it starts
murmeloctl), so murmeloctl's start and its call to the program count as our own time.
"""

import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
BUILD = os.path.join(ROOT, "build")
os.environ.setdefault("MURMELO_PATH", os.path.join(BUILD, "src", "app", "linux", "murmelo"))
os.environ.setdefault("MURMELOCTL_PATH", os.path.join(BUILD, "tools", "murmeloctl", "murmeloctl"))
os.environ.setdefault("MURMELO_LOCAL_SERVICE_PATH",
                      os.path.join(BUILD, "tools", "local-service", "murmelo-local-service"))

import test_dictation  # noqa: E402  (after the paths above)
import test_wayland  # noqa: E402
from harness import MURMELOCTL, wait_until  # noqa: E402


STEPS = ("shortcut released", "end of audio sent", "final transcript received", "text processed",
         "user's clipboard read", "text on the clipboard", "paste keystroke sent", "history written")


def moments(program, what):
    prefix = "murmelo: %s at " % what
    return [int(line[len(prefix):].split()[0]) for line in program.error_output().splitlines()
            if line.startswith(prefix)]


def times(target):
    try:
        with open(target.out + ".times") as f:
            return [int(line) for line in f.read().split()]
    except FileNotFoundError:
        return []


class Measurement:
    """The runs of one desktop: `hold(program, since)` presses the shortcut, speaks and lets go,
    and returns the wall-clock milliseconds of the release."""

    runs = 20
    desktop_name = "x11"

    def measure(self, program, target):
        released_to_sent, final_to_seen = [], []
        for run in range(self.runs):
            since = len(self.statuses(program))
            before = {step: len(moments(program, step)) for step in STEPS}
            seen_before = len(times(target))
            released = self.hold(program, since)
            self.wait_status(program, "done/", since, 90)
            at = {step: wait_until(lambda: moments(program, step)[before[step]:], 30, step)[0]
                  for step in STEPS}
            ended, final = at["end of audio sent"], at["final transcript received"]
            seen = wait_until(lambda: [t for t in times(target)[seen_before:] if t >= final],
                              30, "the text in the target")[0]
            released_to_sent.append(ended - released)
            final_to_seen.append(seen - final)
            steps = ", ".join("%s +%d" % (step, at[step] - released) for step in STEPS)
            print("run %2d: release -> audio end %5.1f ms, transcript -> text %5.1f ms  (%s, "
                  "text seen +%d)" % (run + 1, released_to_sent[-1], final_to_seen[-1], steps,
                                      seen - released), flush=True)
        total = [a + b for a, b in zip(released_to_sent, final_to_seen)]
        for name, values in (("key release -> end of audio sent", released_to_sent),
                             ("final transcript -> text seen", final_to_seen),
                             ("our own time in total", total)):
            print("%-34s median %6.1f ms, worst %6.1f ms"
                  % (name, statistics.median(values), max(values)), flush=True)
        # For scripts/bench-all.sh, which gathers every benchmark's figures.
        desktop = self.desktop_name
        print("BENCH dictation_own_time_%s_median=%.1f ms" % (desktop, statistics.median(total)))
        print("BENCH dictation_own_time_%s_worst=%.1f ms" % (desktop, max(total)), flush=True)


class Bench(Measurement, test_dictation.Dictation):
    def test_bench(self):
        from Xlib import X, XK, display
        from Xlib.ext import xtest
        program = self.start_murmelo(polish=False, extra_env={"MURMELO_REPORT_MOMENTS": "1"})
        target = self.target()
        x = display.Display()
        caps = x.keysym_to_keycode(XK.string_to_keysym("Caps_Lock"))

        def hold(program, since):
            xtest.fake_input(x, X.KeyPress, caps)
            x.sync()
            self.wait_status(program, "listening/", since, 60)
            self.speak()
            released = time.time() * 1000
            xtest.fake_input(x, X.KeyRelease, caps)
            x.sync()
            return released

        self.hold = hold
        self.measure(program, target)
        x.close()


class WaylandBench(Measurement, test_wayland.WaylandDictation):
    desktop_name = "wayland"

    def setUp(self):
        super().setUp()
        # In sway's own folder, where the binding (run as sway's user) may write.
        folder = os.path.dirname(test_wayland.WAYLAND_DISPLAY)
        self.marker = os.path.join(folder, "bench-released")
        self.release_script = os.path.join(folder, "bench-release.sh")
        with open(self.release_script, "w") as f:
            f.write("#!/bin/sh\n: > '%s'\nexec '%s' dictate stop\n" % (self.marker, MURMELOCTL))
        os.chmod(self.release_script, 0o755)
        done = test_wayland.on_sway("swaymsg", "--", "bindsym --release %s exec %s"
                                    % (test_wayland.SHORTCUT, self.release_script))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def tearDown(self):
        super().tearDown()
        for path in (self.marker, self.release_script):
            if os.path.exists(path):
                os.remove(path)

    def hold(self, program, since):
        if os.path.exists(self.marker):
            os.remove(self.marker)
        # One virtual keyboard for press and release: sway matches a release binding to the
        # keyboard the key went down on. Held long enough for the speech.
        holding = test_wayland.on_sway_background("wtype", "-P", test_wayland.SHORTCUT, "-s",
                                                  "4000", "-p", test_wayland.SHORTCUT)
        try:
            self.wait_status(program, "listening/", since, 60)
            self.speak()
        finally:
            holding.wait(60)
        wait_until(lambda: os.path.exists(self.marker), 30, "the release binding")
        return os.stat(self.marker).st_mtime_ns / 1e6

    def test_bench(self):
        program = self.start_wayland_murmelo(polish=False)
        self.measure(program, self.target())


if __name__ == "__main__":
    import unittest
    args = sys.argv[1:]
    bench = WaylandBench if "--wayland" in args else Bench
    args = [a for a in args if a != "--wayland"]
    if args:
        Measurement.runs = int(args[0])
    suite = unittest.TestSuite([bench("test_bench")])
    sys.exit(0 if unittest.TextTestRunner(verbosity=1).run(suite).wasSuccessful() else 1)
