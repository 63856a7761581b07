"""Dictating into real applications, as a user does: the real program, real X11 key events from
XTest, speech from espeak-ng played into the test desktop's virtual microphone, the local service
recognizing it with pocketsphinx, and small target windows of our own that report what they got.
"""

import ctypes
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
import wave

from clipboard_clients import ClipboardManager, PasswordManager
from harness import MURMELOCTL, DesktopTest, end_process, wait_until, write_settings
from relay import RelayedService
from x11 import Screen

HERE = os.path.dirname(os.path.abspath(__file__))
PHRASE = "hello world"
TARGET_NAME = "Murmelo Target"
HINT = "x-kde-passwordManagerHint"


def words(text):
    """The words of a text, lower case, without punctuation: the rewrite may add capitals and a
    full stop."""
    return " ".join(re.findall(r"[a-z']+", (text or "").lower()))


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return None


def xdotool(*args):
    subprocess.run(["xdotool"] + list(args), check=True, timeout=30)


def clipboard(target=None):
    """What the CLIPBOARD selection holds (as text, or the list of targets), or None."""
    argv = ["xclip", "-o", "-selection", "clipboard"] + (["-t", target] if target else [])
    try:
        done = subprocess.run(argv, capture_output=True, timeout=10)
    except subprocess.TimeoutExpired:
        return None
    return done.stdout.decode(errors="replace") if done.returncode == 0 else None


def own_clipboard(text):
    """Puts `text` on the clipboard as another application: xclip keeps it until someone else
    takes the clipboard."""
    subprocess.run(["xclip", "-selection", "clipboard"], input=text.encode(), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
    wait_until(lambda: clipboard() == text, 30, "our text on the clipboard")


def sink_muted():
    """Whether the test desktop's speakers are muted."""
    out = subprocess.run(["pactl", "get-sink-mute", "speakers"], capture_output=True, text=True,
                         timeout=30).stdout
    return out.strip().endswith("yes")


def caps_lock_on():
    """The Caps Lock toggle as XKB has it (the light the user sees)."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    display = x11.XOpenDisplay(None)
    state = ctypes.c_uint(0)
    x11.XkbGetIndicatorState(ctypes.c_void_p(display), 0x100, ctypes.byref(state))
    x11.XCloseDisplay(ctypes.c_void_p(display))
    return bool(state.value & 1)


class Target:
    """One of our target windows, focused."""

    def __init__(self, folder, behaviour="normal", terminal=False):
        self.out = os.path.join(folder, "target-%s-%d.txt" % (behaviour, time.monotonic_ns()))
        if terminal:
            # xterm pastes the clipboard on Ctrl+Shift+V as other terminals do out of the box; the
            # terminal hands every character to `cat` at once.
            self.title = "terminal target"
            argv = ["xterm", "-T", self.title, "-xrm",
                    "XTerm*VT100.translations: #override Ctrl Shift <Key>V: "
                    "insert-selection(CLIPBOARD)",
                    "-e", "sh", "-c", "stty -icanon -echo; exec cat > '%s'" % self.out]
        else:
            self.title = "Murmelo target"
            argv = ["/usr/bin/python3", os.path.join(HERE, "target_window.py"), self.out,
                    behaviour]
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        screen = Screen()
        try:
            window = wait_until(lambda: screen.window_of(self.process.pid, self.title)
                                or self._by_title(screen), 60, "the target window")
            self.window = window.id
        finally:
            screen.close()
        self.focus()

    def _by_title(self, screen):
        # xterm sets no _NET_WM_PID.
        for window in screen.clients():
            try:
                if screen.title(window) == self.title:
                    return window
            except Exception:
                continue
        return None

    def focus(self):
        xdotool("windowactivate", "--sync", str(self.window))
        screen = Screen()
        try:
            wait_until(lambda: screen.active_window() == self.window, 30, "the target's focus")
        finally:
            screen.close()

    def text(self):
        return read_text(self.out)

    def close(self):
        end_process(self.process)


class ClipboardWatcher(threading.Thread):
    """A clipboard tool of our own: looks at the clipboard's targets (which asks for no text) and
    notes every set it saw, until stopped."""

    def __init__(self):
        super().__init__(daemon=True)
        self.seen = set()
        self.stopped = threading.Event()

    def run(self):
        while not self.stopped.is_set():
            targets = clipboard("TARGETS") or ""
            self.seen.update(targets.split())
            time.sleep(0.02)

    def stop(self):
        self.stopped.set()
        self.join(20)


class DictationTest(DesktopTest):
    """What dictating into real applications needs, on any desktop: the speech, a signed-in
    account, the program, its statuses and history, and the user's voice."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for tool in ("espeak-ng", "paplay", "xdotool", "xclip", "xterm", "sox"):
            if subprocess.run(["which", tool], capture_output=True).returncode != 0:
                raise AssertionError("the test desktop lacks " + tool)
        cls.speech = os.path.join(cls.scratch, "speech.wav")
        # The voice and pitch pocketsphinx recognizes reliably.
        subprocess.run(["espeak-ng", "-v", "en-us+klatt", "-g", "5", "-w", cls.speech, PHRASE],
                       check=True, timeout=60)
        cls.ctl_env = dict(os.environ, MURMELO_SERVICE_URL=cls.service.url,
                           MURMELO_STT_URL=cls.service.stt_url)
        cls.sign_in()

    @classmethod
    def tearDownClass(cls):
        # The keyring is the whole test desktop's: the next suites expect nobody signed in.
        subprocess.run([MURMELOCTL, "--data-dir", os.path.join(cls.scratch, "ctl"), "logout"],
                       env=cls.ctl_env, capture_output=True, timeout=60)
        super().tearDownClass()

    @classmethod
    def sign_in(cls):
        """The browser's part of the sign-in is one request to the service's connect page."""
        login = subprocess.Popen(
            [MURMELOCTL, "--data-dir", os.path.join(cls.scratch, "ctl"), "login", "--no-browser"],
            env=cls.ctl_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        for line in login.stdout:
            if line.startswith("Sign in at: "):
                urllib.request.urlopen(line[len("Sign in at: "):].strip(), timeout=60).read()
                break
        rest, _ = login.communicate(timeout=60)
        if login.returncode != 0:
            raise AssertionError("murmeloctl login failed: " + rest)

    def setUp(self):
        super().setUp()
        self.targets = []

    def tearDown(self):
        try:
            for target in self.targets:
                target.close()
        finally:
            super().tearDown()

    # --- the program and its windows

    def start_murmelo(self, home=None, extra_env=None, **settings):
        home = home or tempfile.mkdtemp(dir=self.scratch)
        data_dir = os.path.join(home, "data", "app.murmelo.Murmelo")
        os.makedirs(data_dir, exist_ok=True)
        changes = {"sounds": False}
        changes.update(settings)
        write_settings(data_dir, **changes)
        # The moments of each dictation go to standard error, which a failure shows.
        env = dict(extra_env or {}, MURMELO_REPORT_MOMENTS="1")
        # In the tray, so that its window takes no focus from the target.
        program = self.start(args=("--hidden",), home=home, extra_env=env)
        program.attach()
        program.page("index.html")
        program.driver.execute_script(
            "window.statuses = [];"
            "murmelo.listen('status', (s) => window.statuses.push(s.state + '/' + s.message));")
        return program

    @staticmethod
    def statuses(program):
        return program.driver.execute_script("return window.statuses")

    def wait_status(self, program, status, since=0, timeout=90):
        """Waits until `status` ("state/message") is among the statuses from index `since` on;
        returns the statuses seen."""
        return wait_until(lambda: status in self.statuses(program)[since:] and
                          self.statuses(program), timeout, "status " + status)

    def history(self, program):
        out = subprocess.run([MURMELOCTL, "--data-dir", program.data_dir, "history"],
                             capture_output=True, text=True, timeout=60).stdout
        return json.loads(out) if out.strip() else []

    def settings_file(self, program):
        with open(os.path.join(program.data_dir, "settings.json")) as f:
            return json.load(f)

    # --- the user's hands and voice

    def speak(self):
        subprocess.run(["paplay", "-d", "micfeed", self.speech], check=True, timeout=60)

    def hold_and_speak(self, program, keys, since=0, listening="listening/"):
        """Holds `keys` while the phrase is played into the microphone, the way a user holds the
        shortcut while speaking."""
        xdotool("keydown", keys)
        self.wait_status(program, listening, since, 60)
        self.speak()
        xdotool("keyup", keys)

    def kept_recording(self, program, pending_id):
        """A WAV copy of a recording waiting in the pending queue."""
        raw = os.path.join(program.data_dir, "pending", pending_id + ".pcm")
        copy = os.path.join(self.scratch, "kept-" + pending_id + ".wav")
        with open(raw, "rb") as source, wave.open(copy, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(16000)
            out.writeframes(source.read())
        return copy

    def transcribed(self, wav):
        done = subprocess.run(
            [MURMELOCTL, "--data-dir", os.path.join(self.scratch, "ctl"), "transcribe", wav],
            env=self.ctl_env, capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def dictated(self, program, target):
        """The target's text once it holds the program's first dictation: the phrase spoken, or
        else what recognition makes of the recording the program kept. Recognition of this
        synthetic voice is on a knife's edge: the same phrase, recorded again, now and then comes
        back as other words ("to know where else"), more often on a loaded desktop."""
        def first_dictation():
            found = [e for e in self.history(program) if e["kind"] == "dictation"]
            return found[-1] if found else None

        try:
            entry = wait_until(first_dictation, 90, "the dictation in the history")
            text = wait_until(lambda: entry["text"] in (target.text() or "") and target.text(),
                              60, "the dictation in the target")
        except AssertionError as error:
            raise AssertionError("%s; the target holds %r; statuses %r; history %r" % (
                error, target.text(), self.statuses(program), self.history(program))) from None
        # The row is written before its recording is kept, and both before the paste.
        entry = first_dictation()
        self.assertTrue(entry["audio"], entry)
        self.assertGreaterEqual(entry["seconds"], 1, entry)
        if words(entry["raw"]) != PHRASE:
            recording = os.path.join(program.data_dir, "recordings", "%d.wav" % entry["id"])
            heard = words(self.transcribed(recording))
            self.assertTrue(heard, entry)
            self.assertEqual(words(entry["raw"]), heard, entry)
        return text



class Dictation(DictationTest):
    """On the X11 desktop."""

    def tearDown(self):
        super().tearDown()
        # Whatever a failed test left pressed.
        subprocess.run(["xdotool", "keyup", "Caps_Lock", "ctrl", "shift", "alt", "space"],
                       timeout=30)
        if caps_lock_on():
            xdotool("key", "Caps_Lock")

    def target(self, behaviour="normal", terminal=False):
        target = Target(self.home, behaviour, terminal)
        self.targets.append(target)
        return target

    # --- the tests

    def test_hold_to_talk_types_into_the_focused_window(self):
        for shortcut, keys in (("CapsLock", "Caps_Lock"),
                               ("CommandOrControl+Shift+Space", "ctrl+shift+space")):
            with self.subTest(shortcut=shortcut):
                program = self.start_murmelo(shortcut=shortcut)
                target = self.target()
                try:
                    own_clipboard("the user's own words")
                    self.hold_and_speak(program, keys)
                    self.dictated(program, target)
                    self.wait_status(program, "done/")
                    wait_until(lambda: clipboard() == "the user's own words", 30,
                               "the user's clipboard back")
                    wait_until(lambda: not caps_lock_on(), 30, "Caps Lock off")
                    entries = self.history(program)
                    self.assertEqual(len(entries), 1, entries)
                    self.assertEqual((entries[0]["kind"], entries[0]["app"]),
                                     ("dictation", TARGET_NAME))
                finally:
                    # Also after a failure: the next case's program would find this one on the
                    # session bus and hand over to it.
                    program.stop()
                    target.close()
                    self.targets.remove(target)

    def test_sentence_after_sentence_each_is_typed_in_turn(self):
        # People dictate the next sentence at once: with the service's usual speed its press comes
        # after the last one's text arrived; here, where recognition takes longer, it comes before,
        # while the keys are still the next shortcut's. Each sentence must reach the target, in
        # order, and the user's clipboard must come back once both are in.
        program = self.start_murmelo()
        target = self.target()
        own_clipboard("the user's own words")
        self.hold_and_speak(program, "Caps_Lock")
        time.sleep(0.15)
        since = len(self.statuses(program))
        xdotool("keydown", "Caps_Lock")
        self.wait_status(program, "listening/", since, 30)
        self.speak()
        xdotool("keyup", "Caps_Lock")
        entries = wait_until(lambda: len(self.history(program)) == 2 and self.history(program), 90,
                             "the second dictation in the history")
        # Newest first.
        wait_until(lambda: target.text() and target.text().startswith(entries[1]["text"]) and
                   entries[0]["text"] in target.text()[len(entries[1]["text"]):], 60,
                   "both dictations in the target, in order")
        wait_until(lambda: self.statuses(program).count("done/") == 2, 60,
                   "both pastes taken: %r" % self.statuses(program))
        wait_until(lambda: clipboard() == "the user's own words", 30, "the user's clipboard back")
        wait_until(lambda: not caps_lock_on(), 30, "Caps Lock off")

    def test_toggle_mode_double_press_escape_and_paste_last(self):
        # Not CapsLock: its guard drops a second press within 400 ms of a release.
        program = self.start_murmelo(hold_to_talk=False, shortcut="CommandOrControl+Shift+Space")
        target = self.target()
        key = "ctrl+shift+space"

        # Press, speak, press.
        xdotool("key", key)
        self.wait_status(program, "listening/")
        self.speak()
        xdotool("key", key)
        first = self.dictated(program, target)
        self.wait_status(program, "done/")

        # A second press within 500 ms cancels, and nothing more is pasted.
        since = len(self.statuses(program))
        xdotool("key", "--delay", "100", key, key)
        self.wait_status(program, "idle/", since)
        # Escape from the target window cancels too.
        since = len(self.statuses(program))
        xdotool("key", key)
        self.wait_status(program, "listening/", since)
        self.speak()
        xdotool("key", "Escape")
        self.wait_status(program, "idle/", since)
        self.assertEqual(target.text(), first)
        self.assertEqual(len(self.history(program)), 1)

        # Paste-last gives the newest dictation once more, also when the user holds the keys a
        # moment (while held, X11 hands every key to the shortcut's owner).
        since = len(self.statuses(program))
        xdotool("keydown", "ctrl+alt+v")
        time.sleep(0.3)
        xdotool("keyup", "ctrl+alt+v")
        wait_until(lambda: target.text() == first + first, 60,
                   "the dictation pasted again: %r, %r" % (target.text(), self.statuses(program)))
        self.wait_status(program, "done/", since)

    def test_dictate_command_drives_the_running_program(self):
        program = self.start_murmelo(hold_to_talk=True)
        target = self.target()

        def dictate(word):
            done = subprocess.run([MURMELOCTL, "dictate", word], capture_output=True, text=True,
                                  timeout=60)
            self.assertEqual((done.returncode, done.stderr), (0, ""))

        # Toggle acts as a press in toggle mode, whatever the shortcut's style.
        dictate("toggle")
        self.wait_status(program, "listening/")
        self.speak()
        dictate("toggle")
        self.dictated(program, target)

        since = len(self.statuses(program))
        dictate("start")
        self.wait_status(program, "listening/", since)
        dictate("cancel")
        self.wait_status(program, "idle/", since)
        self.assertEqual(len(self.history(program)), 1)

    def test_terminal_gets_ctrl_shift_v_and_managers_see_the_hint(self):
        program = self.start_murmelo()
        terminal = self.target(terminal=True)
        own_clipboard("kept")
        watcher = ClipboardWatcher()
        watcher.start()
        try:
            self.hold_and_speak(program, "Caps_Lock")
            self.dictated(program, terminal)
            self.wait_status(program, "done/")
        finally:
            watcher.stop()
        self.assertIn(HINT, watcher.seen)
        wait_until(lambda: clipboard() == "kept", 30, "the user's clipboard back")
        # The user's own text, put back, is no secret.
        self.assertNotIn(HINT, (clipboard("TARGETS") or "").split())
        self.assertEqual(self.history(program)[0]["app"], "XTerm")

    def test_late_reader_gets_the_dictation_and_a_deaf_window_leaves_it_on_the_clipboard(self):
        program = self.start_murmelo()
        own_clipboard("old words")
        late = self.target("late")
        self.hold_and_speak(program, "Caps_Lock")
        self.dictated(program, late)
        self.wait_status(program, "done/")
        wait_until(lambda: clipboard() == "old words", 30, "the user's clipboard back")

        deaf = self.target("deaf")
        since = len(self.statuses(program))
        self.hold_and_speak(program, "Caps_Lock", since)
        self.wait_status(program, "done/clipboard", since)
        self.assertEqual(clipboard(), self.history(program)[0]["text"])
        self.assertEqual(deaf.text(), "")

    def test_a_clipboard_manager_neither_brings_the_old_text_back_early_nor_keeps_a_password(self):
        # The user copied a password from a password manager; a clipboard manager that ignores
        # the password hint copies every new text the moment it appears; the target asks for the
        # clipboard only 1 s after Ctrl+V.
        program = self.start_murmelo()
        late = self.target("late")
        password = PasswordManager("correct horse battery")
        self.addCleanup(password.stop)
        wait_until(lambda: clipboard() == "correct horse battery", 30, "the password copied")
        manager = ClipboardManager()
        self.addCleanup(manager.stop)
        self.hold_and_speak(program, "Caps_Lock")
        self.dictated(program, late)
        self.wait_status(program, "done/")
        # The manager's read came first, yet only the target's read let the password come back.
        self.assertIn(self.history(program)[0]["text"], manager.copied)
        wait_until(lambda: clipboard() == "correct horse battery", 30, "the password back")
        self.assertIn(HINT, (clipboard("TARGETS") or "").split())
        self.assertEqual(clipboard(HINT), "secret")

    def test_transform_replaces_the_selection_with_the_rewrite(self):
        program = self.start_murmelo()
        target = self.target()
        own_clipboard("the user's own words")
        xdotool("type", "--delay", "20", "um some quiet words")
        wait_until(lambda: target.text() == "um some quiet words", 30, "the typed text")
        xdotool("key", "ctrl+a")
        # Held while the instruction is spoken; the local service's rewrite for an instruction it
        # has no rule for is the cleaned-up selection.
        self.hold_and_speak(program, "ctrl+alt+space", listening="listening/transform")
        wait_until(lambda: target.text() == "Some quiet words.", 90,
                   "the rewrite in place of the selection, not %r" % target.text())
        self.wait_status(program, "done/")
        wait_until(lambda: clipboard() == "the user's own words", 30, "the user's clipboard back")
        entry = self.history(program)[0]
        self.assertEqual((entry["kind"], entry["text"]), ("transform", "Some quiet words."))

    def test_transform_in_a_terminal_copies_without_interrupting_the_job(self):
        # A desktop entry in the TerminalEmulator category is what makes the window a terminal.
        home = tempfile.mkdtemp(dir=self.scratch)
        applications = os.path.join(home, "data", "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "murmelo-terminal.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Murmelo Terminal\nExec=true\n"
                    "Categories=System;TerminalEmulator;\nStartupWMClass=Murmelo Terminal\n")
        program = self.start_murmelo(home=home)
        terminal = self.target("terminal")
        interrupted = terminal.out + ".interrupted"
        own_clipboard("the user's own words")
        self.hold_and_speak(program, "ctrl+alt+space", listening="listening/transform")
        wait_until(lambda: terminal.text() == "Some quiet words." or os.path.exists(interrupted),
                   90, "the rewrite in place of the selection, not %r" % terminal.text())
        self.assertFalse(os.path.exists(interrupted), "the copy interrupted the terminal's job")
        self.wait_status(program, "done/")
        wait_until(lambda: clipboard() == "the user's own words", 30, "the user's clipboard back")

    def test_meeting_records_microphone_and_system_audio_and_is_summarized(self):
        program = self.start_murmelo(meeting_system_audio=True)
        self.assertEqual(program.invoke("meeting_start"), {"ok": True, "value": None})
        self.wait_status(program, "listening/meeting")
        # Over a minute, the length from which a meeting is summarized. The two sides of the call
        # take turns, the other side speaking through the speakers: the same words from both at
        # once would overlap by whatever delay the two streams have, which no recognizer follows.
        began = time.monotonic()
        while time.monotonic() - began < 62:
            self.speak()
            subprocess.run(["paplay", "-d", "speakers", self.speech], check=True, timeout=60)
        self.assertEqual(program.invoke("meeting_stop"), {"ok": True, "value": None})
        self.wait_status(program, "done/meeting", timeout=180)
        entry = wait_until(lambda: [e for e in self.history(program) if e["summary"]], 120,
                           "the summary")[0]
        self.assertEqual(entry["kind"], "meeting")
        self.assertIn(PHRASE, words(entry["text"]))
        self.assertGreater(entry["seconds"], 60)

    def test_translate_tap_opens_the_menu_and_a_digit_chooses(self):
        program = self.start_murmelo(translate_to="en", translate_recent=["de", "fr"])
        self.target()
        screen = Screen()

        def popups():
            """The unmanaged windows on the screen: menus and the like."""
            found = set()
            for window in screen.root.query_tree().children:
                try:
                    if window.get_attributes().override_redirect and screen.viewable(window):
                        found.add(window.id)
                except Exception:
                    continue
            return found

        try:
            before = popups()
            # A tap shorter than 300 ms.
            xdotool("key", "ctrl+alt+t")
            wait_until(lambda: popups() - before, 30, "the language menu")
        finally:
            screen.close()
        # The menu has the keyboard; its second entry is German.
        xdotool("key", "2")
        settings = wait_until(lambda: self.settings_file(program)["translate_to"] == "de" and
                              self.settings_file(program), 30, "the choice saved")
        self.assertEqual(settings["translate_recent"][:2], ["de", "fr"])
        self.wait_status(program, "translate_set/de")

    def test_a_shortcut_another_client_holds_is_refused_and_the_old_one_still_dictates(self):
        from Xlib import X, XK, display as xdisplay
        other = xdisplay.Display()
        root = other.screen().root
        keycode = other.keysym_to_keycode(XK.string_to_keysym("x"))
        for lock in (0, X.LockMask, X.Mod2Mask, X.LockMask | X.Mod2Mask):
            root.grab_key(keycode, X.ControlMask | X.Mod1Mask | lock, True, X.GrabModeAsync,
                          X.GrabModeAsync)
        other.sync()
        try:
            program = self.start_murmelo()
            target = self.target()
            settings = program.invoke("get_state")["value"]["settings"]
            settings["transform_shortcut"] = "CommandOrControl+Alt+X"
            answer = program.invoke("save_settings", {"settings": settings})
            self.assertFalse(answer["ok"], answer)
            self.assertTrue(answer["error"].startswith("This shortcut cannot be used: "), answer)
            self.assertEqual(self.settings_file(program)["transform_shortcut"],
                             "CommandOrControl+Alt+Space")

            self.hold_and_speak(program, "Caps_Lock")
            self.dictated(program, target)
        finally:
            other.close()

    def test_a_dictation_cut_off_by_a_lost_service_is_queued_and_recovered_once_it_is_back(self):
        service = RelayedService(self.service)
        self.addCleanup(service.take_offline)
        program = self.start_murmelo(extra_env={"MURMELO_SERVICE_URL": service.url,
                                                "MURMELO_STT_URL": service.stt_url})
        program.driver.execute_script(
            "window.onlines = []; murmelo.listen('online', (o) => window.onlines.push(o));")

        def onlines():
            return program.driver.execute_script("return window.onlines")

        def offline_badge_shown():
            return not program.driver.execute_script(
                "return document.getElementById('offlineBadge').hidden")

        def pending():
            answer = program.invoke("pending_list")
            self.assertTrue(answer["ok"], answer)
            return answer["value"]

        target = self.target()

        # The service goes away while the user speaks, once recognition has had some of the audio
        # (0.3 s of 16-bit samples at 16 kHz): the recording goes on into its file.
        recognition = urllib.parse.urlsplit(service.stt_url).path
        xdotool("keydown", "Caps_Lock")
        self.wait_status(program, "listening/")
        before = service.sent(recognition)
        speaking = subprocess.Popen(["paplay", "-d", "micfeed", self.speech])
        try:
            wait_until(lambda: service.sent(recognition) > before + 9600, 60,
                       "the speech on its way to recognition")
            service.take_offline()
        finally:
            speaking.wait(60)
            xdotool("keyup", "Caps_Lock")
        self.wait_status(program, "offline/saved")
        queued = pending()
        self.assertEqual([(item["kind"], item["app"]) for item in queued],
                         [("dictation", TARGET_NAME)], queued)
        self.assertGreaterEqual(queued[0]["seconds"], 1, queued)
        self.assertEqual(self.history(program), [])
        # What recognition makes of the kept recording on its own is what recovery must store: a
        # desktop under load may hand the microphone a glitch that changes the words, not the rule.
        kept = self.kept_recording(program, queued[0]["id"])

        # The account check finds the service gone (every 120 s while it answered), and from then
        # on checks every 20 s.
        wait_until(lambda: onlines() == [False], 240, "the account check to find the service gone")
        self.assertTrue(offline_badge_shown())
        since = len(self.statuses(program))
        service.bring_back()
        # Well within the 120 s of a loop that would still think the service answers.
        self.wait_status(program, "done/recovered", since, timeout=90)
        self.assertEqual(onlines(), [False, True])
        self.assertFalse(offline_badge_shown())
        self.assertEqual(pending(), [])
        entries = self.history(program)
        self.assertEqual([(e["kind"], e["app"], words(e["raw"])) for e in entries],
                         [("dictation", TARGET_NAME, words(self.transcribed(kept)))], entries)
        self.assertTrue(words(entries[0]["raw"]), entries)
        # Recovered text goes to the history only: the moment to type it has passed.
        self.assertEqual(target.text(), "")

    def test_a_dictation_cut_off_by_a_kill_is_recovered_at_the_next_start(self):
        # The next start finds the service away at first, so that the adopted recording can be
        # seen waiting before it is recovered.
        service = RelayedService(self.service)
        self.addCleanup(service.take_offline)
        env = {"MURMELO_SERVICE_URL": service.url, "MURMELO_STT_URL": service.stt_url}
        home = tempfile.mkdtemp(dir=self.scratch)
        program = self.start_murmelo(home=home, extra_env=env, mute_while_dictating=True)
        target = self.target()
        pending_folder = os.path.join(program.data_dir, "pending")

        def recorded_bytes():
            try:
                return sum(os.path.getsize(os.path.join(pending_folder, name))
                           for name in os.listdir(pending_folder) if name.endswith(".pcm"))
            except FileNotFoundError:
                return 0

        self.assertFalse(sink_muted(), "the speakers muted before the test")
        xdotool("keydown", "Caps_Lock")
        self.wait_status(program, "listening/")
        speaking = subprocess.Popen(["paplay", "-d", "micfeed", self.speech])
        try:
            wait_until(sink_muted, 30, "the speakers muted for the dictation")
            # Most of the phrase in the recording's file (16-bit samples at 16 kHz).
            wait_until(lambda: recorded_bytes() > 32000, 60, "the speech in the recording")
            program.process.kill()
            program.process.wait(30)
        finally:
            speaking.wait(60)
            xdotool("keyup", "Caps_Lock")
        self.assertTrue(sink_muted())

        service.take_offline()
        again = self.start_murmelo(home=home, extra_env=env, mute_while_dictating=True)
        wait_until(lambda: not sink_muted(), 30, "the speakers back")
        queued = again.invoke("pending_list")["value"]
        self.assertEqual([(item["kind"], item["app"]) for item in queued],
                         [("dictation", TARGET_NAME)], queued)
        self.assertGreaterEqual(queued[0]["seconds"], 1, queued)
        kept = self.kept_recording(again, queued[0]["id"])
        since = len(self.statuses(again))
        service.bring_back()
        self.wait_status(again, "done/recovered", since, timeout=120)
        self.assertEqual(again.invoke("pending_list")["value"], [])
        entries = self.history(again)
        self.assertEqual([(e["kind"], words(e["raw"])) for e in entries],
                         [("dictation", words(self.transcribed(kept)))], entries)
        self.assertTrue(words(entries[0]["raw"]), entries)
        self.assertEqual(target.text(), "")


if __name__ == "__main__":
    import unittest
    unittest.main(argv=[sys.argv[0], "-v"])
