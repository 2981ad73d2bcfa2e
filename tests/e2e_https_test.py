"""End-to-end: https:// addresses on Linux. Whole runs of the updater and
fetches through the download tool against HTTPS servers in a private
network (and mount) namespace, with a certificate authority made for the
run and trusted only through SSL_CERT_FILE."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from e2e_update_test import make_package
from harness import STUB, Install
from https_scenarios import (CASES, DOCUMENT_REQUEST, DOCUMENT_URL, FALLBACK,
                             HOST, PACKAGE_REQUEST, Site, published_site,
                             settings)
from tls_fixture import end_authority, start_authority

HOOKS = os.environ.get("UPDATE_TEST_HOOKS_BIN",
                       "build/native/tests/update_test_hooks")
TOOL = os.environ.get("DOWNLOAD_TOOL_BIN", "build/native/tests/download_tool")
START = "Update: Update Start."
SEVER = "Error: Update Sever Error."

ca = None


def setUpModule():
    global ca
    ca = start_authority({HOST: "127.0.0.1", "other.test": "127.0.0.1"})


def tearDownModule():
    end_authority(ca)


class HttpsTest(unittest.TestCase):
    def setUp(self):
        self.site = published_site(self, STUB, make_package)

    def serve(self, case):
        site = Site(case, self.site, ca)
        self.addCleanup(site.stop)
        return site

    def fetch_document(self):
        """The attempts of a document fetch: "ok" or the failure's kind,
        and the first failure's text."""
        folder = tempfile.mkdtemp(prefix="update-net-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        shutil.copy(TOOL, folder)
        process = subprocess.run(
            [os.path.join(folder, "download_tool"), DOCUMENT_URL, "0",
             FALLBACK, "3000", "3000"],
            env=dict(os.environ, SSL_CERT_FILE=ca.certificate),
            capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
        lines = process.stderr.decode().splitlines()
        failed = [line.split(" ", 2) for line in lines
                  if line.startswith("failed ")]
        attempts = [kind for _, kind, _ in failed]
        if lines[-1].endswith("completed=1"):
            attempts.append("ok")
        return attempts, (failed[0][2] if failed else "")

    def test_cases(self):
        for case in CASES:
            with self.subTest(case.name):
                with Site(case, self.site, ca) as site:
                    self.check(case, site)

    def check(self, case, site):
        attempts, reason = self.fetch_document()
        self.assertEqual(attempts, case.attempts)
        self.assertIn(case.reason, reason)

        install = Install(updater=HOOKS)
        self.addCleanup(install.close)
        install.write("main_serial.txt", settings())
        install.write("version.txt", "1.0")
        started = time.monotonic()
        code, err = install.run(["-open"], timeout=90,
                                SSL_CERT_FILE=ca.certificate)
        self.assertLess(time.monotonic() - started, case.lasts_at_most)
        self.assertEqual(install.wait_for_launches()[0].args, ["-open"])
        with open(install.path("version.txt")) as f:
            version = f.read()
        if case.applies:
            self.assertEqual((code, err), (0, START + "\n"))
            self.assertEqual(version, "2.0")
            # The name asked for is the URL's, on either address.
            self.assertEqual(site.requests()[-2:],
                             [(DOCUMENT_REQUEST, case.host),
                              (PACKAGE_REQUEST, case.host)])
            self.assertEqual(set(site.server_names()), {HOST})
        else:
            self.assertEqual((code, err), (0, SEVER + "\n"))
            self.assertEqual(version, "1.0")
            self.assertEqual(site.requests(), [])

    def test_without_the_authority_nothing_is_trusted(self):
        # The test's root is not among the system's: the good certificate
        # fails as any stranger's would.
        self.serve(CASES[0])
        install = Install(updater=HOOKS)
        self.addCleanup(install.close)
        install.write("main_serial.txt", settings())
        install.write("version.txt", "1.0")
        self.assertEqual(install.run([], timeout=60), (0, SEVER + "\n"))


if __name__ == "__main__":
    unittest.main()
