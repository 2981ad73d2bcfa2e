"""End-to-end: whole runs of the Linux updater from a temporary install
folder against local web servers in a private network namespace: Debian's
Python http.server for plain publishing, the scripted server for failures.
One test per outcome of a run."""

import io
import os
import pty
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import time
import unittest
import zipfile

from harness import STUB, Install, read_stderr_line, stop, wait_for
from scripted_server import ScriptedServer

START = "Update: Update Start."
SEVER = "Error: Update Sever Error."


def make_package(entries):
    """A ZIP archive of (name, content, mode) entries; content None makes a
    folder. Unix modes are stored so that the program stays executable."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
        for name, content, mode in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
            info.create_system = 3
            info.external_attr = mode << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, content or b"")
    return data.getvalue()


class WebServer:
    """Debian's own Python http.server, publishing a folder on port 80."""

    def __init__(self, folder, address="127.0.0.1"):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-m", "http.server", "80", "--bind", address,
             "--directory", folder],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if not wait_for(lambda: self._listening(address), timeout=10):
            raise RuntimeError("http.server did not start")

    @staticmethod
    def _listening(address):
        with socket.socket() as s:
            return s.connect_ex((address, 80)) == 0

    def requests(self):
        """The request lines the server logged; it is stopped first."""
        self.process.terminate()
        self.process.wait(timeout=10)
        log = self.process.stderr.read().decode(errors="replace")
        return [line.split('"')[1] for line in log.splitlines() if '"' in line]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        if not self.process.stderr.closed:
            self.process.stderr.close()


class UpdateTest(unittest.TestCase):
    def setUp(self):
        self.install = Install()
        self.addCleanup(self.install.close)
        self.site = tempfile.mkdtemp(prefix="update-site-")
        self.addCleanup(shutil.rmtree, self.site, ignore_errors=True)
        self.install.write("version.txt", "1.0")
        # Newer than the package's copy: it is replaced all the same.
        os.utime(self.install.path("version.txt"),
                 (time.time() + 3600, time.time() + 3600))

    def settings(self, package="http://127.0.0.1/u.zip",
                 document="http://127.0.0.1/update.txt",
                 fallback="127.0.0.1", installed="1.0"):
        self.install.write("main_serial.txt", "\r\n".join(
            [package, installed, document, fallback]) + "\r\n")

    def publish(self, version="2.0", package=True, update_url=None,
                details=None):
        lines = [f"Version={version}"]
        if update_url:
            lines.append(f"UpdateURL={update_url}")
        if details:
            lines.append(f"Details={details}")
        with open(os.path.join(self.site, "update.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
        if package:
            with open(STUB, "rb") as f:
                program = f.read()
            with open(os.path.join(self.site, "u.zip"), "wb") as f:
                f.write(make_package([
                    ("Velto20.exe", program, stat.S_IFREG | 0o755),
                    ("version.txt", b"2.0", stat.S_IFREG | 0o644),
                    ("lang/", None, stat.S_IFDIR | 0o755),
                    ("lang/de.txt", b"Hallo", stat.S_IFREG | 0o644)]))

    def serve(self, address="127.0.0.1"):
        server = WebServer(self.site, address)
        self.addCleanup(server.stop)
        return server

    def read(self, name):
        with open(self.install.path(name), "rb") as f:
            return f.read()

    def assert_updated(self):
        self.assertEqual(self.read("version.txt"), b"2.0")
        self.assertEqual(self.read("lang/de.txt"), b"Hallo")
        self.assertTrue(os.path.exists(self.install.path("u.zip")))
        [launch] = self.install.wait_for_launches()
        self.assertEqual(launch.args, ["-open", "report.txt"])
        # The main program starts in the install folder after an update.
        self.assertEqual(launch.cwd, self.install.folder)

    def test_no_newer_version_launches_at_once(self):
        self.settings(installed="2.0")
        self.publish(version="2.0")
        server = self.serve()
        self.assertEqual(self.install.run(["-open"]), (0, ""))
        [launch] = self.install.wait_for_launches()
        self.assertEqual((launch.args, launch.cwd),
                         (["-open"], self.install.elsewhere))
        self.assertEqual(self.read("version.txt"), b"1.0")
        self.assertEqual(server.requests(), ["GET /update.txt   HTTP/1.0"])

    def test_update_is_downloaded_applied_and_the_program_restarted(self):
        self.settings()
        self.publish()
        server = self.serve()
        running = subprocess.Popen([self.install.path("Velto20.exe"),
                                    "--stay"])
        self.addCleanup(running.kill)
        wait_for(lambda: os.path.exists(self.install.path("launched.txt")))
        os.remove(self.install.path("launched.txt"))

        # On a terminal the "Update Start." box waits for Enter: the running
        # main program must be gone by then.
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        process = subprocess.Popen(
            self.install.command(["-open", "report.txt"]),
            cwd=self.install.elsewhere, env=self.install.env(),
            stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        os.close(slave)
        self.install.processes.append(process)
        self.assertEqual(read_stderr_line(process), START)
        self.assertEqual(running.wait(timeout=5), -signal.SIGKILL)
        self.assertFalse(os.path.exists(self.install.path("launched.txt")))
        os.write(master, b"\n")
        self.assertEqual(process.wait(timeout=30), 0)
        self.assert_updated()
        self.assertEqual(server.requests(),
                         ["GET /update.txt   HTTP/1.0", "GET /u.zip   HTTP/1.0"])

    def test_package_address_and_server_address_come_from_the_document(self):
        # Settings line 1 names a package that does not exist; the host in
        # both URLs does not resolve, so every fetch goes through the
        # addresses, the document's "Details" one for the package.
        self.settings(package="http://nowhere.invalid/missing.zip",
                      document="http://nowhere.invalid/update.txt",
                      fallback="127.0.0.1")
        self.publish(update_url="http://nowhere.invalid/u.zip",
                     details="127.0.0.3")
        document_server = self.serve("127.0.0.1")
        package_server = self.serve("127.0.0.3")
        code, err = self.install.run(["-open", "report.txt"])
        self.assertEqual((code, err), (0, START + "\n"))
        self.assert_updated()
        self.assertEqual(document_server.requests(),
                         ["GET /update.txt   HTTP/1.0"])
        self.assertEqual(package_server.requests(), ["GET /u.zip   HTTP/1.0"])

    def test_document_unreachable_reports_and_launches(self):
        self.settings(fallback="127.0.0.2")  # nothing listens anywhere
        self.assertEqual(self.install.run(["x"]), (0, SEVER + "\n"))
        self.assertEqual(self.install.wait_for_launches()[0].args, ["x"])
        self.assertEqual(self.read("version.txt"), b"1.0")

    def test_damaged_package_is_reported_and_the_program_still_starts(self):
        self.settings()
        self.publish()
        with open(os.path.join(self.site, "u.zip"), "wb") as f:
            f.write(b"PK\x03\x04 this is no archive")
        self.serve()
        code, err = self.install.run(["-open", "report.txt"])
        self.assertEqual(code, 0)
        lines = err.splitlines()
        self.assertEqual(lines[0], START)
        self.assertEqual(len(lines), 2, err)
        self.assertTrue(lines[1].startswith("Update: "), err)
        self.assertEqual(self.read("version.txt"), b"1.0")
        self.assertEqual(len(self.install.wait_for_launches()), 1)


class BrowserTest(unittest.TestCase):
    """The package cannot be fetched: its address goes to the browser, or
    the failure box when there is none, and the copy stays open."""

    def setUp(self):
        self.install = Install()
        self.addCleanup(self.install.close)
        self.install.write("main_serial.txt",
                           "http://127.0.0.4/u.zip?v=2\r\n1.0\r\n"
                           "http://127.0.0.1/update.txt\r\n127.0.0.2\r\n")
        # Only the document is served: nothing listens at the package's
        # address or at the fallback address.
        self.server = ScriptedServer("127.0.0.1", [[
            b"HTTP/1.0 200 OK\r\n\r\nVersion=2.0\n"]])
        self.addCleanup(self.server.stop)
        self.bin = os.path.join(self.install.root, "bin")
        os.mkdir(self.bin)

    def start(self, with_browser):
        if with_browser:
            record = os.path.join(self.install.root, "browsed.txt")
            script = os.path.join(self.bin, "xdg-open")
            with open(script, "w") as f:
                f.write(f'#!/bin/sh\nprintf "%s" "$1" > {record}\n')
            os.chmod(script, 0o755)
        path = self.bin + ":/usr/bin:/bin"
        first = self.install.start(["-open"], PATH=path)
        self.assertEqual(read_stderr_line(first), START)
        self.assertEqual(read_stderr_line(first, timeout=40), SEVER)
        return first

    def test_browser_shows_the_package_address_and_the_copy_stays_open(self):
        first = self.start(with_browser=True)
        record = os.path.join(self.install.root, "browsed.txt")
        self.assertTrue(wait_for(lambda: os.path.exists(record)))
        with open(record) as f:
            self.assertEqual(f.read(), "http://127.0.0.4/u.zip?v=2")
        time.sleep(0.3)
        self.assertIsNone(first.poll())
        # A new start ends at once while this copy stays open.
        self.assertEqual(self.install.run(["-open"], timeout=10), (0, ""))
        # Closed after the browser step: exit code 1.
        self.assertEqual(stop(first), 1)
        self.assertEqual(self.install.launches(), [])

    def test_a_leading_blank_before_the_address_is_dropped(self):
        # The document's line "UpdateURL: ..." gives the address with the
        # blank after the separator.
        self.server.stop()
        self.server = ScriptedServer("127.0.0.1", [[
            b"HTTP/1.0 200 OK\r\n\r\nVersion=2.0\n"
            b"UpdateURL: http://127.0.0.4/u.zip\n"]])
        self.addCleanup(self.server.stop)
        self.start(with_browser=True)
        record = os.path.join(self.install.root, "browsed.txt")
        self.assertTrue(wait_for(lambda: os.path.exists(record)))
        with open(record) as f:
            self.assertEqual(f.read(), "http://127.0.0.4/u.zip")

    def test_browser_that_cannot_be_started_reaches_the_failure_box(self):
        first = self.start(with_browser=False)
        line = read_stderr_line(first)
        self.assertTrue(line.startswith("Update: "), line)
        self.assertTrue(line.endswith("."), line)
        time.sleep(0.3)
        self.assertIsNone(first.poll())
        self.assertEqual(stop(first), 1)
        self.assertEqual(self.install.launches(), [])


class PackageFileTest(unittest.TestCase):
    """"u.zip" cannot be created: the failure box, and nothing launched."""

    def test_package_file_that_cannot_be_created(self):
        install = Install()
        self.addCleanup(install.close)
        install.write("main_serial.txt", "http://127.0.0.1/u.zip\r\n1.0\r\n"
                      "http://127.0.0.1/update.txt\r\n127.0.0.1\r\n")
        os.mkdir(install.path("u.zip"))  # a folder in the package's place
        process = install.start([])
        line = read_stderr_line(process)
        self.assertEqual(line, "Update: Is a directory.")
        self.assertEqual(stop(process), 1)
        self.assertEqual(install.launches(), [])


if __name__ == "__main__":
    unittest.main()
