"""End-to-end: the HTTP download over real sockets, run by a small program
with the POSIX services against local servers in a private network
namespace: a scripted server for byte-exact cases and Python's own
http.server for a large plain download."""

import hashlib
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from harness import wait_for
from scripted_server import ScriptedServer

TOOL = os.environ.get("DOWNLOAD_TOOL_BIN", "build/native/tests/download_tool")
BOX = "Error: Update Sever Error."
FILE, TEXT = 1, 2


def response(body, length=None):
    length = len(body) if length is None else length
    return b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % length + body


class Run:
    def __init__(self, code, out, err):
        self.code, self.text = code, out
        lines = err.decode(errors="replace").splitlines()
        self.boxes = [line for line in lines if line.startswith("Error: ")]
        self.fields = lines[-1] if lines else ""
        self.err = err


class DownloadTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="update-net-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.tool = os.path.join(self.folder, "download_tool")
        shutil.copy(TOOL, self.tool)

    def serve(self, address, *scripts):
        server = ScriptedServer(address, scripts)
        self.addCleanup(server.stop)
        return server

    def download(self, url, mode, fallback="127.0.0.2", limits=None,
                 timeout=60, prefix=()):
        args = list(prefix) + [self.tool, url, str(mode), fallback]
        if limits:
            args += [str(limits[0]), str(limits[1])]
        process = subprocess.run(args, cwd=self.folder, capture_output=True,
                                 stdin=subprocess.DEVNULL, timeout=timeout)
        return Run(process.returncode, process.stdout, process.stderr)

    def package(self):
        with open(os.path.join(self.folder, "u.zip"), "rb") as f:
            return f.read()

    def test_document_through_the_host_name(self):
        # The server stays silent after the "@": only the program's own
        # close ends the transfer before the half-minute receive limit.
        server = self.serve("127.0.0.1", [b"HTTP/1.0 200 OK\r\n\r\n",
                                          b"Version=3.0\nDetails=x\n@",
                                          "silent"])
        with open(os.path.join(self.folder, "u.zip"), "wb") as f:
            f.write(b"an old package")
        run = self.download("http://localhost/doc.txt?v=1", TEXT, timeout=20)
        self.assertEqual(run.code, 0, run.err)
        self.assertEqual(run.text, b"Version=3.0\nDetails=x\n@")
        self.assertEqual(server.requests, [
            b"GET /doc.txt?v=1   HTTP/1.0\r\nHost: localhost\r\n\r\n"])
        self.assertEqual(run.fields, "attempts=1 completed=1")
        self.assertEqual(run.boxes, [])
        self.assertEqual(self.package(), b"")

    def test_unresolvable_host_falls_back_to_the_dotted_address(self):
        server = self.serve("127.0.0.2", [b"HTTP/1.0 200 OK\r\n\r\n",
                                          b"Version=3.0\n"])
        run = self.download("http://update.invalid/dir/doc.txt", TEXT)
        self.assertEqual(run.text, b"Version=3.0\n")
        self.assertEqual(server.requests, [
            b"GET /dir/doc.txt   HTTP/1.0\r\nHost: \r\n\r\n"])
        self.assertEqual(run.fields, "attempts=2 completed=1")
        self.assertEqual(run.boxes, [])

    def test_both_attempts_failing_show_one_box(self):
        for mode in (TEXT, FILE):
            with self.subTest(mode=mode):
                run = self.download("http://127.0.0.1/u.zip", mode,
                                    fallback="127.0.0.3")
                self.assertEqual(run.code, 0, run.err)
                self.assertEqual(run.boxes, [BOX])
                self.assertEqual(run.fields, "attempts=2 completed=0")
                self.assertEqual(run.text, b"")
        # A fallback that is no strict dotted address fails at its open.
        for fallback in ("127.1", "127.0.0.02", " 127.0.0.2", ""):
            with self.subTest(fallback=fallback):
                server = self.serve("127.0.0.2", [b"HTTP/1.0 200 OK\r\n\r\n@"])
                run = self.download("http://update.invalid/", TEXT,
                                    fallback=fallback)
                self.assertEqual(run.boxes, [BOX])
                server.stop()
                self.assertEqual(server.requests, [])

    def test_package_of_exactly_content_length_on_a_connection_left_open(self):
        body = bytes(range(256)) * 40
        server = self.serve("127.0.0.1", [
            response(body[:100], len(body)), ("pause", 0.1), body[100:5000],
            ("pause", 0.1), body[5000:], "silent"])
        run = self.download("http://127.0.0.1/pkg/u.zip", FILE, timeout=20)
        self.assertEqual(run.fields, "attempts=1 completed=1")
        self.assertEqual(self.package(), body)
        self.assertEqual(server.requests, [
            b"GET /pkg/u.zip   HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"])

    def test_header_end_split_across_receives(self):
        self.serve("127.0.0.1", [b"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r",
                                 ("pause", 0.2), b"\nhello"])
        run = self.download("http://127.0.0.1/u.zip", FILE)
        self.assertEqual(self.package(), b"hello")
        self.assertEqual(run.fields, "attempts=1 completed=1")

    def test_reset_during_the_package_starts_again_from_zero(self):
        body = os.urandom(300000)
        self.serve("127.0.0.1", [response(body[:150000], len(body)),
                                 ("pause", 0.2), "reset"])
        second = self.serve("127.0.0.2", [response(body)])
        run = self.download("http://127.0.0.1/u.zip", FILE)
        self.assertEqual(run.fields, "attempts=2 completed=1")
        self.assertEqual(self.package(), body)
        self.assertEqual(second.requests, [
            b"GET /u.zip   HTTP/1.0\r\nHost: \r\n\r\n"])

    def test_silent_server_runs_out_of_time(self):
        self.serve("127.0.0.1", [b"HTTP/1.0 200 OK\r\n", "silent"])
        self.serve("127.0.0.2", [b"HTTP/1.0 200 OK\r\n\r\nfrom the fallback"])
        started = time.monotonic()
        run = self.download("http://127.0.0.1/doc.txt", TEXT,
                            limits=(1000, 1000))
        self.assertEqual(run.text, b"from the fallback")
        self.assertEqual(run.fields, "attempts=2 completed=1")
        self.assertGreaterEqual(time.monotonic() - started, 1.0)

    def test_connection_that_is_never_accepted_runs_out_of_time(self):
        # A full backlog: the system answers no further connection request.
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.3", 80))
        listener.listen(0)
        fillers = []
        for _ in range(2):
            filler = socket.socket()
            filler.setblocking(False)
            filler.connect_ex(("127.0.0.3", 80))
            self.addCleanup(filler.close)
            fillers.append(filler)
        self.serve("127.0.0.2", [b"HTTP/1.0 200 OK\r\n\r\nfrom the fallback"])
        started = time.monotonic()
        run = self.download("http://127.0.0.3/doc.txt", TEXT,
                            limits=(1000, 5000))
        self.assertEqual(run.text, b"from the fallback")
        self.assertEqual(run.fields, "attempts=2 completed=1")
        self.assertGreaterEqual(time.monotonic() - started, 1.0)

    def test_document_past_its_cap_fails_the_attempt(self):
        self.serve("127.0.0.1", [b"HTTP/1.0 200 OK\r\n\r\n",
                                 b"x" * (1024 * 1024 + 1)])
        self.serve("127.0.0.2", [b"HTTP/1.0 200 OK\r\n\r\nshort"])
        run = self.download("http://127.0.0.1/doc.txt", TEXT)
        self.assertEqual(run.text, b"short")
        self.assertEqual(run.fields, "attempts=2 completed=1")

    @unittest.skipUnless(os.geteuid() == 0 and
                         open("/proc/self/uid_map").read().split()[:3] ==
                         ["0", "0", "4294967295"],
                         "needs real root to run as another user")
    def test_folder_that_is_not_writable_fails_before_connecting(self):
        os.chmod(self.folder, 0o755)
        server = self.serve("127.0.0.1", [b"HTTP/1.0 200 OK\r\n\r\n@"])
        for mode in (FILE, TEXT):
            with self.subTest(mode=mode):
                run = self.download(
                    "http://127.0.0.1/u.zip", mode,
                    prefix=["setpriv", "--reuid=65534", "--regid=65534",
                            "--clear-groups"])
                self.assertEqual(run.code, 1)
                self.assertEqual(run.err, b"failure: Permission denied\n")
        server.stop()
        self.assertEqual(server.requests, [])


class PlainServerTest(unittest.TestCase):
    """A large package from Python's http.server, byte for byte."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="update-net-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.site = os.path.join(self.root, "site")
        self.app = os.path.join(self.root, "app")
        os.makedirs(os.path.join(self.site, "pkg"))
        os.makedirs(self.app)
        shutil.copy(TOOL, os.path.join(self.app, "download_tool"))
        self.server = subprocess.Popen(
            [sys.executable, "-m", "http.server", "80", "--bind", "127.0.0.1",
             "--directory", self.site],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.server.wait)
        self.addCleanup(self.server.kill)
        self.assertTrue(wait_for(self._listening, timeout=20))

    def _listening(self):
        with socket.socket() as probe:
            return probe.connect_ex(("127.0.0.1", 80)) == 0

    def test_large_package(self):
        body = os.urandom(20 * 1024 * 1024 + 123)
        with open(os.path.join(self.site, "pkg", "u.zip"), "wb") as f:
            f.write(body)
        process = subprocess.run(
            [os.path.join(self.app, "download_tool"),
             "http://127.0.0.1/pkg/u.zip", "1", "127.0.0.2"],
            capture_output=True, stdin=subprocess.DEVNULL, timeout=300)
        self.assertEqual(process.stderr, b"attempts=1 completed=1\n")
        with open(os.path.join(self.app, "u.zip"), "rb") as f:
            stored = f.read()
        self.assertEqual(len(stored), len(body))
        self.assertEqual(hashlib.sha256(stored).digest(),
                         hashlib.sha256(body).digest())


if __name__ == "__main__":
    unittest.main(verbosity=2)
