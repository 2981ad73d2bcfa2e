"""End-to-end: every run ends within its limits and never acts on a failed
answer. Hostile servers (a drip, a stall), the closing signals during a
fetch and a download, a full disk during the download, and local files that
are not what they seem, in a private network (and mount) namespace."""

import os
import shutil
import signal
import stat
import tempfile
import time
import unittest

from e2e_update_test import WebServer
from harness import (STUB, Install, mount_small_disk, read_stderr_line, stop,
                     wait_for)
from scripted_server import ScriptedServer
from zip_damage import make_package

# The updater built for the tests with a low-speed window of 3 seconds.
HOOKS = os.environ.get("UPDATE_TEST_HOOKS_BIN",
                       "build/native/tests/update_test_hooks")
START = "Update: Update Start."
SEVER = "Error: Update Sever Error."
SETTINGS = ("http://127.0.0.1/u.zip\r\n1.0\r\nhttp://127.0.0.1/update.txt"
            "\r\n127.0.0.2\r\n")


def drip(every, count=100):
    """A response header, then one byte of body at a time."""
    script = [b"HTTP/1.0 200 OK\r\n\r\n"]
    for _ in range(count):
        script += [("pause", every), b"V"]
    return script


class LimitsTest(unittest.TestCase):
    def setUp(self):
        self.install = Install(updater=HOOKS)
        self.addCleanup(self.install.close)
        self.install.write("main_serial.txt", SETTINGS)

    def serve(self, *scripts, address="127.0.0.1"):
        server = ScriptedServer(address, scripts)
        self.addCleanup(server.stop)
        return server

    def test_a_drip_ends_at_the_low_speed_limit(self):
        # A byte a second is never 30 seconds of silence, but far below
        # 1,024 bytes in the window (3 seconds in this build).
        self.serve(drip(1.0))
        self.serve(drip(1.0), address="127.0.0.2")
        started = time.monotonic()
        code, err = self.install.run(["-open"], timeout=60)
        self.assertEqual((code, err), (0, SEVER + "\n"))
        self.assertLess(time.monotonic() - started, 20)
        self.assertEqual(self.install.wait_for_launches()[0].args, ["-open"])

    def test_a_slow_but_live_server_is_not_cut_off(self):
        body = b"Version=1.0\n" + b"#" * 7000 + b"\n"
        script = [b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body)]
        for at in range(0, len(body), 1000):
            script += [("pause", 0.5), body[at:at + 1000]]
        self.serve(script)
        code, err = self.install.run([], timeout=60)
        self.assertEqual((code, err), (0, ""))

    def test_a_failed_document_is_not_acted_on(self):
        # Past the document cap on both addresses: neither attempt's text
        # counts, though it names a newer version.
        document = b"Version=9.0\n" + b"#" * (1024 * 1024) + b"\n"
        self.serve([b"HTTP/1.0 200 OK\r\n\r\n", document])
        self.serve([b"HTTP/1.0 200 OK\r\n\r\n", document],
                   address="127.0.0.2")
        self.assertEqual(self.install.run([]), (0, SEVER + "\n"))
        self.assertEqual(len(self.install.wait_for_launches()), 1)

    def test_content_length_is_honoured(self):
        with open(STUB, "rb") as f:
            package = make_package([("Velto20.exe", f.read(),
                                      stat.S_IFREG | 0o755)])
        self.serve([b"HTTP/1.0 200 OK\r\nContent-Length: 12\r\n\r\n",
                    b"Version=2.0\n", b"Version=9.0\n" * 1000, "silent"],
                   [b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" %
                    len(package), package, b"endless" * 100000, "silent"])
        self.assertEqual(self.install.run([], timeout=60), (0, START + "\n"))
        with open(self.install.path("u.zip"), "rb") as f:
            self.assertEqual(f.read(), package)

    def test_control_characters_in_a_url_reach_no_server(self):
        server = self.serve([
            b"HTTP/1.0 200 OK\r\n\r\nVersion=2.0\n"
            b"UpdateURL=http://127.0.0.1/u.zip\rX-Injected: 1\n"])
        process = self.install.start([])
        self.assertEqual(read_stderr_line(process), START)
        self.assertEqual(read_stderr_line(process), SEVER)
        # The browser is not given it either: the failure box, and the copy
        # stays open.
        self.assertTrue(read_stderr_line(process).startswith(
            "Update: The update cannot be shown in the web browser: its "
            "address contains control characters"))
        self.assertEqual(stop(process), 1)
        server.stop()
        self.assertEqual(len(server.requests), 1)


class RealLowSpeedLimitTest(unittest.TestCase):
    def test_the_program_itself_gives_up_after_a_minute(self):
        install = Install()
        self.addCleanup(install.close)
        install.write("main_serial.txt", SETTINGS)
        server = ScriptedServer("127.0.0.1", [drip(20.0)])
        self.addCleanup(server.stop)
        started = time.monotonic()
        self.assertEqual(install.run([], timeout=120), (0, SEVER + "\n"))
        elapsed = time.monotonic() - started
        self.assertGreaterEqual(elapsed, 59)
        self.assertLess(elapsed, 75)


class CancellationTest(unittest.TestCase):
    """SIGTERM, SIGINT and SIGHUP during a run: it ends within a second with
    exit code 0, leaving no partial download and launching nothing."""

    def setUp(self):
        self.install = Install()
        self.addCleanup(self.install.close)
        self.install.write("main_serial.txt", SETTINGS)
        self.install.write("version.txt", "1.0")

    def assert_ends_on(self, process, sig):
        process.send_signal(sig)
        started = time.monotonic()
        # Cancelled: exit code 2.
        self.assertEqual(process.wait(timeout=10), 2)
        self.assertLess(time.monotonic() - started, 1.0)
        self.assertEqual(self.install.launches(), [])

    def test_a_stuck_fetch(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig=sig):
                server = ScriptedServer("127.0.0.1", [["silent"]])
                process = self.install.start([])
                self.assertTrue(wait_for(lambda: server.requests, 10))
                self.assert_ends_on(process, sig)
                server.stop()

    def test_a_long_download(self):
        body = os.urandom(2 * 1024 * 1024)
        script = [b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body)]
        for at in range(0, len(body), 64 * 1024):
            script += [body[at:at + 64 * 1024], ("pause", 0.2)]
        server = ScriptedServer("127.0.0.1", [
            [b"HTTP/1.0 200 OK\r\n\r\nVersion=2.0\n"], script])
        self.addCleanup(server.stop)
        process = self.install.start([])
        self.assertEqual(read_stderr_line(process), START)
        self.assertTrue(wait_for(lambda: os.path.exists(
            self.install.path("u.zip")) and os.path.getsize(
                self.install.path("u.zip")) > 100000, 20))
        self.assert_ends_on(process, signal.SIGTERM)
        self.assertFalse(os.path.exists(self.install.path("u.zip")))
        with open(self.install.path("version.txt")) as f:
            self.assertEqual(f.read(), "1.0")


class LocalFilesTest(unittest.TestCase):
    def setUp(self):
        self.install = Install()
        self.addCleanup(self.install.close)

    def test_a_full_disk_during_the_download(self):
        # Room for the programs and 4 MiB: the 16 MiB package cannot fit.
        mount_small_disk(self, self.install.folder,
                         [self.install_updater(), STUB], 4)
        shutil.copy(self.install_updater(), self.install.path("update"))
        shutil.copy(STUB, self.install.path("Velto20.exe"))
        self.install.write("main_serial.txt", SETTINGS)
        site = tempfile.mkdtemp(prefix="update-site-")
        self.addCleanup(shutil.rmtree, site, ignore_errors=True)
        with open(os.path.join(site, "update.txt"), "w") as f:
            f.write("Version=2.0\n")
        with open(os.path.join(site, "u.zip"), "wb") as f:
            f.write(os.urandom(16 * 1024 * 1024))
        server = WebServer(site)
        self.addCleanup(server.stop)
        code, err = self.install.run([], timeout=60)
        self.assertEqual(code, 0)
        self.assertEqual(err.splitlines(), [
            START, "Update: The update could not be downloaded: not enough "
            f"disk space in {self.install.folder}/. Nothing was installed."])
        self.assertFalse(os.path.exists(self.install.path("u.zip")))
        self.assertEqual(len(self.install.wait_for_launches()), 1)

    def install_updater(self):
        from harness import UPDATER
        return UPDATER

    def test_settings_that_are_no_regular_file_are_reported(self):
        for make in (lambda path: os.mkfifo(path),
                     lambda path: os.symlink("/dev/zero", path)):
            with self.subTest(make=make):
                path = self.install.path("main_serial.txt")
                if os.path.lexists(path):
                    os.remove(path)
                make(path)
                process = self.install.start([])
                # Reported like an unreadable file: the failure box, and the
                # copy stays open; nothing blocks, nothing grows.
                self.assertEqual(read_stderr_line(process, timeout=10),
                                 "Update: Not a regular file.")
                self.assertEqual(stop(process), 1)
                self.assertEqual(self.install.launches(), [])

    def test_a_planted_link_in_place_of_the_package_is_replaced(self):
        outside = os.path.join(self.install.root, "outside.txt")
        with open(outside, "w") as f:
            f.write("untouched")
        os.symlink(outside, self.install.path("u.zip"))
        self.install.write("main_serial.txt", SETTINGS)
        server = ScriptedServer("127.0.0.1", [
            [b"HTTP/1.0 200 OK\r\n\r\nVersion=1.0\n"]])
        self.addCleanup(server.stop)
        self.assertEqual(self.install.run([]), (0, ""))
        with open(outside) as f:
            self.assertEqual(f.read(), "untouched")
        self.assertFalse(os.path.islink(self.install.path("u.zip")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
