#!/usr/bin/python3
"""Screenshots of the main window's content pages, for looking at them: every page in the light and
dark theme, at 980 and 760 pixels wide, in English and in right-to-left Arabic, over a prepared
history. Runs inside the test desktop, from the repository:

    scripts/test-env.sh /usr/bin/python3 scripts/page-screenshots.py [OUTDIR]

OUTDIR defaults to build/screenshots/pages; the programs are taken from build/."""

import os
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
os.environ.setdefault("MURMELO_PATH", os.path.join(BUILD, "src/app/murmelo"))
os.environ.setdefault("MURMELOCTL_PATH", os.path.join(BUILD, "tools/murmeloctl/murmeloctl"))
os.environ.setdefault("MURMELO_LOCAL_SERVICE_PATH",
                      os.path.join(BUILD, "tools/local-service/murmelo-local-service"))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))

import harness  # noqa: E402
import history_fixture  # noqa: E402
from sample_history import sample_history  # noqa: E402

PAGES = ["home", "meeting", "insights", "dictionary", "snippets", "style", "transforms",
         "scratchpad", "history"]
WIDTHS = [980, 760]
HEIGHT = 760


def settle(driver):
    """Waits for pending commands and two animation frames, so the picture is the finished page."""
    time.sleep(0.4)
    driver.execute_async_script(
        "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));")


# A screenshot waits for the next repaint, which an idle page never makes: a speck in a corner,
# invisible in the picture, keeps changing while the picture is taken.
REPAINT_ON = """
  const speck = document.createElement("div");
  speck.id = "screenshotSpeck";
  speck.style.cssText = "position:fixed;inset-block-end:0;inset-inline-end:0;width:1px;height:1px;" +
    "pointer-events:none;opacity:0.01;background:#000";
  document.body.append(speck);
  let odd = false;
  window.screenshotRepaint = setInterval(() => {
    odd = !odd;
    speck.style.opacity = odd ? "0.02" : "0.01";
  }, 30);"""
REPAINT_OFF = """clearInterval(window.screenshotRepaint);
  document.getElementById("screenshotSpeck").remove();"""


def screenshot(driver, path):
    driver.execute_script(REPAINT_ON)
    try:
        driver.save_screenshot(path)
    finally:
        driver.execute_script(REPAINT_OFF)


def main():
    out_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                              os.path.join(BUILD, "screenshots", "pages"))
    os.makedirs(out_dir, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="murmelo-shots-")
    service = harness.LocalService(scratch)
    program = None
    try:
        home = os.path.join(scratch, "home")
        data_dir = os.path.join(home, "data", harness.APP_ID)
        history_fixture.prepare_folder(data_dir)
        ids = sample_history(data_dir)
        history_fixture.sign_in(service)
        program = harness.Program(home, service)
        driver = program.attach()
        program.page("index.html")
        harness.wait_until(lambda: driver.execute_script(
            "return !document.getElementById('app').hidden"), 60, "the application shell")
        # A meeting open in the Notetaker, its summary on show.
        driver.execute_script("selectedMeeting = %d;" % ids["summarized_meeting"])
        for lang in ("en", "ar"):
            for theme in ("light", "dark"):
                driver.execute_script(
                    "state.settings.theme = arguments[1]; applyTheme(); applyTexts(arguments[0]);",
                    lang, theme)
                for width in WIDTHS:
                    driver.set_window_rect(width=width, height=HEIGHT)
                    harness.wait_until(lambda: driver.execute_script("return innerWidth") == width,
                                       30, "the window width")
                    for page in PAGES:
                        driver.execute_script("showPage(arguments[0]);", page)
                        settle(driver)
                        name = "%s-%s-%s-%d" % (page, lang, theme, width)
                        screenshot(driver, os.path.join(out_dir, name + ".png"))
                        # The rest of a long page.
                        if driver.execute_script(
                                "const c = document.querySelector('.content');"
                                "c.scrollTop = c.scrollHeight; return c.scrollTop > 0;"):
                            settle(driver)
                            screenshot(driver, os.path.join(out_dir, name + "-end.png"))
                            driver.execute_script("document.querySelector('.content').scrollTop = 0;")
        print("screenshots in", out_dir)
    finally:
        if program is not None:
            program.stop()
        history_fixture.sign_out(service)
        service.stop()
        harness.Driver.stop()


if __name__ == "__main__":
    main()
