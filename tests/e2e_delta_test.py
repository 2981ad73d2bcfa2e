"""End-to-end: an update fetches only what changed. A release of 50 entries
is installed from nginx, then the next release, which changes the main
program, one library and the version file: the second update fetches those
entries and little else (counted by nginx), installs exactly the release
and passes the signature check of an updater built with the test key.
Servers that do not play along (one that ignores ranges, one that sends
other bytes, one that cuts each part, one that swaps the package between
requests) end in the right installation by the whole download."""

import os
import shutil
import subprocess
import tempfile
import unittest

from delta_releases import check_next_release_fetched, package, releases
from e2e_update_test import WebServer
from harness import STUB, Install
from nginx_server import Nginx
from range_server import RangeServer

SIGNED_UPDATER = os.environ.get("SIGNED_UPDATE_BIN",
                                "build/native/tests/update_test_key")
SIGN_TOOL = os.environ.get("UPDATE_SIGN_BIN", "build/native/update-sign")
KEY = os.environ.get("TEST_SIGNING_KEY",
                     "build/native/tests/test-signing.key")
START = "Update: Update Start.\n"

with open(STUB, "rb") as f:
    FIRST, NEXT = releases(f.read())


def document(version, package_bytes):
    """The update document of a signed release."""
    with tempfile.NamedTemporaryFile() as f:
        f.write(package_bytes)
        f.flush()
        signature = subprocess.run(
            [SIGN_TOOL, "sign", KEY, f.name, version], check=True,
            capture_output=True, text=True).stdout.strip()
    return f"Version={version}\n{signature}\n".encode()


class DeltaTest(unittest.TestCase):
    def setUp(self):
        self.install = Install(updater=SIGNED_UPDATER)
        self.addCleanup(self.install.close)
        self.install.write("main_serial.txt",
                           "http://127.0.0.1/u.zip\r\n1.0\r\n"
                           "http://127.0.0.1/update.txt\r\n127.0.0.1\r\n")

    def run_update(self):
        code, err = self.install.run(["-open"], timeout=120)
        self.assertEqual((code, err), (0, START), self.log())
        self.assertEqual(self.install.wait_for_launches()[-1].args, ["-open"])

    def log(self):
        with open(self.install.path("update.log"), encoding="utf-8") as f:
            return f.read()

    def assert_installed(self, files):
        for name, content in files.items():
            with open(self.install.path(name), "rb") as f:
                self.assertTrue(f.read() == content, name)

    def publish(self, site, version, release):
        with open(os.path.join(site, "u.zip"), "wb") as f:
            f.write(release[1])
        with open(os.path.join(site, "update.txt"), "wb") as f:
            f.write(document(version, release[1]))

    def test_the_next_release_fetches_only_what_changed(self):
        site = tempfile.mkdtemp(prefix="update-site-")
        self.addCleanup(shutil.rmtree, site)
        nginx = Nginx(site)
        self.addCleanup(nginx.stop)
        self.publish(site, "2.0", FIRST)
        self.run_update()
        self.assert_installed(FIRST[0])
        # Nothing was kept from before: the whole package came.
        self.assertNotIn("earlier package", self.log())

        self.install.write("main_serial.txt",
                           "http://127.0.0.1/u.zip\r\n2.0\r\n"
                           "http://127.0.0.1/update.txt\r\n127.0.0.1\r\n")
        self.publish(site, "3.0", NEXT)
        nginx.forget()
        self.run_update()
        self.assert_installed(NEXT[0])
        check_next_release_fetched(self, self.log(), nginx.answers(),
                                   NEXT[1])

    def test_servers_that_do_not_play_along_still_give_the_release(self):
        other = dict(NEXT[0])
        other["version.txt"] = b"3.0 rebuilt"
        rebuilt = package(other)
        cases = [
            ("a server that ignores ranges", "ignores", NEXT[0],
             "The server did not send the bytes asked for"),
            ("other bytes than asked for", "wrong", NEXT[0],
             "not put together"),
            ("each part cut half-way", "cut", NEXT[0],
             "The server ended the connection after"),
            ("the package swapped after its end was fetched", "swap", other,
             "The server did not send the bytes asked for"),
        ]
        for name, mode, installed, why in cases:
            with self.subTest(name):
                self.install.write("u.zip", FIRST[1])
                doc = document("3.0", rebuilt if mode == "swap" else NEXT[1])
                if mode == "ignores":
                    site = tempfile.mkdtemp(prefix="update-site-")
                    self.addCleanup(shutil.rmtree, site)
                    with open(os.path.join(site, "u.zip"), "wb") as f:
                        f.write(NEXT[1])
                    with open(os.path.join(site, "update.txt"), "wb") as f:
                        f.write(doc)
                    server = WebServer(site)
                else:
                    server = RangeServer({"/u.zip": NEXT[1],
                                          "/update.txt": doc}, mode=mode,
                                         swapped=rebuilt)
                try:
                    self.run_update()
                finally:
                    server.stop()
                self.assert_installed(installed)
                log = self.log()
                self.assertIn("the whole package is downloaded", log)
                self.assertIn(why, log)


if __name__ == "__main__":
    unittest.main()
