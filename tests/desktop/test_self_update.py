"""The per-user archive updating itself, end to end: a copy unpacked into a folder of its own, built
to trust a key made for this run, finds a newer release on the local service, installs it in its
folder's place and restarts into it; a release whose signature another key made leaves it alone.

Both releases are made with scripts/release.sh in build folders of their own (the older one at the
project's version, the newer one with MURMELO_VERSION_OVERRIDE), so this test costs two partial
builds; with ccache they share the normal build's objects.
"""

import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from gi.repository import GLib

from harness import (LocalService, Program, free_port, port_open, require_test_desktop,
                     wait_until)
from test_close_to_tray import NotificationMonitor
from test_tray import Watcher

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# The two release builds live in BUILDS-older and BUILDS-newer between runs, with the build type
# whose objects they share. ccache finds the normal build's objects only for build folders at the
# same depth below the source tree as it (the compiler sees paths relative to the build folder).
BUILDS = os.environ.get("MURMELO_SELF_UPDATE_BUILDS", "")
BUILD_TYPE = os.environ.get("MURMELO_BUILD_TYPE", "RelWithDebInfo")
INSTALLING = "Installing update {}…"
INSTALL_FAILED = "The update could not be installed. Please try again later."


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"^project\(Murmelo VERSION ([0-9.]+)", f.read(), re.M).group(1)


def make_key(folder, name):
    """A minisign key pair without a password: (secret key file, public key file)."""
    secret, public = os.path.join(folder, name + ".key"), os.path.join(folder, name + ".pub")
    subprocess.run(["minisign", "-G", "-W", "-s", secret, "-p", public], check=True,
                   stdout=subprocess.DEVNULL)
    return secret, public


def make_release(secret_key, version_override, build, out):
    """scripts/release.sh in `build`; returns `out`, which holds the archive and latest.json."""
    # The protocol descriptions where the normal build found them: the test desktop's home is not
    # the one they were fetched into.
    protocols = os.environ.get("MURMELO_WAYLAND_PROTOCOLS")
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=" + BUILD_TYPE,
                    "-DMURMELO_BUILD_TESTS=OFF", "-DMURMELO_BUILD_BENCH=OFF",
                    "-DMURMELO_VERSION_OVERRIDE=" + version_override] +
                   (["-DMURMELO_WAYLAND_PROTOCOLS=" + protocols] if protocols else []),
                   check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ, MURMELO_RELEASE_BUILD_DIR=build, CMAKE_BUILD_TYPE=BUILD_TYPE)
    subprocess.run(["nice", "-n", "10", os.path.join(ROOT, "scripts", "release.sh"), secret_key,
                    out], check=True, env=env, stdout=subprocess.DEVNULL)
    return out


def archive_of(release_dir):
    with open(os.path.join(release_dir, "latest.json")) as f:
        manifest = json.load(f)
    return os.path.join(release_dir, manifest["platforms"]["linux-x86_64"]["url"])


def file_hashes(folder):
    """Every file under `folder` by its path inside it, with the SHA-256 of its content."""
    hashes = {}
    for top, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                hashes[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return hashes


def archive_hashes(archive):
    """The same for the files of the archive's one folder."""
    hashes = {}
    with tarfile.open(archive) as tar:
        for member in tar.getmembers():
            if member.isfile():
                name = member.name.split("/", 1)[1]
                hashes[name] = hashlib.sha256(tar.extractfile(member).read()).hexdigest()
    return hashes


def dead_process_id():
    """A process id no process has now."""
    pid = 4000000
    while os.path.exists("/proc/%d" % pid):
        pid -= 1
    return pid


def running_executable(process):
    """The inode of the program file the process runs now."""
    return os.stat("/proc/%d/exe" % process.pid).st_ino


class SelfUpdate(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_test_desktop()
        if not shutil.which("minisign"):
            raise unittest.SkipTest("needs minisign")
        if not BUILDS:
            raise unittest.SkipTest("needs MURMELO_SELF_UPDATE_BUILDS")
        cls.scratch = tempfile.mkdtemp(prefix="murmelo-self-update-")
        trusted, _ = make_key(cls.scratch, "trusted")
        stranger, _ = make_key(cls.scratch, "stranger")
        cls.old_version = project_version()
        parts = cls.old_version.split(".")
        cls.new_version = ".".join(parts[:-1] + [str(int(parts[-1]) + 1)])

        cls.old = make_release(trusted, "", BUILDS + "-older",
                               os.path.join(cls.scratch, "older"))
        cls.new = make_release(trusted, cls.new_version, BUILDS + "-newer",
                               os.path.join(cls.scratch, "newer"))
        # The newer archive as it is, with a signature the program's key did not make.
        cls.forged = os.path.join(cls.scratch, "forged")
        os.makedirs(cls.forged)
        archive = shutil.copy(archive_of(cls.new), cls.forged)
        subprocess.run(["minisign", "-S", "-s", stranger, "-m", archive, "-x", archive + ".minisig"],
                       check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(cls.new, "latest.json")) as f:
            manifest = json.load(f)
        with open(archive + ".minisig", "rb") as f:
            manifest["platforms"]["linux-x86_64"]["signature"] = base64.b64encode(f.read()).decode()
        with open(os.path.join(cls.forged, "latest.json"), "w") as f:
            json.dump(manifest, f)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        self.home = tempfile.mkdtemp(dir=self.scratch)
        self.apps = os.path.join(self.home, "apps")
        os.makedirs(self.apps)
        with tarfile.open(archive_of(self.old)) as tar:
            tar.extractall(self.apps)
        self.folder = os.path.join(self.apps, "murmelo")
        self.executable = os.path.join(self.folder, "murmelo")
        self.monitor = NotificationMonitor(self.home)
        self.watcher = Watcher()
        self.services = []
        self.program = None

    def tearDown(self):
        if self.program is not None:
            self.program.stop()
        for service in self.services:
            if service.process.poll() is None:
                service.stop()
        self.watcher.close()
        self.monitor.stop()

    def service(self, *args):
        folder = tempfile.mkdtemp(dir=self.home)
        service = LocalService(folder, args)
        self.services.append(service)
        return service

    def start(self, service):
        # A release build takes no --automation: what it does shows on the bus and in its folder.
        self.program = Program(self.home, service, executable=self.executable, automation=False)
        return self.program

    def notified(self, body):
        return wait_until(lambda: ("Murmelo", body) in self.monitor.calls(), 120,
                          "the notification " + body)

    def test_a_newer_release_is_installed_and_the_program_restarts_into_it(self):
        program = self.start(self.service("--release-dir", self.new))
        old_executable = running_executable(program.process)

        # The check at start-up finds the newer release and installs it.
        self.notified(INSTALLING.format(self.new_version))

        def restarted():
            if program.process.poll() is not None:
                raise AssertionError("murmelo ended with %s: %s" % (program.process.returncode,
                                                                    program.error_output()))
            installed = os.stat(self.executable).st_ino
            return installed != old_executable and running_executable(program.process) == installed
        wait_until(restarted, 180, "the program restarted from its new folder")

        # The folder holds exactly the newer archive, and nothing else is left beside it.
        self.assertEqual(os.listdir(self.apps), ["murmelo"])
        self.assertEqual(file_hashes(self.folder), archive_hashes(archive_of(self.new)))

    def test_a_release_signed_by_another_key_leaves_the_running_copy_alone(self):
        # First a service without a release, so that the check at start-up finds nothing; then one
        # on the same address offering the forged release, for the tray's check.
        port = str(free_port())
        quiet = self.service("--port", port)
        program = self.start(quiet)
        sender, _ = self.watcher.spin(lambda: self.watcher.items and self.watcher.items[0], 120)
        wait_until(lambda: "GET /murmelo/latest.json" in quiet.requests(), 120,
                   "the check at start-up")
        quiet.stop()
        offering = self.service("--port", port, "--release-dir", self.forged)
        before = file_hashes(self.folder)
        executable = running_executable(program.process)

        layout = self.watcher.call(sender, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, []))).unpack()[1]
        check = [child[0] for child in layout[2] if child[1].get("label") == "Check for updates"]
        self.watcher.call(sender, "/MenuBar", "com.canonical.dbusmenu", "Event",
                          GLib.Variant("(isvu)", (check[0], "clicked", GLib.Variant("s", ""), 0)))

        self.notified(INSTALLING.format(self.new_version))
        self.notified(INSTALL_FAILED)
        # It was the signature that failed: the archive itself arrived.
        self.assertIn("GET /murmelo/releases/" + os.path.basename(archive_of(self.forged)),
                      offering.requests())
        self.assertIsNone(program.process.poll())
        self.assertEqual(running_executable(program.process), executable)
        self.assertEqual(os.listdir(self.apps), ["murmelo"])
        self.assertEqual(file_hashes(self.folder), before)

    def test_a_start_after_a_crash_between_the_two_renames_puts_the_folder_back(self):
        # Where a crash between the swap's two renames leaves things: the running copy moved aside
        # into its staging folder, no program folder, and another install's leftovers.
        staging = os.path.join(self.apps, ".murmelo.update-%d-1-0" % dead_process_id())
        os.makedirs(staging)
        os.rename(self.folder, os.path.join(staging, "previous"))
        leftover = os.path.join(self.apps, ".murmelo.update-%d-2-0" % dead_process_id())
        os.makedirs(os.path.join(leftover, "murmelo"))
        expected = archive_hashes(archive_of(self.old))

        self.executable = os.path.join(staging, "previous", "murmelo")
        program = self.start(self.service())
        wait_until(lambda: os.path.isdir(self.folder) and not os.path.exists(staging), 60,
                   "the program folder back")
        self.assertEqual(sorted(os.listdir(self.apps)), ["murmelo"])
        self.assertEqual(file_hashes(self.folder), expected)
        self.assertIsNone(program.process.poll(), program.error_output())

    def test_a_release_build_lets_nothing_drive_its_pages(self):
        # Asked for automation, it refuses and says why.
        done = subprocess.run([self.executable, "--automation"], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("--automation is accepted only by builds made for testing", done.stderr)
        # Started with the inspector variable set (the harness sets it for every program), it runs,
        # and the web engine listens on no port.
        program = self.start(self.service())
        self.watcher.spin(lambda: self.watcher.items and self.watcher.items[0], 120)
        self.assertIsNone(program.process.poll(), program.error_output())
        self.assertIn("WEBKIT_INSPECTOR_SERVER", program.env)
        self.assertFalse(port_open(program.inspector_port))


if __name__ == "__main__":
    unittest.main()
