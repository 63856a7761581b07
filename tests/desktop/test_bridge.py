"""Every command of the pages through the real bridge in the real web engine, against the local
service; events from the backend's threads in both pages; what the pages' policy refuses."""

import os
import socket
import subprocess
import threading
import unittest
import urllib.request

from harness import DesktopTest, read_lines, stub_browser, wait_until

ANY = object()  # any successful result
ANY_ERROR = object()  # any failure with a text


class Bridge(DesktopTest):
    def start_attached(self, extra_env=None):
        program = self.start(extra_env=extra_env)
        program.attach()
        program.page("index.html")
        return program

    def check_table(self, program, table):
        for command, args, expected in table:
            with self.subTest(command=command, args=args):
                answer = program.invoke(command, args)
                if isinstance(expected, Exception):
                    self.assertFalse(answer["ok"], answer)
                    self.assertEqual(answer["error"], str(expected))
                else:
                    self.assertTrue(answer["ok"], answer)
                    if expected is not ANY:
                        self.assertEqual(answer["value"], expected)

    def test_every_command_answers_through_the_bridge(self):
        env, opened = stub_browser(self.home)
        program = self.start_attached(env)

        state = program.invoke("get_state")["value"]
        # In the page: WebDriver hands objects over with their members in an order of its own.
        keys = program.driver.execute_async_script(
            "const done = arguments[0]; murmelo.invoke('get_state').then((s) => done(Object.keys(s)));")
        self.assertEqual(keys, ["signedIn", "settings", "online", "version", "installerLanguage",
                                "os", "translateTargets", "shortcutRoad"])
        # On X11 the program grabs its shortcuts itself.
        self.assertEqual(state["shortcutRoad"], {"binding": False})
        self.assertEqual(state["translateTargets"][:2], [{"code": "en", "name": "English"},
                                                         {"code": "bg", "name": "Български"}])
        self.assertEqual((state["signedIn"], state["online"], state["version"],
                          state["installerLanguage"], state["os"]),
                         (False, True, "0.5.4", "", "linux"))
        settings = state["settings"]

        # Browser sign-in: the stub browser receives the service's connect page, and the
        # service's answer reaches the page as an event.
        program.driver.execute_script(
            "window.signedIn = 0; murmelo.listen('signed-in', () => window.signedIn++);")
        self.assertEqual(program.invoke("login"), {"ok": True, "value": None})
        connect = wait_until(lambda: read_lines(opened), 60, "the sign-in page")[-1]
        self.assertTrue(connect.startswith(self.service.url), connect)
        urllib.request.urlopen(connect, timeout=60).read()
        wait_until(lambda: program.driver.execute_script("return window.signedIn") == 1, 60,
                   "the signed-in event")
        self.assertTrue(program.invoke("get_state")["value"]["signedIn"])

        missing = Exception("The recording is no longer on this computer.")
        table = [
            ("save_settings", {"settings": dict(settings, theme="dark")}, None),
            ("accept_terms", {"version": "1", "language": "en"}, None),
            ("history", {"query": ""}, []),
            ("history", {"query": "", "kind": "dictation", "liked": True}, []),
            ("groups", {}, []),
            ("delete_history", {"id": 404}, None),
            ("set_liked", {"id": 404, "liked": True}, None),
            ("set_group", {"id": 404, "group": "work"}, None),
            ("history_audio", {"id": 404}, missing),
            ("retry_history", {"id": 404}, ANY_ERROR),
            ("summarize", {"id": 404}, ANY_ERROR),
            ("clear_history", {}, None),
            ("copy_text", {"text": "hello"}, None),
            ("entries", {"kind": "dictionary"}, []),
            ("save_entry", {"kind": "dictionary",
                            "entry": {"id": 0, "phrase": "murmelo", "replacement": "Murmelo"}},
             None),
            ("save_entry", {"kind": "snippets",
                            "entry": {"id": 0, "phrase": "sig", "replacement": ""}},
             Exception("A snippet needs text.")),
            ("scratchpad", {}, ""),
            ("save_scratchpad", {"text": "first line"}, None),
            ("scratchpad", {}, "first line"),
            ("stats", {}, ANY),
            ("microphones", {}, ANY),
            ("mic_test_start", {"mic": ""}, None),
            ("mic_test_stop", {}, None),
            ("meeting_stop", {}, None),
            ("pending_list", {}, []),
            ("pending_delete", {"id": "none"}, None),
            ("pending_retry", {}, None),
            ("logout", {}, None),
        ]
        self.check_table(program, [row for row in table if row[2] is not ANY_ERROR])
        for command, args, _ in (row for row in table if row[2] is ANY_ERROR):
            with self.subTest(command=command):
                answer = program.invoke(command, args)
                self.assertFalse(answer["ok"], answer)
                self.assertIsInstance(answer["error"], str)
                self.assertTrue(answer["error"])

        # What the commands above left behind.
        clipboard = subprocess.run(["xclip", "-o", "-selection", "clipboard"],
                                   capture_output=True, text=True, timeout=30).stdout
        self.assertEqual(clipboard, "hello")
        with open(os.path.join(program.data_dir, "settings.json")) as f:
            self.assertIn('"theme": "dark"', f.read())
        entries = program.invoke("entries", {"kind": "dictionary"})["value"]
        self.assertEqual([(e["phrase"], e["replacement"]) for e in entries],
                         [("murmelo", "Murmelo")])
        self.assertIn("VirtualMic", program.invoke("microphones")["value"])
        stats = program.invoke("stats")["value"]
        for key in ("words", "week", "minutes", "wpm", "streak", "longest", "count", "meetings",
                    "fixes", "categories", "heat", "today"):
            self.assertIn(key, stats)
        self.assertFalse(program.invoke("get_state")["value"]["signedIn"])

    def test_malformed_calls_are_refused_before_the_command_runs(self):
        program = self.start_attached()
        wrong = [
            ("save_scratchpad", {"text": 5}),
            ("save_scratchpad", {}),
            ("delete_history", {"id": "7"}),
            ("set_liked", {"id": 1, "liked": "yes"}),
            ("save_settings", {"settings": "dark"}),
            ("open_url", {"url": None}),
        ]
        for command, args in wrong:
            with self.subTest(command=command, args=args):
                answer = program.invoke(command, args)
                self.assertFalse(answer["ok"], answer)
                self.assertTrue(answer["error"])
        # The scratchpad was never written by the refused calls.
        self.assertEqual(program.invoke("scratchpad"), {"ok": True, "value": ""})
        # The bridge's own refusals.
        raw = program.driver.execute_async_script(
            """const done = arguments[0];
               const send = (m) => window.webkit.messageHandlers.murmelo.postMessage(m)
                   .then((a) => JSON.parse(a).error);
               Promise.all([send("{"), send('{"command":"history","args":[1]}'),
                            send('{"args":{}}')]).then(done);""")
        self.assertEqual(raw, ["The call is not a JSON object.",
                               "The arguments of a command must be an object.",
                               "The call names no command."])
        self.assertIn("ok", program.invoke("no_such_command"))
        self.assertFalse(program.invoke("no_such_command")["ok"])

    def test_worker_thread_events_reach_both_pages_in_order(self):
        program = self.start_attached()
        record = """window.levels = []; murmelo.listen('mic-level', (v) => window.levels.push(v));"""
        program.page("pill.html").execute_script(record)
        program.page("index.html").execute_script(record)

        # The microphone test emits its level from the capture thread; speech into the virtual
        # microphone makes the levels differ from each other.
        speech = subprocess.Popen(["espeak-ng", "-v", "en-us", "hello world, this is a test of levels"],
                                  env=dict(os.environ, PULSE_SINK="micfeed"))
        self.assertEqual(program.invoke("mic_test_start", {"mic": ""}), {"ok": True, "value": None})
        speech.wait(60)
        wait_until(lambda: len(set(program.driver.execute_script("return window.levels"))) > 3,
                   60, "varied levels")
        self.assertEqual(program.invoke("mic_test_stop"), {"ok": True, "value": None})
        main_levels = wait_until(
            lambda: program.driver.execute_script("return window.levels"), 10, "levels")
        pill_levels = program.page("pill.html").execute_script("return window.levels")
        # The pill may have seen a few more that arrived after the read above.
        self.assertGreater(len(main_levels), 3)
        self.assertEqual(pill_levels[:len(main_levels)], main_levels)

    def test_pages_reach_nothing_outside_the_program(self):
        # A listener on loopback that counts every connection the page might make.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        listener.settimeout(0.2)
        port = listener.getsockname()[1]
        connections = []
        stop = threading.Event()

        def accept():
            while not stop.is_set():
                try:
                    connections.append(listener.accept()[0])
                except socket.timeout:
                    pass
        thread = threading.Thread(target=accept)
        thread.start()
        try:
            program = self.start_attached()
            outcome = program.driver.execute_async_script(
                """const [base, done] = arguments;
                   const violations = [];
                   document.addEventListener('securitypolicyviolation',
                                             (e) => violations.push(e.effectiveDirective));
                   const load = (tag, attr, src) => new Promise((resolve) => {
                     const el = document.createElement(tag);
                     el.onload = () => resolve('loaded');
                     el.onerror = () => resolve('refused');
                     el[attr] = src;
                     document.body.append(el);
                   });
                   Promise.all([
                     fetch(base + 'data').then(() => 'loaded', () => 'refused'),
                     load('script', 'src', base + 'script.js'),
                     load('img', 'src', base + 'image.png'),
                     load('img', 'src', 'data:image/gif;base64,R0lGODlhAQABAAAAACw=')
                   ]).then((results) => setTimeout(() => done({results, violations}), 500));""",
                "http://127.0.0.1:%d/" % port)
        finally:
            stop.set()
            thread.join()
            listener.close()
        self.assertEqual(outcome["results"], ["refused", "refused", "refused", "loaded"])
        self.assertEqual(sorted(outcome["violations"]), ["connect-src", "img-src", "script-src-elem"])
        self.assertEqual(connections, [])

    def test_open_url_opens_only_the_services_pages(self):
        env, opened = stub_browser(self.home)
        env["MURMELO_SERVICE_URL"] = "https://quorvane.test/"
        program = self.start_attached(env)
        refused = Exception("Only Quorvane pages can be opened.")
        self.check_table(program, [
            ("open_url", {"url": "https://quorvane.test/murmelo/help"}, None),
            ("open_url", {"url": "http://quorvane.test/murmelo/help"}, refused),
            ("open_url", {"url": "https://example.org/murmelo/help"}, refused),
            ("open_url", {"url": "https://quorvane.test.example.org/"}, refused),
            ("open_url", {"url": "https://quorvane.test"}, refused),
        ])
        self.assertEqual(read_lines(opened), ["https://quorvane.test/murmelo/help"])

if __name__ == "__main__":
    unittest.main()
