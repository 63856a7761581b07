"""The main window's screens and the recording indicator in the real program, against the local
service: the first run from the language pick to Home, Settings, a sign-out from the backend, the
indicator's look for each status, and right-to-left Arabic."""

import json
import os

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from harness import (DesktopTest, complete_sign_in, read_lines, stub_browser, wait_until,
                     write_settings)
from history_fixture import add_rows, now_ms

SCREENS = ("langPick", "signin", "terms", "onboarding", "app")


class Pages(DesktopTest):
    def start_page(self, **settings):
        """The program with `settings` over the defaults (none: a first run), attached to its
        main page, with a browser stand-in for the sign-in."""
        if settings:
            data_dir = os.path.join(self.home, "data", "app.murmelo.Murmelo")
            os.makedirs(data_dir, exist_ok=True)
            write_settings(data_dir, **settings)
        env, self.opened = stub_browser(self.home)
        program = self.start(extra_env=env)
        program.attach()
        program.page("index.html")
        self.driver = program.driver
        # The keyring outlives each program: start signed out whatever an earlier test left.
        if program.invoke("get_state")["value"]["signedIn"]:
            self.assertTrue(program.invoke("logout")["ok"])
            self.js("load();")
        return program

    def js(self, source, *args):
        return self.driver.execute_script(source, *args)

    def screen(self):
        return self.js("return arguments[0].filter((id) => !document.getElementById(id).hidden);",
                       list(SCREENS))

    def wait_screen(self, name):
        wait_until(lambda: self.screen() == [name], 60, "the screen " + name)

    def click(self, selector):
        self.js("document.querySelector(arguments[0]).click();", selector)

    def text(self, selector):
        return self.js("return document.querySelector(arguments[0]).textContent;", selector)

    def visible(self, selector):
        return self.js("const n = document.querySelector(arguments[0]);"
                       "return !!n && n.offsetParent !== null"
                       "    && getComputedStyle(n).visibility !== 'hidden';", selector)

    def set_value(self, selector, value):
        self.js("""const n = document.querySelector(arguments[0]); n.value = arguments[1];
                   n.dispatchEvent(new Event(n.tagName === 'SELECT' ? 'change' : 'input'));""",
                selector, value)

    def caps(self, selector):
        return self.js("return [...document.querySelectorAll(arguments[0] + ' kbd')]"
                       ".map((k) => k.textContent);", selector)

    def record(self, selector, modifiers, key, check_held=None):
        """Records a combination in a shortcut field as the user would: a click, the modifiers
        held, the key pressed, all let go. `check_held` runs while only the modifiers are down."""
        field = self.driver.find_element(By.CSS_SELECTOR, selector)
        self.js("arguments[0].scrollIntoView({block: 'center'});", field)
        field.click()
        self.assertTrue(self.js("return document.querySelector(arguments[0])"
                                ".classList.contains('recording')", selector))
        held = ActionChains(self.driver)
        for modifier in modifiers:
            held.key_down(modifier)
        held.perform()
        if check_held:
            check_held()
        done = ActionChains(self.driver).key_down(key).key_up(key)
        for modifier in reversed(modifiers):
            done.key_up(modifier)
        done.perform()

    def saved_settings(self, program):
        try:
            with open(os.path.join(program.data_dir, "settings.json")) as f:
                return json.load(f)
        except (FileNotFoundError, json.JSONDecodeError):
            return {}

    def sign_in(self, program):
        self.wait_screen("signin")
        self.click("#signinBtn")
        self.assertTrue(self.js("return document.getElementById('signinBtn').disabled"))
        complete_sign_in(self.service, self.opened)

    def test_first_run_from_the_language_pick_to_home(self):
        program = self.start_page()
        self.wait_screen("langPick")
        self.assertEqual(self.text("#langPick h1"), self.js("return t('pickLanguage')"))
        names = self.js("return [...document.querySelectorAll('#langButtons button')]"
                        ".map((b) => b.dataset.code);")
        self.assertEqual(names, ["en", "bg", "ru", "fr", "de", "es", "it", "tr", "el", "ar", "hi",
                                 "ja", "sv", "no"])
        self.click("#langButtons button[data-code=bg]")
        self.wait_screen("signin")
        self.assertEqual(self.js("return document.documentElement.lang"), "bg")
        self.assertEqual(self.text("#signinBtn"), self.js("return MURM_T.bg.signin"))

        self.sign_in(program)
        self.wait_screen("terms")
        self.assertEqual(self.text("#termsText"), self.js("return MURM_TERMS.bg"))
        self.assertTrue(self.js("return document.getElementById('termsNext').disabled"))
        self.click("#termsAccept")
        self.assertFalse(self.js("return document.getElementById('termsNext').disabled"))
        self.click("#termsNext")

        self.wait_screen("onboarding")
        self.assertEqual(self.saved_settings(program)["terms_accepted"],
                         self.js("return MURM_TERMS.version"))
        self.assertFalse(self.visible("#obBack"))
        wait_until(lambda: "VirtualMic" in self.js(
            "return [...document.getElementById('obMic').options].map((o) => o.value);"), 30,
            "the microphones")
        # The level meter says what it shows and how much.
        self.assertEqual(self.text("#obMeterLabel"), self.js("return MURM_T.bg.micLevel"))
        self.assertRegex(self.text("#obMeterValue"), r"^\d+\s?%$")

        self.click("#obNextBtn")  # to the shortcut
        self.assertTrue(self.visible("#obBack"))
        self.record("#obShortcut", [Keys.CONTROL, Keys.ALT], Keys.F8)
        wait_until(lambda: self.caps("#obShortcut") == ["Ctrl", "Alt", "F8"], 30, "the new caps")
        self.click("#obHold")
        self.click("#obNextBtn")  # to the languages
        self.click("#obChips [data-code=de]")
        self.click("#obChips [data-code=bg]")  # a default one, now off
        before = self.saved_settings(program)
        self.click("#obNextBtn")  # to "try it": the setup is saved on the way in

        saved = wait_until(lambda: (lambda s: s if s.get("shortcut") == "CommandOrControl+Alt+F8"
                                    else None)(self.saved_settings(program)), 30, "the setup saved")
        self.assertEqual((saved["hold_to_talk"], saved["languages"], saved["onboarded"]),
                         (not before["hold_to_talk"], ["en", "de"], False))
        self.assertEqual(self.js("return [...document.querySelectorAll('#obKeys kbd')]"
                                 ".map((k) => k.textContent);"), ["Ctrl", "Alt", "F8"])
        self.assertEqual(self.text("#obNextBtn"), self.js("return MURM_T.bg.obDone"))
        self.assertTrue(self.js("return document.activeElement.id === 'obTry'"))
        self.assertFalse(self.visible("#obGreat"))
        self.set_value("#obTry", "  hi ")
        self.assertFalse(self.visible("#obGreat"))
        self.set_value("#obTry", "hi!")
        self.assertTrue(self.visible("#obGreat"))

        self.click("#obNextBtn")
        self.wait_screen("app")
        self.assertTrue(self.saved_settings(program)["onboarded"])
        self.assertTrue(self.visible("#page-home"))
        self.assertEqual(self.js("return [...document.querySelectorAll('#keysDictate kbd')]"
                                 ".map((k) => k.textContent);"), ["Ctrl", "Alt", "F8"])
        self.assertEqual(self.text("#versionLine"), "Murmelo 0.5.4")

        # Help opens the service's help page in the interface's language; the theme button
        # switches at once and keeps the choice.
        self.click("#helpBtn")
        help_page = wait_until(lambda: read_lines(self.opened)[1:], 30, "the help page")[0]
        self.assertRegex(help_page, r"^https://127\.0\.0\.1:\d+/murmelo/help\?lang=bg$")
        self.click("#themeBtn")
        self.assertEqual(self.js("return document.documentElement.dataset.theme"), "dark")
        wait_until(lambda: self.saved_settings(program).get("theme") == "dark", 30, "the theme")
        # A later reload asks for neither the terms nor the setup again.
        self.driver.execute_async_script("load().then(arguments[0]);")
        self.assertEqual(self.screen(), ["app"])
        self.assertEqual(self.js("return document.documentElement.dataset.theme"), "dark")

    def test_settings_save_filters_languages_and_reports_a_taken_shortcut(self):
        program = self.start_page(ui_language="en", terms_accepted="1.0", onboarded=True,
                                  translate_to="", languages=["bg", "en"])
        self.sign_in(program)
        self.wait_screen("app")
        # An empty target shows as English in both selects.
        self.assertEqual(self.js("return [homeTranslate.value, setTranslate.value]"), ["en", "en"])

        self.click(".nav-item[data-page=settings]")
        self.assertTrue(self.visible("#page-settings"))
        self.assertEqual(self.js("return setLanguages.value"), "bg, en")
        self.set_value("#setLanguages", "DE, en;fr, x, kab")
        self.click("#saveBtn")
        wait_until(lambda: self.text("#saveStatus") == " Saved.", 30, "the save")
        saved = self.saved_settings(program)
        self.assertEqual((saved["languages"], saved["translate_to"]), (["de", "kab"], "en"))
        self.assertEqual(self.js("return setLanguages.value"), "de, kab")

        # A shortcut another program holds is said at once by the field, which keeps its value;
        # Save refuses it too, and nothing is written.
        from Xlib import X, XK, display, error
        other = display.Display()
        keycode = other.keysym_to_keycode(XK.string_to_keysym("F7"))
        other.screen().root.grab_key(keycode, X.ControlMask | X.Mod1Mask, True, X.GrabModeAsync,
                                     X.GrabModeAsync)
        other.sync()
        try:
            self.record("#setShortcut", [Keys.CONTROL, Keys.ALT], Keys.F7)
            wait_until(lambda: "another program" in self.text("#setShortcutNote"), 30,
                       "the field's warning")
            self.assertTrue(self.visible("#setShortcutNote"))
            self.assertTrue(self.text("#setShortcutNote").startswith("These keys cannot be used"))
            self.assertEqual(self.js("return setShortcut.dataset.value"), saved["shortcut"])
            self.assertEqual(self.caps("#setShortcut"), ["Caps Lock"])
            self.js("setRecorderValue(setShortcut, 'CommandOrControl+Alt+F7');")
            self.click("#saveBtn")
            wait_until(lambda: "another program" in self.text("#saveStatus"), 30, "the refusal")
            self.assertTrue(self.js("return saveStatus.classList.contains('error')"))
            self.assertEqual(self.saved_settings(program), saved)
            # The question leaves the program's own grabs alone, which count as free for it:
            # Caps Lock stays the program's, so another client is still refused it.
            self.assertEqual(saved["shortcut"], "CapsLock")
            self.assertTrue(program.invoke("check_shortcut", {"shortcut": "CapsLock"})["ok"])
            refused = error.CatchError(error.BadAccess)
            caps_lock = other.keysym_to_keycode(XK.string_to_keysym("Caps_Lock"))
            other.screen().root.grab_key(caps_lock, 0, True, X.GrabModeAsync, X.GrabModeAsync,
                                         onerror=refused)
            other.sync()
            self.assertIsNotNone(refused.get_error(), "the program no longer holds Caps Lock")
        finally:
            other.close()
        wait_until(lambda: program.invoke("check_shortcut",
                                          {"shortcut": "CommandOrControl+Alt+F7"})["ok"], 30,
                   "the combination free once the other program is gone")
        self.js("setRecorderValue(setShortcut, arguments[0]);", saved["shortcut"])

        # Arabic turns the page right to left; another language turns it back.
        for code, direction in (("ar", "rtl"), ("en", "ltr")):
            self.set_value("#setUiLang", code)
            self.click("#saveBtn")
            wait_until(lambda: self.js("return document.documentElement.dir") == direction, 30,
                       "the direction " + direction)
            self.assertEqual(self.js("return document.documentElement.lang"), code)
            self.assertEqual(self.text(".nav-item[data-page=home] .label"),
                             self.js("return MURM_T[arguments[0]].tabHome", code))
            self.assertTrue(self.visible("#page-settings"))

    def test_settings_groups_and_shortcut_fields_record_keys(self):
        program = self.start_page(ui_language="en", terms_accepted="1.0", onboarded=True)
        self.sign_in(program)
        self.wait_screen("app")
        self.click(".nav-item[data-page=settings]")
        self.assertEqual(self.js("return [...document.querySelectorAll('#page-settings .set-group')]"
                                 ".map((h) => h.textContent);"),
                         ["General", "Dictation", "Shortcuts", "Privacy and recordings", "Account"])
        # At rest the fields show the saved combinations as key caps.
        self.assertEqual([self.caps(f) for f in ("#setShortcut", "#setTransform", "#setPasteLast")],
                         [["Caps Lock"], ["Ctrl", "Alt", "Space"], ["Ctrl", "Alt", "V"]])

        # Recording: the caps follow the keys held; the combination is kept on release.
        def held_caps():
            self.assertEqual(self.caps("#setPasteLast"), ["Ctrl", "Shift"])
        self.record("#setPasteLast", [Keys.CONTROL, Keys.SHIFT], Keys.F6, held_caps)
        wait_until(lambda: self.js("return setPasteLast.dataset.value")
                   == "CommandOrControl+Shift+F6", 30, "the recorded value")
        self.assertEqual(self.caps("#setPasteLast"), ["Ctrl", "Shift", "F6"])
        self.assertFalse(self.js("return setPasteLast.classList.contains('recording')"))
        # Another of the program's shortcuts: said at once, the field keeps its value.
        self.record("#setShortcut", [Keys.CONTROL, Keys.ALT], Keys.SPACE)
        wait_until(lambda: self.text("#setShortcutNote") == "Already taken: Rewrite shortcut.", 30,
                   "the clash")
        self.assertEqual(self.js("return setShortcut.dataset.value"), "CapsLock")
        # While a field records, the program lets go of its grabs, so that its own shortcuts
        # reach the field; Escape leaves the value and takes them back.
        from Xlib import X, XK, display, error
        other = display.Display()
        caps_lock = other.keysym_to_keycode(XK.string_to_keysym("Caps_Lock"))

        def others_can_grab_caps_lock():
            # A command answered after the page's own: the program has done what it asked.
            program.invoke("check_shortcut", {"shortcut": "F1"})
            refused = error.CatchError(error.BadAccess)
            other.screen().root.grab_key(caps_lock, 0, True, X.GrabModeAsync, X.GrabModeAsync,
                                         onerror=refused)
            other.sync()
            if refused.get_error() is None:
                other.screen().root.ungrab_key(caps_lock, 0)
                other.sync()
                return True
            return False
        try:
            self.assertFalse(others_can_grab_caps_lock())
            self.click("#setTransform")
            self.assertTrue(others_can_grab_caps_lock())
            ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
            self.assertEqual(self.caps("#setTransform"), ["Ctrl", "Alt", "Space"])
            self.assertFalse(others_can_grab_caps_lock())
        finally:
            other.close()
        # Backspace empties a field that may be empty.
        self.click("#setTranslateShortcut")
        ActionChains(self.driver).send_keys(Keys.BACKSPACE).perform()
        wait_until(lambda: self.js("return setTranslateShortcut.dataset.value") == "", 30,
                   "the emptied field")
        self.assertEqual(self.text("#setTranslateShortcut"), "None")
        # The dictation shortcut is never empty.
        self.click("#setShortcut")
        ActionChains(self.driver).send_keys(Keys.BACKSPACE).send_keys(Keys.ESCAPE).perform()
        self.assertEqual(self.caps("#setShortcut"), ["Caps Lock"])

        self.click("#saveBtn")
        wait_until(lambda: self.text("#saveStatus") == " Saved.", 30, "the save")
        saved = self.saved_settings(program)
        self.assertEqual([saved[k] for k in ("shortcut", "transform_shortcut", "translate_shortcut",
                                             "paste_last_shortcut")],
                         ["CapsLock", "CommandOrControl+Alt+Space", "",
                          "CommandOrControl+Shift+F6"])

    def test_home_leads_with_the_status_and_its_tip_stays_closed(self):
        program = self.start_page(ui_language="en", terms_accepted="1.0", onboarded=True,
                                  translate_to="en")
        self.sign_in(program)
        self.wait_screen("app")
        self.assertTrue(self.visible("#banner"))
        # The status and the live text open the page, above the tip, at both widths.
        for width in (980, 760):
            self.driver.set_window_size(width, 680)
            tops = self.js("return ['liveCard', 'banner'].map((id) =>"
                           "  document.getElementById(id).getBoundingClientRect().top);")
            self.assertLess(tops[0], min(tops[1], 160), width)
        # The counters: one row right under the status, at the narrow, wide and large widths.
        for width, height in ((760, 680), (980, 680), (1240, 760)):
            self.driver.set_window_size(width, height)
            live, row, counters = self.js(
                "const box = (n) => ['left', 'right', 'top', 'bottom'].map("
                "  (side) => Math.round(n.getBoundingClientRect()[side]));"
                "const row = document.querySelector('.counters');"
                "return [box(liveCard), box(row), [...row.querySelectorAll('.counter')].map(box)];")
            # As wide as the status card, 16 px under it, the three counters side by side.
            self.assertEqual((row[0], row[1], row[2] - live[3]), (live[0], live[1], 16), width)
            self.assertEqual(len(counters), 3, width)
            self.assertEqual(len({(top, bottom) for _, _, top, bottom in counters}), 1,
                             (width, counters))
            self.assertEqual(len({left for left, _, _, _ in counters}), 3, (width, counters))
        # The way to the whole history shows under the dictations only, and opens History.
        wait_until(lambda: self.js("return !!document.querySelector("
                                   "  '#recentList .list-state[data-state=\"empty\"]');"), 30,
                   "the empty dictations")
        self.assertFalse(self.visible("#seeAllHistory"))
        add_rows(program.data_dir, [dict(created=now_ms() - 1000, text="Send the draft today")])
        self.js("window.__murmeloDeliver('history-changed', null);")
        wait_until(lambda: self.visible("#seeAllHistory"), 30, "the link to the history")
        self.assertEqual(self.text("#seeAllHistory"), "See all in History")
        self.driver.find_element(By.ID, "seeAllHistory").click()
        wait_until(lambda: self.visible("#page-history"), 30, "the history page")
        self.assertFalse(self.visible("#page-home"))
        self.js("showPage('home');")
        # The target the backend translates into is the one the select shows.
        self.js("window.__murmeloDeliver('status', {state: 'listening', message: 'translate:de'});")
        self.assertEqual(self.js("return [homeTranslate.value, $('statusText').textContent];"),
                         ["de", self.js("return MURM_T.en.listening") + " → Deutsch"])
        # A closed tip stays closed after a reload.
        self.click("#bannerClose")
        self.assertFalse(self.visible("#banner"))
        wait_until(lambda: self.saved_settings(program).get("home_tip_dismissed") is True, 30,
                   "the closed tip saved")
        self.driver.execute_async_script("load().then(arguments[0]);")
        self.assertFalse(self.visible("#banner"))

    def test_each_load_picks_the_screen_from_the_settings(self):
        program = self.start_page(ui_language="en", terms_accepted="1.0", onboarded=True)
        self.sign_in(program)
        self.wait_screen("app")
        settings = program.invoke("get_state")["value"]["settings"]
        table = [
            # (changes, screen): every row is loaded twice, a reload changes nothing
            (dict(ui_language=""), "langPick"),  # even when signed in
            (dict(ui_language="auto"), "app"),
            (dict(terms_accepted="0.9"), "terms"),
            (dict(terms_accepted="0.9", onboarded=False), "terms"),
            (dict(onboarded=False), "onboarding"),
            (dict(), "app"),
        ]
        for changes, screen in table:
            with self.subTest(changes=changes):
                answer = program.invoke("save_settings", {"settings": dict(settings, **changes)})
                self.assertTrue(answer["ok"], answer)
                for _ in range(2):
                    self.driver.execute_async_script("load().then(arguments[0]);")
                    self.assertEqual(self.screen(), [screen])
        program.invoke("mic_test_stop")

    def test_a_signed_out_status_reloads_to_the_sign_in(self):
        program = self.start_page(ui_language="en", terms_accepted="1.0", onboarded=True)
        self.sign_in(program)
        self.wait_screen("app")
        # Signed out behind the page's back: the page shows the application until the backend's
        # status arrives through the bridge's delivery, as the account check sends it.
        self.assertTrue(program.invoke("logout")["ok"])
        self.assertEqual(self.screen(), ["app"])
        self.js("window.__murmeloDeliver('status', {state: 'signed_out',"
                "                                    message: 'This device is signed out.'});")
        self.wait_screen("signin")
        self.assertFalse(self.js("return document.getElementById('signinBtn').disabled"))

    def test_indicator_classes_for_each_status(self):
        program = self.start_page()
        pill = program.page("pill.html")

        def deliver(event, payload):
            pill.execute_script("window.__murmeloDeliver(arguments[0], arguments[1]);", event,
                                payload)

        def look():
            return pill.execute_script(
                """const p = document.getElementById('pill');
                   return [p.className, document.getElementById('target').textContent,
                           [...p.querySelectorAll('.bar')].map((b) => b.style.height)];""")

        rest = ("pill", "", [""] * 13)
        self.assertEqual(tuple(look()), rest)

        # (status, level sent afterwards, classes, label, bars moved)
        table = [
            (("listening", "translate:de"), 1.0, "pill on listening tr", "→ DE", True),
            (("transcribing", ""), 1.0, "pill on transcribing tr", "→ DE", False),
            (("done", ""), None, "pill", "→ DE", False),
            (("listening", ""), 0.5, "pill on listening", "", True),
            (("error", "x"), None, "pill", "", False),
            (("listening", ""), 0.5, "pill on listening", "", True),
            (("idle", ""), None, "pill", "", False),
            (("listening", ""), 0.5, "pill on listening", "", True),
            (("offline", "saved"), None, "pill", "", False),
            (("offline", "meeting"), 1.0, "pill on offline meeting", "", False),
            (("listening", ""), 0.5, "pill on listening", "", True),
            (("signed_out", "Sign in to start dictating."), None, "pill", "", False),
            (("translate_set", "fr"), 1.0, "pill", "", False),
        ]
        for (state, message), level, classes, label, moved in table:
            with self.subTest(state=state, message=message):
                deliver("status", {"state": state, "message": message})
                if level is not None:
                    deliver("level", level)
                name, text, bars = look()
                self.assertEqual((name, text), (classes, label))
                if moved:
                    heights = [int(b[:-2]) for b in bars]
                    self.assertEqual(len(heights), 13)
                    self.assertTrue(all(3 <= h <= 3 + round(22 * 1.3) for h in heights), heights)
                    self.assertGreater(heights[6], heights[0])  # centre-weighted
                else:
                    self.assertEqual(bars, [""] * 13)
        # Each active state has its own sign, colour and motion; at rest nothing moves, so an
        # idle indicator costs nothing to draw.
        def signs():
            return pill.execute_script(
                """const p = document.getElementById('pill');
                   const shown = (selector) => getComputedStyle(p.querySelector(selector)).display !== 'none';
                   const bars = [...p.querySelectorAll('.bar')].filter((b) => getComputedStyle(b).display !== 'none');
                   const middle = getComputedStyle(p.querySelectorAll('.bar')[6]);
                   return {rec: shown('.rec') && getComputedStyle(p.querySelector('.rec')).animationName,
                           meeting: shown('.meeting-sign'), offline: shown('.offline-sign'),
                           clock: shown('.clock') && document.getElementById('clock').textContent,
                           bars: bars.length, colour: middle.backgroundColor,
                           motion: middle.animationName, border: getComputedStyle(p).borderTopColor,
                           running: document.getAnimations().length};""")

        white, lavender = "rgb(255, 255, 255)", "rgb(199, 184, 255)"
        # (status, what shows: rec dot animation, meeting sign, offline sign, clock, bars shown,
        #  bar colour, bar motion)
        looks = [
            (("listening", ""), ("pill-rec", False, False, False, 13, white, "none")),
            (("transcribing", ""), (False, False, False, False, 13, lavender, "pill-wave")),
            (("listening", "meeting"), ("pill-rec", True, False, "0:00", 7, white, "none")),
            (("offline", "meeting"), ("pill-rec", True, True, "0:00", 0, white, "none")),
            (("idle", ""), (False, False, False, False, 13, white, "none")),
        ]
        borders = set()
        for (state, message), expected in looks:
            with self.subTest(look=state, message=message):
                deliver("status", {"state": state, "message": message})
                seen = signs()
                self.assertEqual((seen["rec"], seen["meeting"], seen["offline"], seen["clock"],
                                  seen["bars"], seen["colour"], seen["motion"]), expected)
                borders.add(seen["border"])
        self.assertEqual(len(borders), 3)  # the offline and transcribing outlines are tinted
        wait_until(lambda: signs()["running"] == 0, 30, "no animation at rest")

        # The meeting's clock counts from its start, on through the loss of the service.
        deliver("status", {"state": "listening", "message": "meeting"})
        pill.execute_script("return new Promise((done) => setTimeout(done, 2200));")
        deliver("status", {"state": "offline", "message": "meeting"})
        self.assertRegex(signs()["clock"], r"^0:0[2-9]$")  # a busy machine may add a second
        deliver("status", {"state": "done", "message": "meeting"})
        self.assertEqual(signs()["clock"], False)

        # Where a compositor blends the window, the page is transparent around the pill; where the
        # window is cut to the capsule, opaque, so no pixel of an earlier frame can stay.
        blended, cut = pill.execute_script(
            """const root = document.documentElement;
               const was = root.classList.contains('opaque');
               const read = () => [getComputedStyle(root).backgroundColor,
                                   getComputedStyle(document.body).backgroundColor];
               root.classList.remove('opaque');
               const blended = read();
               root.classList.add('opaque');
               const cut = read();
               root.classList.toggle('opaque', was);
               return [blended, cut];""")
        self.assertEqual(blended, ["rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)"])
        self.assertIn(cut[0], ("rgb(0, 0, 0)", "rgb(1, 1, 1)"))


if __name__ == "__main__":
    import unittest
    unittest.main()
