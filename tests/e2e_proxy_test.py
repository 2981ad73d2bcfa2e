"""End-to-end: the Linux updater through an HTTP proxy named by the
environment, as curl reads it, against a recording proxy and local web
servers (HTTP and HTTPS) in a private network (and mount) namespace."""

import unittest

from harness import STUB, Install
from proxy_scenarios import (CASES, HOST, PROXY, check_each_case, serve_site,
                             settings)
from recording_proxy import RecordingProxy
from tls_fixture import end_authority, start_authority

START = "Update: Update Start."
SEVER = "Error: Update Sever Error."

ca = None


def setUpModule():
    global ca
    ca = start_authority({HOST: "127.0.0.1"})


def tearDownModule():
    end_authority(ca)


class ProxyTest(unittest.TestCase):
    def setUp(self):
        serve_site(self, ca, STUB)

    def test_cases(self):
        check_each_case(self, self.check)

    def check(self, case, proxy):
        install = Install()
        self.addCleanup(install.close)
        install.write("main_serial.txt", settings(case))
        install.write("version.txt", "1.0")
        env = {f"{case.scheme}_proxy": "http://%s:%d" % PROXY,
               "SSL_CERT_FILE": ca.certificate}
        if case.exempt:
            env["no_proxy"] = f"example.org, {HOST}"
        code, err = install.run(["-open"], timeout=60, **env)
        self.assertEqual((code, err),
                         (0, (START if case.applies else SEVER) + "\n"))
        self.assertEqual(proxy.requests, case.requests)
        with open(install.path("version.txt")) as f:
            self.assertEqual(f.read(), "2.0" if case.applies else "1.0")
        self.assertEqual(install.wait_for_launches()[0].args, ["-open"])
        with open(install.path("update.log"), encoding="utf-8") as f:
            log = f.read()
        self.assertEqual("through the proxy 127.0.0.3:3128" in log,
                         not case.exempt)
        if case.login:
            self.assertIn("407", log)

    def test_a_login_in_the_setting_is_dropped_and_never_logged(self):
        proxy = RecordingProxy(*PROXY)
        self.addCleanup(proxy.stop)
        install = Install()
        self.addCleanup(install.close)
        install.write("main_serial.txt", settings(CASES[0]))
        install.write("version.txt", "1.0")
        code, err = install.run(
            [], timeout=60, http_proxy="http://agent:s3cret@127.0.0.3:3128")
        self.assertEqual((code, err), (0, START + "\n"))
        self.assertEqual(len(proxy.requests), 2)
        with open(install.path("update.log"), encoding="utf-8") as f:
            self.assertNotIn("s3cret", f.read())


if __name__ == "__main__":
    unittest.main()
