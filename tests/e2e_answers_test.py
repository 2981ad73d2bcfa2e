"""End-to-end: what servers answer is checked before the Linux updater uses
it. Whole runs of the table in answer_scenarios.py against local servers
(plain, TLS and a relay that cuts) in a private network and mount
namespace, with a certificate authority made for the run and trusted only
through SSL_CERT_FILE."""

import os
import unittest

from answer_scenarios import (CASES, HOST, INNER_PROGRAM, check_log,
                              check_servers, runs, settings, start_servers)
from harness import STUB, Install, stop, wait_for
from tls_fixture import end_authority, start_authority

ca = None


def setUpModule():
    global ca
    ca = start_authority({HOST: "127.0.0.1"})


def tearDownModule():
    end_authority(ca)


class AnswersTest(unittest.TestCase):
    def test_cases(self):
        with open(STUB, "rb") as f:
            program = f.read()
        for case in CASES:
            with self.subTest(case.name):
                self.check(case, program)

    def check(self, case, program):
        # Each case's updater ends with it, so that none holds the
        # single-instance marker for the next.
        install = Install()
        try:
            for run in runs(case):
                servers = start_servers(run, ca, program)
                try:
                    self.run_case(run, install)
                finally:
                    servers.stop()
                check_servers(self, run, servers, program)
        finally:
            install.close()

    def run_case(self, case, install):
        install.write("main_serial.txt", settings(case))
        install.write("version.txt", "1.0")
        # The browser step's opener records the address it is given.
        bin_folder = os.path.join(install.root, "bin")
        os.makedirs(bin_folder, exist_ok=True)
        browsed = os.path.join(install.root, "browsed.txt")
        if os.path.exists(browsed):
            os.remove(browsed)
        opener = os.path.join(bin_folder, "xdg-open")
        with open(opener, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s" "$1" > {browsed}\n')
        os.chmod(opener, 0o755)
        process = install.start(["-open"], PATH=bin_folder + ":/usr/bin:/bin",
                                SSL_CERT_FILE=ca.certificate)
        if case.browser:
            self.assertTrue(wait_for(lambda: os.path.exists(browsed), 60),
                            "no browser step")
            with open(browsed) as f:
                self.assertEqual(f.read(), case.package_url)
            # The copy stays open until it is closed: exit code 1.
            self.assertEqual(stop(process), 1)
            self.assertEqual(install.launches(), [])
        else:
            self.assertEqual(process.wait(timeout=60), 0)
            self.assertEqual(install.wait_for_launches()[0].args, ["-open"])
            self.assertFalse(os.path.exists(browsed))
        err = process.stderr.read().decode(errors="replace")
        self.assertEqual([line.split(": ", 1)[1] for line in err.splitlines()],
                         case.boxes, err)
        with open(install.path("version.txt")) as f:
            self.assertEqual(f.read(), "2.0" if case.updated else "1.0")
        with open(install.path("Velto20.exe"), "rb") as f:
            self.assertNotEqual(f.read(), INNER_PROGRAM)
        with open(install.path("update.log"), encoding="utf-8") as f:
            check_log(self, case, f.read())


if __name__ == "__main__":
    unittest.main()
