"""End-to-end under Wine: https:// addresses through Schannel. The cases of
the Linux test, run by the Windows program: whole runs watched by the box
watcher, and each document fetch through the backend probe for the reason
of a failure. The test's certificate authority is trusted through a copy of
the system's root bundle, with the authority added, mounted over the
bundle Wine's crypt32 reads, in this test's own mount namespace."""

import os
import shutil
import time
import unittest

import wine_harness
from e2e_update_test import make_package
from e2e_wine_update_test import ARGS
from https_scenarios import (CASES, DOCUMENT_REQUEST, DOCUMENT_URL, FALLBACK,
                             HOST, PACKAGE_REQUEST, Site, published_site,
                             settings)
from tls_fixture import end_authority, start_authority
from wine_harness import (BoxWatcher, HELPERS, PROBE, STUB, WineInstall,
                          session)

# update.exe as the tests build it: limits of 3 seconds.
HOOKS = os.path.join(HELPERS, "update_test_hooks.exe")

ca = None


def setUpModule():
    global ca
    ca = start_authority({HOST: "127.0.0.1", "other.test": "127.0.0.1"}, wine=True)
    wine_harness.start_session()


def tearDownModule():
    wine_harness.stop_session()
    end_authority(ca, wine=True)


class WineHttpsTest(unittest.TestCase):
    def setUp(self):
        self.site = published_site(self, STUB, make_package)

    def fetch_document(self):
        """The attempts of a document fetch: "ok" or the failure's kind,
        and the first failure's text."""
        lines = session().call([PROBE, "fetch", DOCUMENT_URL, FALLBACK],
                               timeout=60).splitlines()
        attempts, reasons = [], []
        for line in lines:
            if line == "ok":
                attempts.append("ok")
            elif line.startswith("failed "):
                _, kind, text = line.split(" ", 2)
                attempts.append(kind)
                reasons.append(text)
        return attempts, (reasons[0] if reasons else "")

    def test_cases(self):
        for case in CASES:
            with self.subTest(case.name):
                with Site(case, self.site, ca) as site:
                    self.check(case, site)

    def check(self, case, site):
        attempts, reason = self.fetch_document()
        self.assertEqual(attempts, case.attempts)
        self.assertIn(case.reason, reason)

        install = WineInstall()
        self.addCleanup(install.close)
        shutil.copy(HOOKS, install.path("update.exe"))
        install.write("main_serial.txt", settings())
        install.write("version.txt", "1.0")
        # Each case's watcher ends with it: none is left to answer the next
        # case's boxes.
        with BoxWatcher(install, answer="ok") as watcher:
            started = time.monotonic()
            self.assertEqual(install.run_updater(ARGS, timeout=90), 0)
            self.assertLess(time.monotonic() - started,
                            case.lasts_at_most + 10)
            boxes = {b.hwnd: b.text
                     for b in watcher.seen(cls="#32770", visible=True)}
        self.assertEqual(install.wait_for_launches()[0].args, ARGS)
        with open(install.path("version.txt")) as f:
            version = f.read()
        if case.applies:
            self.assertEqual(list(boxes.values()), ["Update Start."])
            self.assertEqual(version, "2.0")
            self.assertEqual(site.requests()[-2:],
                             [(DOCUMENT_REQUEST, case.host),
                              (PACKAGE_REQUEST, case.host)])
            self.assertEqual(set(site.server_names()), {HOST})
        else:
            self.assertEqual(list(boxes.values()), ["Update Sever Error."])
            self.assertEqual(version, "1.0")
            self.assertEqual(site.requests(), [])


if __name__ == "__main__":
    unittest.main()
