"""The real desktop program in the test desktop (scripts/test-env.sh), driven through its pages.

Each test starts `murmelo` itself, on a fresh home of its own, against the local service, and
attaches a WebDriver session to the running program (the program keeps running after a session).
The X11 side is read back with python-xlib, as a window manager or panel would see it.
"""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

MURMELO = os.environ.get("MURMELO_PATH", "")
MURMELOCTL = os.environ.get("MURMELOCTL_PATH", "")
LOCAL_SERVICE = os.environ.get("MURMELO_LOCAL_SERVICE_PATH", "")
APP_ID = "app.murmelo.Murmelo"


def require_test_desktop():
    """Skips outside the test desktop; inside it a missing facility is a failure."""
    missing = [name for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS") if not os.environ.get(name)]
    for tool in ("WebKitWebDriver", "dbus-monitor"):
        if not shutil.which(tool):
            missing.append(tool)
    if missing and not os.environ.get("MURMELO_TEST_ENV"):
        raise unittest.SkipTest("needs the test desktop: " + ", ".join(missing))
    if missing:
        raise AssertionError("the test desktop lacks " + ", ".join(missing))


def wait_until(predicate, timeout=60, what="the condition"):
    """Polls every 0.1 s; returns the first true value of `predicate`."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.1)


def bus_name_owned(name):
    """Whether a process owns `name` on the session bus."""
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameHasOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                          Gio.DBusCallFlags.NONE, 10000, None)
    return reply.unpack()[0]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def end_process(process, grace=20):
    """Asks `process` to end and kills it when it has not within `grace` seconds."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(grace)


class LocalService:
    """The repository's stand-in for the web service, on a port of its own."""

    def __init__(self, folder, args=()):
        self.out = open(os.path.join(folder, "service.out"), "w+")
        self.err = open(os.path.join(folder, "service.err"), "w+")
        self.process = subprocess.Popen([LOCAL_SERVICE] + list(args), stdout=self.out,
                                        stderr=self.err,
                                        stdin=subprocess.DEVNULL)
        self.url = wait_until(lambda: self._line(self.out, "http://"), 60, "the local service")
        line = wait_until(lambda: self._line(self.err, "speech recognition at "), 60,
                          "the recognition endpoint")
        self.stt_url = line.split(" at ")[1].split(" ")[0]

    @staticmethod
    def _line(stream, text):
        """The first complete line that contains `text`."""
        stream.seek(0)
        for line in stream.read().splitlines(keepends=True):
            if text in line and line.endswith("\n"):
                return line.strip()
        return None

    def requests(self):
        self.err.seek(0)
        return self.err.read()

    def stop(self):
        self.process.terminate()
        self.process.wait(30)
        self.out.close()
        self.err.close()


class Program:
    """One run of the desktop program with a home of its own."""

    def __init__(self, home, service, args=(), extra_env=None, automation=True, executable=None):
        self.home = home
        self.inspector_port = free_port()
        env = dict(os.environ)
        env.update({
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "MURMELO_SERVICE_URL": service.url,
            "MURMELO_STT_URL": service.stt_url,
            "WEBKIT_INSPECTOR_SERVER": "127.0.0.1:%d" % self.inspector_port,
            # GTK and WebKit keep memory until exit on purpose; the sanitizer build would count it.
            "ASAN_OPTIONS": "detect_leaks=0",
        })
        env.update(extra_env or {})
        self.env = env
        argv = [executable or MURMELO] + list(args) + (["--automation"] if automation else [])
        # A program still on the session bus, from before, would take this start for a second
        # launch: it would show its window and this process would end at once.
        wait_until(lambda: not bus_name_owned(APP_ID), 30,
                   "the previous murmelo to leave the session bus")
        self.stdout = open(os.path.join(home, "murmelo.out"), "w+")
        self.stderr = open(os.path.join(home, "murmelo.err"), "w+")
        self.process = subprocess.Popen(argv, env=env, stdout=self.stdout, stderr=self.stderr,
                                        stdin=subprocess.DEVNULL)
        self.driver = None
        self.webdriver = None

    @property
    def data_dir(self):
        return os.path.join(self.home, "data", APP_ID)

    def error_output(self):
        with open(self.stderr.name) as f:
            return f.read()

    def attach(self):
        """A WebDriver session on the running program, through its inspector server."""
        from selenium import webdriver
        from selenium.webdriver.common.options import ArgOptions
        wait_until(lambda: port_open(self.inspector_port) or self.process.poll() is not None, 60,
                   "the program's inspector server")
        if self.process.poll() is not None:
            raise AssertionError("murmelo ended with %s: %s" % (self.process.returncode,
                                                                self.error_output()))
        # Plain options: WebKitGTKOptions would replace the browser options with a launch.
        options = ArgOptions()
        options.set_capability("webkitgtk:browserOptions",
                               {"targetAddress": "127.0.0.1:%d" % self.inspector_port})
        if self.webdriver is None:
            self.webdriver = Driver()
        self.driver = webdriver.Remote(command_executor=self.webdriver.url, options=options)
        self.driver.set_script_timeout(60)
        return self.driver

    def page(self, name):
        """Switches the session to the window whose page is `name` (index.html or pill.html)."""
        from selenium.common.exceptions import InvalidSessionIdException, WebDriverException

        def find():
            try:
                handles = self.driver.window_handles
            except InvalidSessionIdException:
                # On a busy machine the engine now and then drops a session that was made while
                # its views were still being set up; a new one sees the same windows.
                self.attach()
                return False
            for handle in handles:
                try:
                    self.driver.switch_to.window(handle)
                    if self.driver.current_url.endswith("/" + name) and self.driver.execute_script(
                            "return document.readyState === 'complete' && !!window.murmelo"):
                        return True
                except WebDriverException:
                    # A view the engine is still setting up (a busy machine) answers later.
                    continue
            return False
        wait_until(find, 60, "the page " + name)
        return self.driver

    def invoke(self, command, args=None):
        """Runs a command through the page's bridge: {"ok": True, "value": ...} or
        {"ok": False, "error": TEXT}."""
        return self.driver.execute_async_script(
            """const [command, args, done] = arguments;
               murmelo.invoke(command, args).then((value) => done({ok: true, value}),
                                                  (error) => done({ok: false, error}));""",
            command, args if args is not None else {})

    def wait_exit(self, timeout=60):
        return self.process.wait(timeout)

    def stop(self):
        if self.driver is not None:
            try:
                self.driver.quit()
            except Exception:  # the program may already be gone
                pass
            self.driver = None
        if self.webdriver is not None:
            self.webdriver.close()
            self.webdriver = None
        end_process(self.process)
        self.stdout.close()
        self.stderr.close()


class Driver:
    """A WebKitWebDriver for one program's sessions. Not shared between programs: a driver notices
    the end of an earlier program's connection only when it gets to it, which on a loaded machine
    can be after the next program's session began, and that session then reads as invalid."""

    def __init__(self):
        self.port = free_port()
        self.process = subprocess.Popen(["WebKitWebDriver", "--port=%d" % self.port],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        stdin=subprocess.DEVNULL)
        self.url = "http://127.0.0.1:%d" % self.port
        wait_until(lambda: port_open(self.port), 30, "WebKitWebDriver")

    def close(self):
        end_process(self.process)


def stub_browser(folder):
    """An xdg-open that records the addresses it is given, first on PATH: (environment, log)."""
    bin_dir = os.path.join(folder, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    opened = os.path.join(folder, "opened")
    script = os.path.join(bin_dir, "xdg-open")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % opened)
    os.chmod(script, 0o755)
    return {"PATH": bin_dir + os.pathsep + os.environ["PATH"]}, opened


def read_lines(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def complete_sign_in(service, opened, count=1):
    """Plays the browser's part once the program opened its sign-in page (the `count`-th address
    in the stub browser's log): the local service then calls the program back."""
    import urllib.request
    connect = wait_until(lambda: len(read_lines(opened)) >= count and read_lines(opened)[count - 1],
                         60, "the sign-in page")
    if not connect.startswith(service.url):
        raise AssertionError("not the service's sign-in page: " + connect)
    urllib.request.urlopen(connect, timeout=60).read()


def write_settings(data_dir, **changes):
    """Writes settings.json as the program would save it, with `changes` over the defaults."""
    out = subprocess.run([MURMELOCTL, "--data-dir", data_dir, "settings"], check=True,
                         capture_output=True, text=True).stdout
    settings = json.loads(out)
    settings.update(changes)
    with open(os.path.join(data_dir, "settings.json"), "w") as f:
        json.dump(settings, f, indent=2, ensure_ascii=False)


class DesktopTest(unittest.TestCase):
    """A fresh home and local service for each test; every program started is stopped."""

    @classmethod
    def setUpClass(cls):
        require_test_desktop()
        cls.scratch = tempfile.mkdtemp(prefix="murmelo-desktop-")
        cls.service = LocalService(cls.scratch)

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        self.home = tempfile.mkdtemp(dir=self.scratch)
        self.programs = []

    def run(self, result=None):
        """Runs the test; each failure it adds carries the standard error of every program the
        test started, so that a failure in the program explains itself."""
        self.programs = []
        if result is None:
            return super().run(result)
        counts = len(result.failures), len(result.errors)
        outcome = super().run(result)
        for found, count in zip((result.failures, result.errors), counts):
            for index in range(count, len(found)):
                test, text = found[index]
                found[index] = (test, text + self.programs_error_output())
        return outcome

    def programs_error_output(self, lines=80):
        """The last `lines` of each program's standard error, in the order they were started."""
        parts = []
        for number, program in enumerate(self.programs, 1):
            tail = program.error_output().rstrip().splitlines()[-lines:]
            parts.append("\n--- standard error of murmelo #%d (%s; exit status %s):\n%s" % (
                number, " ".join(program.process.args[1:]), program.process.poll(),
                "\n".join(tail) or "(nothing)"))
        return "".join(parts)

    def tearDown(self):
        for program in reversed(self.programs):
            program.stop()

    def start(self, args=(), extra_env=None, automation=True, home=None):
        program = Program(home or self.home, self.service, args, extra_env, automation)
        self.programs.append(program)
        return program
