"""The content pages in the real program, over a history prepared in its data folder and the local
service: the list rows and their actions, History's search and filters, playback, retry, the
Notetaker with a summary from the service, Insights, Dictionary, Snippets, Style, Transforms and
the Scratchpad."""

import json
import os
import re
import subprocess
import unittest

from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from harness import APP_ID, DesktopTest, free_port, wait_until
from history_fixture import DAY_MS, add_rows, now_ms, prepare_folder, sign_in, sign_out, write_recording

# A row's small line with each icon as its name in brackets, and its action places: the icon of
# each action, "" for a place the row leaves empty.
ROWS = """
const [list] = arguments;
const shown = (node) => [...node.childNodes].map((part) =>
  part.dataset && part.dataset.icon ? "[" + part.dataset.icon + "]" : part.textContent).join("");
return [...document.querySelectorAll(list + " .entry")].map((row) => ({
  id: Number(row.dataset.id),
  text: row.querySelector(".entry-text").textContent,
  meta: row.querySelector(".entry-meta") ? shown(row.querySelector(".entry-meta")) : "",
  actions: [...row.querySelector(".entry-actions").children].map((place) =>
    place.matches(".act") ? place.querySelector("svg.icon").dataset.icon : ""),
}));"""


class ContentPages(DesktopTest):
    def setUp(self):
        super().setUp()
        self.data_dir = os.path.join(self.home, "data", APP_ID)
        prepare_folder(self.data_dir)
        sign_in(self.service)
        # Cleanups run after tearDown has stopped the programs.
        self.addCleanup(sign_out, self.service)

    # ---- helpers

    def open_program(self, extra_env=None):
        program = self.start(extra_env=extra_env)
        driver = program.attach()
        program.page("index.html")
        wait_until(lambda: driver.execute_script("return !document.getElementById('app').hidden"),
                   60, "the application shell")
        self.driver = driver
        return program

    def text(self, key):
        return self.driver.execute_script("return t(arguments[0])", key)

    def show(self, page):
        # A click that lands while the window is still being resized misses the moving item: click
        # again until the page is the one shown.
        item = '.nav-item[data-page="%s"]' % page
        shown = "return !document.querySelector('.page[data-page=\"%s\"]').hidden" % page
        for _ in range(3):
            self.driver.find_element(By.CSS_SELECTOR, item).click()
            try:
                wait_until(lambda: self.driver.execute_script(shown), 10, "the page " + page)
                return
            except AssertionError:
                continue
        raise AssertionError("the page %s never showed" % page)

    def css(self, selector):
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def attribute(self, selector, name):
        """Read in the page, since the element may be redrawn between a lookup and a read."""
        return self.driver.execute_script(
            "const e = document.querySelector(arguments[0]); return e && e.getAttribute(arguments[1]);",
            selector, name)

    def count(self, selector):
        return self.driver.execute_script("return document.querySelectorAll(arguments[0]).length",
                                          selector)

    def rows(self, list_selector="#historyList"):
        return self.driver.execute_script(ROWS, list_selector)

    def wait_rows(self, predicate, what, list_selector="#historyList"):
        return wait_until(lambda: predicate(self.rows(list_selector)) and self.rows(list_selector),
                          60, what)

    def act(self, entry_id, action, list_selector="#historyList"):
        # Rows out of sight are not rendered until scrolled to, as for a user.
        button = '%s .entry[data-id="%d"] .act-%s' % (list_selector, entry_id, action)
        self.driver.execute_async_script(
            """const done = arguments[1];
               document.querySelector(arguments[0]).scrollIntoView({block: "center"});
               requestAnimationFrame(() => requestAnimationFrame(done));""", button)
        self.css(button).click()

    def glyph(self, entry_id, action, list_selector="#historyList"):
        """The name of the icon an action shows."""
        return self.driver.execute_script(
            "const b = document.querySelector(arguments[0]);"
            "return b ? b.querySelector('svg.icon').dataset.icon : null;",
            '%s .entry[data-id="%d"] .act-%s' % (list_selector, entry_id, action))

    def alert(self):
        def present():
            try:
                return self.driver.switch_to.alert
            except NoAlertPresentException:
                return None
        return wait_until(present, 60, "an alert")

    def assert_no_alert(self):
        with self.assertRaises(NoAlertPresentException):
            self.driver.switch_to.alert.text

    def clipboard(self):
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                              text=True, timeout=30).stdout

    def settings_file(self):
        with open(os.path.join(self.data_dir, "settings.json")) as f:
            return json.load(f)

    # ---- tests

    def test_history_rows_search_filters_groups_and_clearing(self):
        now = now_ms()
        ids = add_rows(self.data_dir, [
            dict(created=now - 60000, text="Final words", raw="final words um", app="Firefox",
                 grp="Clients", audio=1),
            dict(created=now - 50000, text="Same words", raw="Same words", app="Terminal"),
            dict(created=now - 40000, failed=1, audio=1),
            dict(created=now - DAY_MS, text="Liked words", liked=1, app="Signal"),
            dict(created=now - 3 * DAY_MS, kind="meeting", text="Speaker 1: weekly sync"),
            dict(created=now - 3 * DAY_MS - 1000, kind="transform", text="Shorter", raw="shorten it"),
        ] + [dict(created=now - (10 + i) * DAY_MS, text="Team note %d" % i, grp="Team %d" % i)
             for i in range(1, 10)])
        final, same, failed, liked, meeting, transform = ids[:6]
        write_recording(self.data_dir, final, 1.0)
        write_recording(self.data_dir, failed, 1.0)
        self.open_program()
        self.show("history")
        rows = self.wait_rows(lambda r: len(r) == 15, "the whole history")

        # Day headings in the order received, and each row's text, line and actions.
        headings = self.driver.execute_script(
            "return [...document.querySelectorAll('#historyList .day')].map((h) => h.textContent)")
        self.assertEqual(headings[:2], [self.text("today"), self.text("yesterday")])
        self.assertEqual(len(headings), len(set(headings)))
        by_id = {row["id"]: row for row in rows}
        expected = {
            final: ("Final words", "Firefox · [folder]Clients",
                    ["play", "copy", "original", "heart", "folder", "trash"]),
            same: ("Same words", "Terminal", ["", "copy", "", "heart", "folder", "trash"]),
            failed: (self.text("failedSaved"), "", ["play", "retry", "", "heart", "folder", "trash"]),
            liked: ("Liked words", "Signal", ["", "copy", "", "heart-filled", "folder", "trash"]),
            meeting: ("Speaker 1: weekly sync", "[meeting]" + self.text("tabMeeting"),
                      ["", "copy", "", "heart", "folder", "trash"]),
            transform: ("Shorter", "[transforms]" + self.text("tabTransforms"),
                        ["", "copy", "", "heart", "folder", "trash"]),
        }
        for entry_id, (text, meta, actions) in expected.items():
            with self.subTest(entry=text):
                self.assertEqual((by_id[entry_id]["text"], by_id[entry_id]["meta"],
                                  by_id[entry_id]["actions"]), (text, meta, actions))
        # Each place is at the same spot on every row, whichever actions a row has.
        starts = self.driver.execute_script(
            """return [...document.querySelectorAll('#historyList .entry')].slice(0, 6).map((row) =>
                 [...row.querySelector('.entry-actions').children].map((p) => Math.round(p.getBoundingClientRect().left)))""")
        self.assertEqual(len({tuple(places) for places in starts}), 1, starts)
        # Every action is named for screen readers and tooltips, in the interface's words.
        labels = self.driver.execute_script(
            """return [...document.querySelectorAll('#historyList .act')].map((b) =>
                 [b.getAttribute('aria-label'), b.title])""")
        self.assertTrue(labels)
        for label, title in labels:
            self.assertTrue(label and label == title, (label, title))
        self.assertEqual(self.attribute('#historyList .entry[data-id="%d"] .act-like' % liked, "aria-label"),
                         self.text("like"))

        # Rows seen at one width and out of sight after the window narrowed do not keep it wider
        # than the window, also when the page is shown again.
        size = self.driver.get_window_size()
        self.driver.set_window_size(980, 680)
        for top in ("c.scrollHeight", "0"):
            self.driver.execute_async_script(
                """const done = arguments[0]; const c = document.querySelector('.content');
                   c.scrollTop = %s; requestAnimationFrame(() => requestAnimationFrame(done));""" % top)
        self.driver.set_window_size(760, 680)
        self.show("home")
        self.show("history")
        self.wait_rows(lambda r: len(r) == 15, "the whole history after narrowing")
        self.assertEqual(*self.driver.execute_script(
            "const c = document.querySelector('.content'); return [c.scrollWidth, c.clientWidth];"))
        self.driver.set_window_size(size["width"], size["height"])

        # The unprocessed text, and copying what the row shows.
        def shown(entry_id):
            return next(row["text"] for row in self.rows() if row["id"] == entry_id)
        self.act(final, "original")
        self.assertEqual(shown(final), "final words um")
        self.act(final, "copy")
        wait_until(lambda: self.glyph(final, "copy") == "check", 10, "the check mark")
        wait_until(lambda: self.clipboard() == "final words um", 30, "the copied raw text")
        wait_until(lambda: self.glyph(final, "copy") == "copy", 10, "the copy icon again")
        self.act(final, "original")
        self.assertEqual(shown(final), "Final words")

        # Search on every keystroke.
        search = self.css("#historySearch")
        search.send_keys("liked w")
        self.wait_rows(lambda r: [row["id"] for row in r] == [liked], "the search result")
        search.send_keys(Keys.CONTROL, "a")
        search.send_keys(Keys.BACKSPACE)
        self.wait_rows(lambda r: len(r) == 15, "the whole history again")

        # With the liked filter on, un-liking removes the row at once.
        self.css('#historyFilters .chip:nth-child(2)').click()
        self.wait_rows(lambda r: [row["id"] for row in r] == [liked], "liked rows only")
        self.act(liked, "like")
        wait_until(lambda: self.count("#historyList .entry") == 0 and self.css(
            '#historyList .list-state[data-state="filtered"] .state-text').text == self.text("stateLikedEmpty"),
            30, "no liked rows, and what to do")
        self.css('#historyFilters .chip:nth-child(1)').click()
        self.wait_rows(lambda r: len(r) == 15, "all rows")

        # The group picker: one at a time, eight chips, a field of at most 40 characters.
        self.act(same, "group")
        wait_until(lambda: self.count("#historyList .group-picker .group-chips .chip") == 8, 30,
                   "eight group chips")
        self.act(final, "group")
        wait_until(lambda: self.count('#historyList .entry[data-id="%d"] .group-picker' % final), 30,
                   "the second picker")
        self.assertEqual(self.count("#historyList .group-picker"), 1)
        self.assertEqual(self.count('#historyList .entry[data-id="%d"] .group-field' % final), 1)
        self.css("#historyList .group-field").send_keys(Keys.ESCAPE)
        wait_until(lambda: self.count("#historyList .group-picker") == 0, 10, "the picker closed")
        self.act(same, "group")
        field = self.css("#historyList .group-field")
        field.send_keys("g" * 45)
        self.assertEqual(len(field.get_attribute("value")), 40)
        field.send_keys(Keys.ENTER)
        self.wait_rows(lambda r: any(row["meta"] == "Terminal · [folder]" + "g" * 40 for row in r),
                       "the new group on the row")

        # A selected group that no longer exists is dropped from the filter.
        wait_until(lambda: self.count('#historyFilters .chip[data-group="Clients"]') == 1, 30,
                   "the group's chip")
        self.css('#historyFilters .chip[data-group="Clients"]').click()
        self.wait_rows(lambda r: [row["id"] for row in r] == [final], "the group's rows")
        self.act(final, "group")
        wait_until(lambda: self.count("#historyList .group-picker .btn.quiet") == 1, 30, "Ungroup")
        self.css("#historyList .group-picker .btn.quiet").click()
        self.wait_rows(lambda r: len(r) == 15, "the whole history without the vanished group")
        wait_until(lambda: self.count('#historyFilters .chip[data-group="Clients"]') == 0, 30,
                   "the vanished group's chip gone")
        self.assertEqual(self.attribute("#historyFilters .chip:nth-child(1)", "aria-pressed"), "true")

        # Deleting a row asks nothing.
        self.act(transform, "delete")
        self.wait_rows(lambda r: transform not in [row["id"] for row in r], "the row deleted")
        self.assert_no_alert()

        # Clearing everything asks first.
        question = self.text("confirmClear")
        self.css("#clearAllBtn").click()
        alert = self.alert()
        self.assertEqual(alert.text, question)
        alert.dismiss()
        self.assertEqual(len(self.rows()), 14)
        self.css("#clearAllBtn").click()
        self.alert().accept()
        wait_until(lambda: self.count("#historyList .entry") == 0
                   and self.count('#historyList .list-state[data-state="empty"]') == 1, 30, "an empty history")

        # An empty history's Insights: only empty cells, and the empty text instead of bars.
        self.show("insights")
        wait_until(lambda: self.count("#insightsBody .heat-map .heat-cell:not(.blank)") == 182, 30, "the heat map")
        self.assertEqual(self.count('#insightsBody .heat-map .heat-cell[data-level]:not([data-level="0"])'), 0)
        self.assertEqual(self.count("#insightsBody .usage-row"), 0)
        self.assertEqual(self.css("#insightsBody .usage .list-state .state-text").text,
                         self.text("stateInsightsEmpty"))

    def test_empty_lists_say_what_to_do_and_icon_buttons_are_named(self):
        """A fresh data folder: each list says what goes there, a search without a match says so,
        and every button that shows only an icon carries a name."""
        self.open_program()
        state = ('%s .list-state[data-state="%s"]')

        def line(list_selector, name):
            return wait_until(lambda: self.driver.execute_script(
                "const s = document.querySelector(arguments[0]);"
                "return s && s.querySelector('.state-text').textContent;", state % (list_selector, name)),
                60, "%s %s" % (list_selector, name))

        self.assertEqual(line("#recentList", "empty"), self.text("stateRecentEmpty"))
        for page, list_selector, key in (("history", "#historyList", "stateHistoryEmpty"),
                                         ("dictionary", "#dictionaryList", "stateDictionaryEmpty"),
                                         ("snippets", "#snippetsList", "stateSnippetsEmpty"),
                                         ("transforms", "#transformList", "stateTransformsEmpty"),
                                         ("meeting", "#meetingList", "stateMeetingsEmpty")):
            with self.subTest(page=page):
                self.show(page)
                self.assertEqual(line(list_selector, "empty"), self.text(key))

        # The empty Dictionary's action opens the add form (clicked in the page: showing the page
        # draws its list again).
        self.show("dictionary")
        line("#dictionaryList", "empty")
        self.driver.execute_script("document.querySelector(arguments[0]).click()",
                                   state % ("#dictionaryList", "empty") + " .state-action")
        wait_until(lambda: self.driver.execute_script(
            "return document.activeElement === document.querySelector('#dictionaryForm [name=phrase]')"),
            30, "the focused phrase field")

        # A search without a match names the search and clears it.
        add_rows(self.data_dir, [dict(created=now_ms() - 1000, text="Quarterly numbers")])
        self.show("history")
        self.wait_rows(lambda r: len(r) == 1, "the row")
        self.css("#historySearch").send_keys("zebra")
        found = line("#historyList", "no-match")
        self.assertIn("zebra", found)
        self.assertEqual(found, self.text("stateNoMatch").replace(
            "{query}", self.driver.execute_script("return quoted('zebra')")))
        self.css(state % ("#historyList", "no-match") + " .state-action").click()
        self.wait_rows(lambda r: len(r) == 1, "the row again")
        self.assertEqual(self.css("#historySearch").get_attribute("value"), "")

        # Buttons that show only an icon are named, in the interface's words.
        unnamed = self.driver.execute_script(
            """return [...document.querySelectorAll('#app button')]
                 .filter((b) => b.textContent.trim() === '' && b.querySelector('svg'))
                 .filter((b) => !b.getAttribute('aria-label') || !b.title)
                 .map((b) => b.outerHTML.slice(0, 80))""")
        self.assertEqual(unnamed, [])

    def test_one_playback_for_the_page_and_retry_of_a_failed_recording(self):
        now = now_ms()
        first, second, gone = add_rows(self.data_dir, [
            dict(created=now - 3000, text="First recording", audio=1),
            dict(created=now - 2000, text="Second recording", audio=1),
            dict(created=now - 1000, text="Its file is gone", audio=1),
        ])
        write_recording(self.data_dir, first, 20.0, 330)
        write_recording(self.data_dir, second, 20.0, 550)
        self.open_program()
        self.show("history")
        self.wait_rows(lambda r: len(r) == 3, "the rows")

        self.act(first, "play")
        wait_until(lambda: self.glyph(first, "play") == "pause", 60, "the first playing")
        self.act(second, "play")
        wait_until(lambda: self.glyph(second, "play") == "pause", 60, "the second playing")
        self.assertEqual(self.glyph(first, "play"), "play")
        self.assertTrue(self.driver.execute_script("return player.id === arguments[0]", second))
        self.act(second, "play")
        wait_until(lambda: self.glyph(second, "play") == "play", 30, "the second paused")
        self.act(gone, "play")
        alert = self.alert()
        self.assertEqual(alert.text, "The recording is no longer on this computer.")
        alert.accept()

    def test_retry_while_offline_says_offline_in_the_interface_language(self):
        failed, = add_rows(self.data_dir, [dict(created=now_ms() - 1000, failed=1, audio=1)])
        write_recording(self.data_dir, failed, 1.0)
        with open(os.path.join(self.data_dir, "settings.json")) as f:
            settings = json.load(f)
        settings["ui_language"] = "ru"
        with open(os.path.join(self.data_dir, "settings.json"), "w") as f:
            json.dump(settings, f, indent=2)
        # A service address where nothing answers.
        self.open_program({"MURMELO_SERVICE_URL": "http://127.0.0.1:%d/" % free_port()})
        self.show("history")
        self.wait_rows(lambda r: len(r) == 1, "the failed row")
        translated = self.driver.execute_script("return MURM_T.ru.offline")
        self.assertNotIn(translated, ("offline", "Offline"))
        self.act(failed, "retry")
        alert = self.alert()
        self.assertEqual(alert.text, translated)
        alert.accept()
        retry = '#historyList .entry[data-id="%d"] .act-retry' % failed
        wait_until(lambda: self.css(retry).is_enabled() and self.glyph(failed, "retry") == "retry", 30,
                   "the retry button back")

    def test_notetaker_lists_summarizes_renders_and_deletes_meetings(self):
        now = now_ms()
        transcript = ("Speaker 1: Welcome to the weekly sync. We agreed to move the launch to May. "
                      "The launch in May needs the new installer.")
        plain, marked = add_rows(self.data_dir, [
            dict(created=now - 60000, kind="meeting", text=transcript, seconds=1790),
            dict(created=now - 120000, kind="meeting", text="Speaker 2: older", seconds=20,
                 summary="## <b>Plan</b>\n\nFirst **bold** line\n- <i>item</i>\n- <script>x()</script>"),
        ])
        self.open_program()
        # Home's card of today's meetings renders the titles as the Notetaker does.
        home = """return [...document.querySelectorAll('#todayMeetings .meeting-title')].map((t) =>
                    [t.textContent, [...t.querySelectorAll('strong')].map((b) => b.textContent)])"""
        wait_until(lambda: len(self.driver.execute_script(home)) == 2, 60, "today's meetings")
        self.assertEqual(self.driver.execute_script(home),
                         [[transcript[len("Speaker 1: "):][:70], []], ["First bold line", ["bold"]]])
        self.show("meeting")

        def items():
            return self.driver.execute_script(
                """return [...document.querySelectorAll('#meetingList .meeting-item')].map((b) =>
                     [Number(b.dataset.id), b.querySelector('.mark svg').dataset.icon,
                      b.querySelector('.meeting-title').textContent, b.querySelector('.time').textContent])""")
        listed = wait_until(lambda: len(items()) == 2 and items(), 60, "the meetings")
        self.assertEqual([row[:3] for row in listed],
                         [[plain, "record", transcript[len("Speaker 1: "):][:70]],
                          [marked, "check", "First bold line"]])
        self.assertTrue(listed[0][3].endswith("· 30 min"), listed[0][3])

        # Markup in a summary is shown as text.
        self.css('#meetingList .meeting-item[data-id="%d"]' % marked).click()
        wait_until(lambda: self.css("#meetingDetail").is_displayed(), 30, "the detail")
        summary = self.driver.execute_script(
            """const s = document.querySelector('#meetingDetail .summary');
               return [s.querySelector('h3').textContent, s.querySelectorAll('b, i, script').length,
                       s.querySelector('strong').textContent,
                       [...s.querySelectorAll('li')].map((li) => li.textContent)]""")
        self.assertEqual(summary, ["<b>Plan</b>", 0, "bold", ["<i>item</i>", "<script>x()</script>"]])
        self.assertEqual(self.css("#summarizeBtn").text, self.text("resummarize"))

        # A summary from the service: the mark and the title follow it.
        self.css('#meetingList .meeting-item[data-id="%d"]' % plain).click()
        wait_until(lambda: self.css("#summarizeBtn").text == self.text("summarize"), 30, "Summarize")
        self.assertEqual(self.css("#meetingDetail .summary").text, self.text("noSummary"))
        self.css("#summarizeBtn").click()
        wait_until(lambda: items()[0][1] == "check", 60, "the summarized meeting")
        stored = self.driver.execute_async_script(
            "const done = arguments[1]; murmelo.invoke('history', {query: '', kind: 'meeting'})"
            ".then((rows) => done(rows.find((r) => r.id === arguments[0]).summary));", plain)
        self.assertTrue(stored.startswith("## "), stored)
        lines = stored.split("\n")
        heading_line = next(line for line in lines[1:] if line.strip())
        # The title shows that line as the summary does: without a list marker.
        self.assertEqual(items()[0][2], re.sub(r"^[-*] ", "", heading_line.strip()[:70]))
        wait_until(lambda: self.css("#summarizeBtn").text == self.text("resummarize"), 30,
                   "Summarize again")
        self.assertGreater(self.count("#meetingDetail .summary li"), 0)

        # Deleting a meeting asks first.
        question = self.text("confirmDelete")
        self.css("#meetingDetail .btn.danger").click()
        alert = self.alert()
        self.assertEqual(alert.text, question)
        alert.dismiss()
        self.assertEqual(len(items()), 2)
        self.css("#meetingDetail .btn.danger").click()
        self.alert().accept()
        wait_until(lambda: [row[0] for row in items()] == [marked], 30, "the meeting deleted")
        self.assertFalse(self.css("#meetingDetail").is_displayed())

    def test_meeting_recording_starts_and_stops_from_the_page(self):
        self.open_program()
        self.show("meeting")
        toggle = self.css("#meetingToggle")
        wait_until(lambda: toggle.text == self.text("meetingStart"), 30, "the Start button")
        toggle.click()
        wait_until(lambda: toggle.text == self.text("meetingStop")
                   and self.css("#meetingLive").is_displayed(), 60, "a running meeting")
        toggle.click()
        wait_until(lambda: toggle.text == self.text("meetingStart")
                   and not self.css("#meetingLive").is_displayed(), 60, "the meeting stopped")

    def test_arabic_rows_start_at_the_page_start_and_style_tabs_keep_one_row(self):
        prepare_folder(self.data_dir, ui_language="ar")
        now = now_ms()
        add_rows(self.data_dir, [
            dict(created=now - 60000, text="Send the offer on Thursday.", app="Firefox", grp="Clients"),
            dict(created=now - 120000, kind="meeting", text="Speaker 1: weekly sync", seconds=60,
                 summary="## Notes\n**Decision:** ship on Monday"),
        ])
        self.open_program()
        # How far each line's text stands from the right edge of its box, the start of an Arabic page.
        gaps = """return [...document.querySelectorAll(arguments[0])].map((node) => {
                    const range = document.createRange();
                    range.selectNodeContents(node);
                    return Math.round(node.getBoundingClientRect().right - range.getBoundingClientRect().right);
                  });"""
        for selector in ("#recentList .entry-text", "#recentList .entry-meta",
                         "#todayMeetings .meeting-title"):
            with self.subTest(selector=selector):
                found = wait_until(lambda: self.driver.execute_script(gaps, selector), 60, selector)
                self.assertEqual(found, [0])

        # The style tabs stay on one row at the narrow width.
        self.driver.set_window_size(760, 680)
        wait_until(lambda: self.driver.execute_script("return window.innerWidth <= 760"), 30, "the narrow window")
        self.show("style")
        tops = wait_until(lambda: self.driver.execute_script(
            "return [...document.querySelectorAll('.style-tab')].map((t) => t.offsetTop)"), 30, "the tabs")
        self.assertEqual(len(tops), 6)
        self.assertEqual(len(set(tops)), 1, tops)

    def test_insights_dictionary_snippets_style_transforms_and_scratchpad(self):
        now = now_ms()
        add_rows(self.data_dir, [dict(created=now - 10 * DAY_MS - i, kind="transform",
                                      text="Transform %d" % i) for i in range(35)] + [
            dict(created=now - 5000, text="one two three four", category="email", seconds=2),
            dict(created=now - 6000, text="five six", category="work", seconds=2),
            dict(created=now - 7000, text="seven", category="work", seconds=1),
            dict(created=now - 8000, kind="meeting", text="a meeting", seconds=60),
        ])
        with open(os.path.join(self.data_dir, "scratchpad.md"), "w") as f:
            f.write("first line\n")
        self.open_program()

        # Insights: dictations are the rows that are not meetings; bars largest first.
        self.show("insights")
        wait_until(lambda: self.count("#insightsBody .usage-row") > 0, 60, "the usage bars")
        stats = self.driver.execute_async_script(
            "const done = arguments[0]; murmelo.invoke('stats').then(done);")
        values = self.driver.execute_script(
            "return [...document.querySelectorAll('#insightsBody .stat-grid .stat-value')].map((v) => v.textContent)")
        self.assertIn(str(stats["count"] - stats["meetings"]), values)
        bars = self.driver.execute_script(
            "return [...document.querySelectorAll('#insightsBody .usage-row')].map((r) => r.dataset.cat)")
        counts = stats["categories"]
        self.assertEqual(bars, sorted(counts, key=lambda c: -counts[c]))
        levels = self.driver.execute_script(
            "return [...document.querySelectorAll('#insightsBody .heat-map .heat-cell:not(.blank)')].map((c) => c.dataset.level)")
        self.assertEqual(len(levels), 182)
        self.assertIn("4", levels)  # the busiest day
        self.assertNotEqual(levels[-1], "0")  # today has words

        # Dictionary: the form opens focused; a failure shows the backend's text.
        self.show("dictionary")
        self.css("#dictionaryAddBtn").click()
        wait_until(lambda: self.driver.execute_script(
            "return document.activeElement === document.querySelector('#dictionaryForm [name=phrase]')"),
            30, "the focused phrase field")
        self.css("#dictionaryForm [name=phrase]").send_keys("Kubernetes")
        self.css("#dictionaryForm [type=submit]").click()
        wait_until(lambda: self.css("#dictionaryList").text.startswith("Kubernetes"), 30, "the new word")
        self.assertEqual(self.count("#dictionaryList .arrow"), 0)
        self.css("#dictionaryForm [name=phrase]").send_keys("   ")
        self.css("#dictionaryForm [type=submit]").click()
        alert = self.alert()
        self.assertEqual(alert.text, "Invalid entry.")
        alert.accept()

        # Snippets: quoted triggers, previews of 90 characters, deletion at once.
        self.show("snippets")
        self.css("#snippetsAddBtn").click()
        self.css("#snippetsForm [name=phrase]").send_keys("sig")
        self.css("#snippetsForm [name=replacement]").send_keys("x" * 120)
        self.css("#snippetsForm [type=submit]").click()
        wait_until(lambda: self.count("#snippetsList .entry-row") == 1, 30, "the snippet")
        self.assertEqual(self.css("#snippetsList .phrase").text, "“sig”")
        self.assertEqual(self.css("#snippetsList .replacement").text, "x" * 90 + "…")
        self.css("#snippetsList .entry-row .act-delete").click()
        wait_until(lambda: self.count("#snippetsList .entry-row") == 0, 30, "the snippet deleted")
        self.assert_no_alert()

        # Style: the category's style is marked, a click saves it; the cleanup switch saves too.
        self.show("style")
        self.css('.style-tab[data-cat="work"]').click()
        pressed = '.style-card[aria-pressed="true"]'
        wait_until(lambda: self.attribute(pressed, "data-style") == "casual", 30, "casual")
        self.css('.style-card[data-style="formal"]').click()
        wait_until(lambda: self.settings_file()["styles"].get("work") == "formal", 30, "the saved style")
        wait_until(lambda: self.attribute(pressed, "data-style") == "formal", 30, "formal marked")
        polish = self.settings_file()["polish"]
        self.css("#polishSwitch").click()
        wait_until(lambda: self.settings_file()["polish"] == (not polish), 30, "the saved switch")

        # Transforms: the 30 newest, and the shortcut's key caps.
        self.show("transforms")
        rows = self.wait_rows(lambda r: len(r) == 30, "30 transforms", "#transformList")
        self.assertEqual([row["text"] for row in rows], ["Transform %d" % i for i in range(30)])
        caps = self.driver.execute_script(
            "return [...document.querySelectorAll('#keysTransformPage .key')].map((k) => k.textContent)")
        shortcut = self.settings_file()["transform_shortcut"]
        self.assertEqual(caps, self.driver.execute_script(
            "return keyCapLabels(arguments[0])", shortcut))

        # Scratchpad: "…" while typing, then saved.
        self.show("scratchpad")
        pad = self.css("#padText")
        wait_until(lambda: pad.get_attribute("value") == "first line\n", 30, "the scratchpad")
        self.driver.execute_script(
            """window.padLabels = [];
               new MutationObserver(() => padLabels.push(padStatus.textContent))
                 .observe(padStatus, {childList: true, characterData: true, subtree: true});""")
        pad.send_keys("second")
        wait_until(lambda: self.css("#padStatus").text == self.text("saved"), 30, "saved")
        labels = self.driver.execute_script("return padLabels")
        self.assertEqual(labels[-1], self.text("saved"))
        self.assertIn("…", labels)
        with open(os.path.join(self.data_dir, "scratchpad.md")) as f:
            self.assertEqual(f.read(), "first line\nsecond")


if __name__ == "__main__":
    unittest.main()
