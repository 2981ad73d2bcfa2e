"""End-to-end under Wine: the Windows updater through the proxy of the
user's Internet settings (the DefaultConnectionSettings value that
WinHttpGetIEProxyConfigForCurrentUser reads), with the cases of the Linux
test, against a recording proxy and local web servers."""

import struct
import unittest

import wine_harness
from e2e_wine_update_test import ARGS
from proxy_scenarios import (HOST, PROXY, check_each_case, serve_site,
                             settings)
from tls_fixture import end_authority, start_authority
from wine_harness import BoxWatcher, STUB, WineInstall, session

CONNECTIONS = (r"HKCU\Software\Microsoft\Windows\CurrentVersion"
               r"\Internet Settings\Connections")

ca = None


def connection_settings(proxy, bypass):
    """The value as Internet Options writes it: a header (its format's
    number, a counter, the flags: 2 for "use a proxy"), then the proxy, the
    bypass list and the script address, each a length and its bytes."""
    def text(value):
        return struct.pack("<I", len(value)) + value.encode()
    return (struct.pack("<III", 0x46, 0, 2) + text(proxy) + text(bypass) +
            text("") + bytes(32))


def set_proxy(proxy, bypass=""):
    session().call(["reg", "add", CONNECTIONS, "/v",
                    "DefaultConnectionSettings", "/t", "REG_BINARY", "/d",
                    connection_settings(proxy, bypass).hex(), "/f"])


def clear_proxy():
    session().call(["reg", "delete", CONNECTIONS, "/v",
                    "DefaultConnectionSettings", "/f"], check=False)


def setUpModule():
    global ca
    ca = start_authority({HOST: "127.0.0.1"}, wine=True)
    wine_harness.start_session()


def tearDownModule():
    # The prefix is shared: no other test may find a proxy set.
    clear_proxy()
    wine_harness.stop_session()
    end_authority(ca, wine=True)


class WineProxyTest(unittest.TestCase):
    def setUp(self):
        serve_site(self, ca, STUB)
        self.addCleanup(clear_proxy)

    def test_cases(self):
        check_each_case(self, self.check)

    def check(self, case, proxy):
        set_proxy("%s:%d" % PROXY, HOST if case.exempt else "<local>")
        install = WineInstall()
        self.addCleanup(install.close)
        install.write("main_serial.txt", settings(case))
        install.write("version.txt", "1.0")
        with BoxWatcher(install, answer="ok") as watcher:
            self.assertEqual(install.run_updater(ARGS, timeout=90), 0)
            boxes = {b.hwnd: b.text
                     for b in watcher.seen(cls="#32770", visible=True)}
        self.assertEqual(list(boxes.values()),
                         ["Update Start." if case.applies
                          else "Update Sever Error."])
        self.assertEqual(proxy.requests, case.requests)
        with open(install.path("version.txt")) as f:
            self.assertEqual(f.read(), "2.0" if case.applies else "1.0")
        self.assertEqual(install.wait_for_launches()[0].args, ARGS)
        with open(install.path("update.log"), encoding="utf-8") as f:
            log = f.read()
        self.assertEqual("through the proxy 127.0.0.3:3128" in log,
                         not case.exempt)


if __name__ == "__main__":
    unittest.main()
