"""End-to-end under Wine: the Windows program fetches only what changed. A
release of 50 entries is installed from nginx, then the next release, which
changes the main program, one library and the version file: the second
update takes the nine unchanged libraries from the package kept from the
first, fetches little else (counted by nginx), installs exactly the release
and passes the signature check of a program with the test key stamped in.
The resumed download is in the answers test (e2e_wine_answers_test.py)."""

import os
import shutil
import subprocess
import tempfile
import unittest

from delta_releases import check_next_release_fetched, releases
from e2e_wine_update_test import (ARGS, setUpModule,  # noqa: F401
                                  tearDownModule)
from nginx_server import Nginx
from wine_harness import PROBE, STUB, BoxWatcher, WineInstall, session, \
    windows_path

SIGN_TOOL = os.environ.get("UPDATE_SIGN_BIN", "build/native/update-sign")
KEY = os.environ.get("TEST_SIGNING_KEY",
                     "build/native/tests/test-signing.key")


class WineDeltaTest(unittest.TestCase):
    def setUp(self):
        self.install = WineInstall()
        self.addCleanup(self.install.close)
        self.site = tempfile.mkdtemp(prefix="update-site-")
        self.addCleanup(shutil.rmtree, self.site, ignore_errors=True)
        out = session().call([
            PROBE, "stamp", windows_path(self.install.path("update.exe")),
            "UPDATE_PUBLIC_KEY", windows_path(KEY + ".pub")])
        self.assertEqual(out.strip(), "stamped")

    def publish(self, installed, version, package):
        self.install.write("main_serial.txt", "\r\n".join([
            "http://127.0.0.1/u.zip", installed,
            "http://127.0.0.1/update.txt", "127.0.0.1"]) + "\r\n")
        path = os.path.join(self.site, "u.zip")
        with open(path, "wb") as f:
            f.write(package)
        signature = subprocess.run(
            [SIGN_TOOL, "sign", KEY, path, version], check=True,
            capture_output=True, text=True).stdout.strip()
        with open(os.path.join(self.site, "update.txt"), "w") as f:
            f.write(f"Version={version}\n{signature}\n")

    def run_update(self, launches):
        with BoxWatcher(self.install, answer="ok"):
            self.assertEqual(self.install.run_updater(ARGS, timeout=120), 0,
                             self.log())
        self.assertEqual(self.install.wait_for_launches(launches)[-1].args,
                         ARGS)

    def log(self):
        try:
            with open(self.install.path("update.log"), "rb") as f:
                return f.read().decode(errors="replace")
        except FileNotFoundError:
            return "(none)"

    def assert_installed(self, files):
        for name, content in files.items():
            with open(self.install.path(name), "rb") as f:
                self.assertTrue(f.read() == content, name)

    def test_the_next_release_fetches_only_what_changed(self):
        with open(STUB, "rb") as f:
            first, following = releases(f.read())
        nginx = Nginx(self.site)
        self.addCleanup(nginx.stop)
        self.publish("1.0", "2.0", first[1])
        self.run_update(1)
        self.assert_installed(first[0])

        self.publish("2.0", "3.0", following[1])
        nginx.forget()
        self.run_update(2)
        self.assert_installed(following[0])
        check_next_release_fetched(self, self.log(), nginx.answers(),
                                   following[1])


if __name__ == "__main__":
    unittest.main()
