#!/usr/bin/env python3
"""Measures Murmelo's own share of a dictation's delay in the private headless desktop, against
the local service with its pocketsphinx recognizer, over N dictations (default 20):

  - key release -> end of audio sent: from the XTest release of CapsLock to the moment the
    program sent the end of the audio to the recognition endpoint;
  - final transcript -> text seen: from the moment the program received the service's last answer
    to the moment the target window's text changed (the fixed 25 ms wait before the paste
    keystroke included).

The program reports its moments on standard error (MURMELO_REPORT_MOMENTS); the service's own time
(recognizing, answering) is left out, and the rewrite is off, so no text request runs between the
two. The steps in between are printed as well, to show where the time goes: after the text is
processed, the paste reads the user's clipboard (to put it back later), puts the text there, waits
the fixed 25 ms and sends the keystroke; the history row and the kept recording are written at the
same time, so "history written" may come before or after the paste. Goal: under 60 ms for the two
together. Run it as
  scripts/test-env.sh /usr/bin/python3 scripts/bench-dictation.py [N]
after `scripts/build.sh murmelo murmeloctl murmelo-local-service`.
"""

import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
BUILD = os.path.join(ROOT, "build")
os.environ.setdefault("MURMELO_PATH", os.path.join(BUILD, "src", "app", "murmelo"))
os.environ.setdefault("MURMELOCTL_PATH", os.path.join(BUILD, "tools", "murmeloctl", "murmeloctl"))
os.environ.setdefault("MURMELO_LOCAL_SERVICE_PATH",
                      os.path.join(BUILD, "tools", "local-service", "murmelo-local-service"))

import test_dictation  # noqa: E402  (after the paths above)
from harness import wait_until  # noqa: E402
from Xlib import X, XK, display  # noqa: E402
from Xlib.ext import xtest  # noqa: E402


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


class Bench(test_dictation.Dictation):
    runs = 20

    def test_bench(self):
        program = self.start_murmelo(polish=False, extra_env={"MURMELO_REPORT_MOMENTS": "1"})
        target = self.target()
        x = display.Display()
        caps = x.keysym_to_keycode(XK.string_to_keysym("Caps_Lock"))
        released_to_sent, final_to_seen = [], []
        for run in range(self.runs):
            since = len(self.statuses(program))
            before = {step: len(moments(program, step)) for step in STEPS}
            seen_before = len(times(target))
            xtest.fake_input(x, X.KeyPress, caps)
            x.sync()
            self.wait_status(program, "listening/", since, 60)
            self.speak()
            released = time.time() * 1000
            xtest.fake_input(x, X.KeyRelease, caps)
            x.sync()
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
        x.close()
        total = [a + b for a, b in zip(released_to_sent, final_to_seen)]
        for name, values in (("key release -> end of audio sent", released_to_sent),
                             ("final transcript -> text seen", final_to_seen),
                             ("our own time in total", total)):
            print("%-34s median %6.1f ms, worst %6.1f ms"
                  % (name, statistics.median(values), max(values)), flush=True)


if __name__ == "__main__":
    import unittest
    if len(sys.argv) > 1:
        Bench.runs = int(sys.argv[1])
    suite = unittest.TestSuite([Bench("test_bench")])
    sys.exit(0 if unittest.TextTestRunner(verbosity=1).run(suite).wasSuccessful() else 1)
