"""Every screen of the main window and the recording indicator, from the real program in the test
desktop, in light and dark and in several interface languages, and the indicator as the screen shows
it over light and dark desktops: PNG files in the folder given.

Run through scripts/screenshots.sh, which builds the program and sets up the test desktop.
"""

import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

from harness import (LocalService, Program, complete_sign_in, stub_browser,  # noqa: E402
                     wait_until)
from history_fixture import sign_out  # noqa: E402
from sample_history import sample_history  # noqa: E402

LANGUAGES = os.environ.get("MURMELO_SHOT_LANGUAGES", "en ar bg ja").split()
# Which groups of screens to take (all by default): a shorter run while working on one of them.
# "signed-out" (the first run), "signed-in" (Home, Settings), "settings" (Settings top to bottom and
# its shortcut fields' states), "empty" (every list without rows), "content" (the pages over the
# sample history, with their failed, loading and no-match states), "home-top" (the top of Home over
# the sample history in every interface language, whatever MURMELO_SHOT_LANGUAGES says),
# "indicator".
PARTS = os.environ.get("MURMELO_SHOT_PARTS",
                       "signed-out signed-in settings empty content home-top indicator").split()
THEMES = ("light", "dark")
WIDE, NARROW, LARGE = (980, 680), (760, 680), (1240, 760)

# WebKit's screenshot waits for the next paint, which an idle page never makes: a one-pixel dot
# that keeps changing gives it one.
REPAINT = """if (!window.__repaint) {
               const dot = document.createElement('div');
               dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';
               document.documentElement.append(dot);
               let k = 0;
               window.__repaint = setInterval(() => { dot.style.opacity = (k++ % 2) ? '0.01' : '0.02'; }, 30);
             }"""
FRAMES = """const done = arguments[arguments.length - 1];
            requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250)));"""


class Shooter:
    def __init__(self, program, out):
        self.program = program
        self.driver = program.driver
        self.out = out
        self.count = 0

    def settle(self):
        self.driver.execute_async_script(FRAMES)

    def shot(self, name):
        self.settle()
        self.driver.execute_script(REPAINT)
        path = os.path.join(self.out, name + ".png")
        self.driver.save_screenshot(path)
        self.count += 1

    def settings(self):
        return self.program.invoke("get_state")["value"]["settings"]

    def show(self, **changes):
        """Saves the settings with `changes` and lets the page load them, as it does after a
        change of its own."""
        settings = dict(self.settings(), **changes)
        answer = self.program.invoke("save_settings", {"settings": settings})
        if not answer["ok"]:
            raise AssertionError(answer)
        self.driver.execute_async_script("load().then(arguments[0]);")

    def script(self, source, *args):
        return self.driver.execute_script(source, *args)

    def deliver(self, event, payload):
        self.script("window.__murmeloDeliver(arguments[0], arguments[1]);", event, payload)


# Key events for a shortcut field, as the web view sends them: [type, code, key, held modifiers].
KEYS = """const [id, events] = arguments;
          const field = document.getElementById(id);
          for (const [type, code, key, held] of events) {
            field.dispatchEvent(new KeyboardEvent(type, {code, key, bubbles: true, cancelable: true,
              ctrlKey: held.includes('ctrl'), altKey: held.includes('alt'),
              shiftKey: held.includes('shift'), metaKey: held.includes('super')}));
          }"""
CTRL_ALT_HELD = [["keydown", "ControlLeft", "Control", ["ctrl"]],
                 ["keydown", "AltLeft", "Alt", ["ctrl", "alt"]]]


def combo_events(code, key):
    return CTRL_ALT_HELD + [["keydown", code, key, ["ctrl", "alt"]],
                            ["keyup", code, key, ["ctrl", "alt"]]]


def shoot_settings(s, lang, theme):
    """Settings from top to bottom, and a shortcut field at rest, recording, and refusing keys
    another shortcut of the program or another program holds."""
    tag = "%s-%s" % (lang, theme)
    s.show(ui_language=lang, theme=theme, terms_accepted=s.script("return MURM_TERMS.version"),
           onboarded=True)
    wait_until(lambda: s.script("return !document.getElementById('app').hidden"), 30, "the app")
    s.script("showPage('settings'); document.activeElement.blur();")
    part = 0
    while True:
        s.script("const c = document.querySelector('.content');"
                 "c.scrollTop = arguments[0] * (c.clientHeight - 96);", part)
        s.shot("settings-%d-%s" % (part, tag))
        part += 1
        if s.script("const c = document.querySelector('.content');"
                    "return c.scrollTop + c.clientHeight >= c.scrollHeight - 1;"):
            break

    s.script("document.getElementById('setGroupShortcuts').scrollIntoView();")
    s.shot("recorder-rest-" + tag)
    s.script("document.getElementById('setTransform').click();")
    s.script(KEYS, "setTransform", CTRL_ALT_HELD)
    s.shot("recorder-recording-" + tag)
    s.script(KEYS, "setTransform", [["keydown", "Escape", "Escape", []]])
    s.script("document.getElementById('setTransform').click();")
    s.script(KEYS, "setTransform", combo_events("KeyV", "v"))
    s.shot("recorder-clash-" + tag)

    from Xlib import X, XK, display
    other = display.Display()
    keycode = other.keysym_to_keycode(XK.string_to_keysym("F7"))
    other.screen().root.grab_key(keycode, X.ControlMask | X.Mod1Mask, True, X.GrabModeAsync,
                                 X.GrabModeAsync)
    other.sync()
    try:
        s.script("document.getElementById('setShortcut').click();")
        s.script(KEYS, "setShortcut", combo_events("F7", "F7"))
        wait_until(lambda: s.script("return !document.getElementById('setShortcutNote').hidden"
                                    " && setShortcutNote.classList.contains('error')"), 30,
                   "the refusal")
        s.shot("recorder-taken-" + tag)
    finally:
        other.close()
    s.driver.execute_async_script("load().then(arguments[0]);")


def shoot_signed_out(s, lang, theme):
    s.show(ui_language=lang, theme=theme)
    wait_until(lambda: s.script("return !document.getElementById('signin').hidden"), 30, "sign-in")
    s.shot("signin-%s-%s" % (lang, theme))


def shoot_signed_in(s, lang, theme):
    tag = "%s-%s" % (lang, theme)
    s.show(ui_language=lang, theme=theme, terms_accepted="", onboarded=False)
    wait_until(lambda: s.script("return !document.getElementById('terms').hidden"), 30, "terms")
    s.shot("terms-" + tag)
    s.script("document.getElementById('termsAccept').click();")
    s.shot("terms-accepted-" + tag)

    s.show(terms_accepted=s.script("return MURM_TERMS.version"))
    wait_until(lambda: s.script("return !document.getElementById('onboarding').hidden"), 30, "setup")
    for step in (1, 2, 3, 4):
        s.script("goStep(arguments[0]);", step)
        if step == 1:
            s.deliver("mic-level", 0.42)
        if step == 3:
            s.script("document.querySelector('#obChips .chip[data-code=de]').click();")
        if step == 2:
            s.shot("setup2-%s" % tag)
            s.script("document.getElementById('obShortcut').click();")
            s.script(KEYS, "obShortcut", CTRL_ALT_HELD[:1])
            s.shot("setup2-recording-%s" % tag)
            s.script(KEYS, "obShortcut", [["keyup", "ControlLeft", "Control", []],
                                          ["keydown", "Escape", "Escape", []]])
            continue
        if step == 4:
            s.script("const a = document.getElementById('obTry'); a.value = 'Hello from Murmelo.';"
                     "a.dispatchEvent(new Event('input'));")
        s.shot("setup%d-%s" % (step, tag))
    s.script("murmelo.invoke('mic_test_stop');")

    s.show(onboarded=True)
    wait_until(lambda: s.script("return !document.getElementById('app').hidden"), 30, "home")
    s.script("showPage('home'); document.getElementById('banner').hidden = false;"
             "document.querySelector('.content').scrollTop = 0;")
    s.deliver("status", {"state": "done", "message": ""})
    s.shot("home-" + tag)

    s.deliver("status", {"state": "listening", "message": "translate:de"})
    s.deliver("level", 0.8)
    s.deliver("transcript", "Let's meet on Thursday at ten and go through the offer together.")
    s.shot("home-listening-" + tag)
    s.deliver("status", {"state": "transcribing", "message": ""})

    s.driver.set_window_size(*LARGE)
    s.shot("home-large-" + tag)
    s.driver.set_window_size(*NARROW)
    s.script("document.querySelector('.content').scrollTop = 0;")
    s.shot("home-narrow-" + tag)
    s.script("showPage('settings'); document.querySelector('.content').scrollTop = 0;")
    s.shot("settings-narrow-" + tag)
    s.driver.set_window_size(*WIDE)

    s.script("showPage('settings'); document.querySelector('.content').scrollTop = 0;")
    s.shot("settings-" + tag)
    s.script("const c = document.querySelector('.content'); c.scrollTop = c.scrollHeight;"
             "document.getElementById('saveStatus').textContent = ' ' + t('saved');"
             "document.getElementById('saveStatus').className = 'save-status ok';")
    s.shot("settings-end-" + tag)
    s.script("document.getElementById('saveStatus').textContent = '';")

    s.script("showPage('history');")
    s.shot("history-" + tag)

    s.script("document.getElementById('app').classList.add('collapsed'); showPage('home');"
             "document.querySelector('.content').scrollTop = 0;")
    s.shot("home-collapsed-" + tag)
    s.script("document.getElementById('app').classList.remove('collapsed');")


def shoot_home_top(s, lang, theme):
    """The top of Home over the sample history, wide, narrow and large, and the foot of its
    recent dictations (the end of the page) at the narrow width, where the long languages have the
    least room."""
    tag = "%s-%s" % (lang, theme)
    s.show(ui_language=lang, theme=theme, home_tip_dismissed=False)
    wait_until(lambda: s.script("return !document.getElementById('app').hidden"), 30, "the app")
    s.script("showPage('home'); document.querySelector('.content').scrollTop = 0;")
    wait_until(lambda: s.script("return !document.getElementById('recentFoot').hidden"), 30,
               "the recent dictations")
    s.deliver("status", {"state": "done", "message": ""})
    s.shot("home-top-" + tag)
    s.driver.set_window_size(*NARROW)
    s.script("document.querySelector('.content').scrollTop = 0;")
    s.shot("home-top-narrow-" + tag)
    s.script("const c = document.querySelector('.content'); c.scrollTop = c.scrollHeight;")
    s.shot("home-recent-foot-narrow-" + tag)
    s.driver.set_window_size(*LARGE)
    s.script("document.querySelector('.content').scrollTop = 0;")
    s.shot("home-top-large-" + tag)
    s.driver.set_window_size(*WIDE)


CONTENT_PAGES = ("meeting", "insights", "dictionary", "snippets", "style", "transforms",
                 "scratchpad", "history")
LIST_PAGES = ("home", "meeting", "insights", "dictionary", "snippets", "transforms", "history")

# A list's block for a state its read gave, drawn in place as the list draws it.
STATE = """const [list, state, detail] = arguments;
           const retry = { label: "stateRetry", run: () => {} };
           document.getElementById(list).replaceChildren(
             stateBlock(state, { actions: { error: retry, offline: retry }, query: detail }));"""


def shoot_empty(s, lang, theme):
    """The lists of a fresh data folder, what a failed read and the service out of reach look
    like, and the keyboard's focus ring on Help at the foot of the sidebar."""
    tag = "%s-%s" % (lang, theme)
    s.show(ui_language=lang, theme=theme)
    for page in LIST_PAGES:
        s.script("showPage(arguments[0]); document.querySelector('.content').scrollTop = 0;", page)
        s.shot("%s-empty-%s" % (page, tag))
    s.script("showPage('dictionary');")
    s.script(STATE, "dictionaryList", "error", "")
    s.shot("dictionary-error-" + tag)
    s.script("showPage('history');")
    s.script(STATE, "historyList", "offline", "")
    s.shot("history-offline-" + tag)
    s.script(STATE, "historyList", "loading", "")
    s.shot("history-loading-" + tag)
    # The ring shows for the keyboard: focus the item before Help and move on with Tab.
    s.script("document.querySelector('.nav-item[data-page=settings]').focus();")
    s.driver.switch_to.active_element.send_keys(Keys.TAB)
    s.shot("help-focus-" + tag)
    s.script("document.activeElement.blur();")


def shoot_states(s, lang, theme):
    """Over the sample history: a search without a match, an empty filter, keyboard focus on a
    row's action and on a chip, and the Insights categories."""
    tag = "%s-%s" % (lang, theme)
    s.script("showPage('history'); document.querySelector('.content').scrollTop = 0;")
    wait_until(lambda: s.script("return document.querySelectorAll('#historyList .entry').length > 0"),
               30, "the history rows")
    search = s.driver.find_element(By.ID, "historySearch")
    search.send_keys("zebra")
    wait_until(lambda: s.script(
        "return !!document.querySelector('#historyList .list-state[data-state=\"no-match\"]')"), 30, "no match")
    s.shot("history-no-match-" + tag)
    search.send_keys(Keys.CONTROL, "a")
    search.send_keys(Keys.BACKSPACE)
    wait_until(lambda: s.script("return document.querySelectorAll('#historyList .entry').length > 0"),
               30, "the rows again")
    # Keyboard focus: into the first row's actions, then onto the Liked chip.
    s.script("document.getElementById('historySearch').focus();")
    for _ in range(4):
        s.driver.switch_to.active_element.send_keys(Keys.TAB)
    s.shot("history-focus-chip-" + tag)
    s.script("document.querySelector('#historyList .entry .act-copy').focus();")
    s.driver.switch_to.active_element.send_keys(Keys.TAB)
    s.shot("history-focus-row-" + tag)
    # On and off: the Liked chip on, and a switch off with the keyboard on it (not saved).
    s.script("document.activeElement.blur(); document.querySelector('#historyFilters .chip:nth-child(2)').click();")
    wait_until(lambda: s.script(
        "return document.querySelector('#historyFilters .chip:nth-child(2)').getAttribute('aria-pressed')"
        " === 'true' && document.querySelectorAll('#historyList .entry').length > 0"), 30, "liked rows")
    s.shot("history-liked-" + tag)
    s.script("document.querySelector('#historyFilters .chip:nth-child(1)').click(); showPage('settings');"
             "const sounds = document.getElementById('setSounds'); sounds.checked = false;"
             "document.getElementById('setKeepAudio').focus(); sounds.scrollIntoView({block: 'center'});")
    s.driver.switch_to.active_element.send_keys(Keys.TAB)
    s.shot("switches-focus-" + tag)
    s.script("document.activeElement.blur(); showPage('insights');")
    wait_until(lambda: s.script("return document.querySelectorAll('#insightsBody .usage-row').length > 0"),
               30, "the categories")
    s.script("document.querySelector('#insightsBody .usage').scrollIntoView({block: 'center'});")
    s.shot("insights-categories-" + tag)


def shoot_content(s, lang, theme, meeting):
    """The content pages over the sample history, at both widths, and the end of long pages."""
    tag = "%s-%s" % (lang, theme)
    s.script("selectedMeeting = arguments[0];", meeting)
    for size, suffix in ((WIDE, ""), (NARROW, "-narrow")):
        s.driver.set_window_size(*size)
        for page in CONTENT_PAGES:
            s.script("showPage(arguments[0]); document.querySelector('.content').scrollTop = 0;", page)
            s.shot("%s%s-%s" % (page, suffix, tag))
            if s.script("const c = document.querySelector('.content');"
                        "c.scrollTop = c.scrollHeight; return c.scrollTop > 0;"):
                s.shot("%s%s-end-%s" % (page, suffix, tag))
    s.driver.set_window_size(*WIDE)


INDICATOR_STEPS = [
    ("rest", {"state": "idle", "message": ""}, None),
    ("listening", {"state": "listening", "message": ""}, 0.7),
    ("listening-translate", {"state": "listening", "message": "translate:de"}, 0.5),
    ("transcribing", {"state": "transcribing", "message": ""}, None),
    ("meeting", {"state": "listening", "message": "meeting"}, 0.6),
    ("offline-meeting", {"state": "offline", "message": "meeting"}, None),
    # Back at rest after every larger state: nothing of them may stay around the small capsule.
    ("rest-again", {"state": "idle", "message": ""}, None),
]
# A meeting 12 minutes 34 seconds in, so its clock shows a realistic width.
MEETING_CLOCK = """if (!window.__realNow) {
                     window.__realNow = Date.now;
                     Date.now = () => window.__realNow() + 754000;
                   }"""
DESKTOPS = (("light", (0xf2, 0xf1, 0xee)), ("dark", (0x1e, 0x1f, 0x24)))


def shoot_indicator_states(s, shoot):
    for name, status, level in INDICATOR_STEPS:
        s.deliver("status", status)
        if name == "meeting":
            s.script(MEETING_CLOCK)
        if level is not None:
            s.deliver("level", level)
        s.script("return new Promise((r) => setTimeout(r, 1100));")
        shoot(name)
    s.script("if (window.__realNow) { Date.now = window.__realNow; delete window.__realNow; }")
    s.deliver("status", {"state": "idle", "message": ""})


def shoot_indicator(s):
    """The indicator's page alone, as the web engine draws it."""
    s.program.page("pill.html")
    shoot_indicator_states(s, lambda name: s.shot("indicator-" + name))
    s.program.page("index.html")


def shoot_indicator_on_desktops(s, out):
    """The indicator as the screen shows it, over a light and a dark desktop, without a
    compositor and with one (xcompmgr, when installed): grabs of the screen around its window,
    magnified four times."""
    from x11 import Screen
    screen = Screen()
    pill = wait_until(lambda: screen.window_of(s.program.process.pid, "Murmelo indicator"), 60,
                      "the indicator window")
    left, top, width, height = screen.geometry(pill)
    # Out of the way, so only the desktop lies behind the indicator.
    main = screen.window_of(s.program.process.pid, "Murmelo")
    if main is not None:
        screen.minimize(main)
    s.program.page("pill.html")

    def grab(path):
        margin = 12
        subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (
            width + 2 * margin, height + 2 * margin, left - margin, top - margin), "+repage",
            path], check=True)
        subprocess.run(["convert", path, "-scale", "400%", path], check=True)
        s.count += 1

    compositors = [("flat", None)]
    if shutil.which("xcompmgr"):
        compositors.append(("composited", "xcompmgr"))
    try:
        for label, command in compositors:
            manager = subprocess.Popen([command], stderr=subprocess.DEVNULL) if command else None
            try:
                wait_until(lambda: screen.composited() == (manager is not None), 30,
                           "the compositor to be " + label)
                for desktop, colour in DESKTOPS:
                    screen.set_background(colour)
                    shoot_indicator_states(s, lambda name: grab(os.path.join(
                        out, "indicator-%s-%s-%s.png" % (name, desktop, label))))
            finally:
                if manager:
                    manager.terminate()
                    manager.wait(30)
    finally:
        screen.set_background((0, 0, 0))
        screen.close()
    s.program.page("index.html")


def shoot_indicator_on_sway(service, home, env, out):
    """The indicator as a layer surface of the test desktop's sway (which always composites), over
    a light and a dark background: grim's grabs around it, magnified four times. The program runs
    natively on sway, as its only copy."""
    display, sock = (os.environ.get("MURMELO_TEST_WAYLAND_DISPLAY", ""),
                     os.environ.get("MURMELO_TEST_SWAYSOCK", ""))
    if not display or not shutil.which("grim"):
        return 0
    sway = dict(os.environ, WAYLAND_DISPLAY=display, SWAYSOCK=sock)
    sway.pop("DISPLAY", None)
    program = Program(home, service, extra_env=dict(
        env, WAYLAND_DISPLAY=display, GDK_BACKEND="wayland", DISPLAY="", SWAYSOCK=sock))
    count = 0
    try:
        program.attach()
        program.page("pill.html")
        s = Shooter(program, out)
        # Bottom centre of the 1280x800 output, 70 px above its bottom edge.
        left, top, width, height, margin = 565, 686, 150, 44, 12

        def grab(path):
            subprocess.run(["grim", "-g", "%d,%d %dx%d" % (
                left - margin, top - margin, width + 2 * margin, height + 2 * margin), path],
                env=sway, check=True)
            subprocess.run(["convert", path, "-scale", "400%", path], check=True)
            s.count += 1

        # Without a panel for its icon the program shows its window even so: off to the
        # scratchpad with it, so only the background lies behind the indicator.
        wait_until(lambda: subprocess.run(["swaymsg", '[title="^Murmelo$"] move scratchpad'],
                                          env=sway, capture_output=True).returncode == 0, 60,
                   "the main window on sway")
        for desktop, colour in DESKTOPS:
            subprocess.run(["swaymsg", "output * bg #%02x%02x%02x solid_color" % colour],
                           env=sway, check=True, capture_output=True)
            shoot_indicator_states(s, lambda name: grab(os.path.join(
                out, "indicator-%s-%s-sway.png" % (name, desktop))))
        count = s.count
    finally:
        program.stop()
    return count


def main(out):
    os.makedirs(out, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="murmelo-shots-")
    service = LocalService(scratch)
    home = tempfile.mkdtemp(dir=scratch)
    env, opened = stub_browser(home)
    program = Program(home, service, extra_env=env)
    try:
        program.attach()
        program.page("index.html")
        s = Shooter(program, out)
        s.driver.set_window_size(*WIDE)
        for theme in THEMES:
            s.show(ui_language="", theme=theme)
            wait_until(lambda: s.script("return !document.getElementById('langPick').hidden"), 30,
                       "the language pick")
            s.shot("language-" + theme)
        if "signed-out" in PARTS:
            for lang in LANGUAGES:
                for theme in THEMES:
                    shoot_signed_out(s, lang, theme)

        s.script("document.getElementById('signinBtn').click();")
        complete_sign_in(service, opened)
        wait_until(lambda: program.invoke("get_state")["value"]["signedIn"], 60, "the sign-in")
        if "empty" in PARTS:
            s.show(terms_accepted=s.script("return MURM_TERMS.version"), onboarded=True)
            for lang in LANGUAGES:
                for theme in THEMES:
                    shoot_empty(s, lang, theme)
        meeting = sample_history(program.data_dir)["summarized_meeting"]

        for lang in LANGUAGES:
            for theme in THEMES:
                if "signed-in" in PARTS:
                    shoot_signed_in(s, lang, theme)
                if "settings" in PARTS:
                    shoot_settings(s, lang, theme)
        if "home-top" in PARTS:
            s.show(terms_accepted=s.script("return MURM_TERMS.version"), onboarded=True)
            every = s.script("return MURM_LANGS.map((l) => l[0]).filter((c) => c !== 'auto');")
            for lang in every:
                for theme in THEMES if lang in ("en", "ar") else ("light",):
                    shoot_home_top(s, lang, theme)
        if "content" in PARTS:
            s.show(terms_accepted=s.script("return MURM_TERMS.version"), onboarded=True)
            for lang in LANGUAGES:
                for theme in THEMES:
                    s.show(ui_language=lang, theme=theme)
                    shoot_content(s, lang, theme, meeting)
                    shoot_states(s, lang, theme)
        count = 0
        if "indicator" in PARTS:
            shoot_indicator(s)
            shoot_indicator_on_desktops(s, out)
            program.stop()
            count = shoot_indicator_on_sway(service, home, env, out)
        print("%d screenshots in %s" % (s.count + count, out))
    finally:
        program.stop()
        # The keyring outlives the program: later runs start signed out.
        sign_out(service)
        service.stop()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "screenshots"))
