#!/usr/bin/python3
"""How quickly the History page follows typing in the real program over a 100,000-row history:
the time from each keystroke in the search field to the redrawn list on screen (the next frame
after the list changed), and how long the page's thread was busy with each redraw (the page draws
the rows in view of the up to 300 it receives).
The main figures are also printed as `BENCH name=value unit` lines for scripts/bench-all.sh.
Runs inside the test desktop, from the repository, on the programs in build/:

    scripts/test-env.sh /usr/bin/python3 scripts/bench-history-search.py [ROWS]"""

import os
import random
import sqlite3
import statistics
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
os.environ.setdefault("MURMELO_PATH", os.path.join(BUILD, "src/app/linux/murmelo"))
os.environ.setdefault("MURMELOCTL_PATH", os.path.join(BUILD, "tools/murmeloctl/murmeloctl"))
os.environ.setdefault("MURMELO_LOCAL_SERVICE_PATH",
                      os.path.join(BUILD, "tools/local-service/murmelo-local-service"))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))

import harness  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
import history_fixture  # noqa: E402

WORDS = ("the meeting budget invoice contract morning tomorrow reply project design review train "
         "ticket friday client offer launch release notes translation installer shortcut weekend "
         "grandma bike schedule report draft numbers quarter hiring plan").split()

# In the page: every keystroke's time, and the frame after each change of the list.
PROBE = """
window.searchTimes = [];
window.busyTimes = [];
// The longest time the page's thread did not get to a 4 ms timer: how long the window froze.
window.maxStall = 0;
let lastTick = performance.now();
setInterval(() => {
  const tick = performance.now();
  maxStall = Math.max(maxStall, tick - lastTick);
  lastTick = tick;
}, 4);
const field = document.getElementById("historySearch");
const list = document.getElementById("historyList");
let typed = null;
field.addEventListener("input", () => { typed = performance.now(); }, true);
new MutationObserver(() => {
  if (typed === null) return;
  const start = typed;
  typed = null;
  const changed = performance.now();
  requestAnimationFrame(() => requestAnimationFrame(() => {
    searchTimes.push(performance.now() - start);
  }));
  // The redraw itself ran synchronously just before this callback.
  busyTimes.push(changed - start);
}).observe(list, { childList: true });
"""


def fill(data_dir, rows):
    rng = random.Random(7)
    now = history_fixture.now_ms()
    with sqlite3.connect(os.path.join(data_dir, "history.sqlite")) as db:
        db.executemany(
            "INSERT INTO history(created, kind, text, raw, app, category, seconds) "
            "VALUES (?, 'dictation', ?, ?, 'Firefox', 'work', 4)",
            ((now - i * 60000, text, text) for i, text in
             ((i, " ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 30))))
              for i in range(rows))))


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    scratch = tempfile.mkdtemp(prefix="murmelo-bench-")
    service = harness.LocalService(scratch)
    program = None
    try:
        home = os.path.join(scratch, "home")
        data_dir = os.path.join(home, "data", harness.APP_ID)
        history_fixture.prepare_folder(data_dir)
        fill(data_dir, rows)
        history_fixture.sign_in(service)
        program = harness.Program(home, service)
        driver = program.attach()
        program.page("index.html")
        harness.wait_until(lambda: driver.execute_script(
            "return !document.getElementById('app').hidden"), 60, "the application shell")
        driver.execute_script("showPage('history');")
        harness.wait_until(lambda: driver.execute_script(
            "return document.querySelectorAll('#historyList .entry').length") > 0, 60, "the rows")
        driver.execute_script(PROBE)
        field = driver.find_element("css selector", "#historySearch")

        # One key at a time, each waited for: the latency of a single keystroke.
        def press(key):
            done = driver.execute_script("return searchTimes.length")
            field.send_keys(key)
            harness.wait_until(lambda: driver.execute_script("return searchTimes.length") > done,
                               30, "the redraw")
        driver.execute_script("maxStall = 0;")
        for query in ("meeting", "budget", "tomorrow"):
            for key in query:
                press(key)
            for _ in query:
                press(Keys.BACKSPACE)
        single = driver.execute_script("return searchTimes")
        busy = driver.execute_script("return busyTimes")
        stall = driver.execute_script("return maxStall")

        # A burst of typing: the window keeps up while answers are still coming.
        driver.execute_script("maxStall = 0;")
        field.send_keys("invoice contract")
        harness.wait_until(lambda: driver.execute_script(
            "return document.getElementById('historySearch').value") == "invoice contract", 30, "typing")
        time.sleep(2)  # let the last answers arrive
        burst_stall = driver.execute_script("return maxStall")

        def summary(values):
            values = sorted(values)
            return "median %.1f ms, 90th percentile %.1f ms, max %.1f ms (%d redraws)" % (
                statistics.median(values), values[int(0.9 * (len(values) - 1))], values[-1],
                len(values))
        print("history rows:", rows)
        print("keystroke to redrawn list on screen:", summary(single))
        print("keystroke to list replaced (query + rows built):", summary(busy))
        print("longest time the page's thread was busy while typing: %.1f ms, in a burst of "
              "typing: %.1f ms" % (stall, burst_stall))
        # For scripts/bench-all.sh, which gathers every benchmark's figures.
        print("BENCH history_search_keystroke_to_list_median=%.1f ms" % statistics.median(single))
        print("BENCH history_search_page_busy_max=%.1f ms" % max(stall, burst_stall), flush=True)
    finally:
        if program is not None:
            program.stop()
        history_fixture.sign_out(service)
        service.stop()


if __name__ == "__main__":
    main()
