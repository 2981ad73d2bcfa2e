"""End-to-end under Wine: text outside the ANSI code page in the boxes and
in the run log, bytes of the ANSI code page in the browser's address and in
the log, the "Update Start." box closed with its close button, and a main
program that is missing, which the box reports."""

import os
import re
import unittest

import wine_harness
from e2e_update_test import WebServer
from e2e_wine_startup_test import system_text, with_full_stop
from e2e_wine_update_test import ARGS, WineUpdateTest
from wine_harness import PROBE, BoxWatcher, WineInstall, session, windows_path

VERSION = os.environ.get("UPDATE_VERSION", "")
ERROR_FILE_NOT_FOUND = 2


def setUpModule():
    wine_harness.start_session()


def tearDownModule():
    wine_harness.stop_session()


class BoxTextTest(unittest.TestCase):
    def test_a_folder_outside_the_ansi_code_page_shows_intact(self):
        install = WineInstall("Prüfung Ω")
        self.addCleanup(install.close)
        site = os.path.join(install.root, "site")
        os.makedirs(site)
        with open(os.path.join(site, "update.txt"), "w") as f:
            f.write("Version=2.0\n")
        with open(os.path.join(site, "u.zip"), "wb") as f:
            f.write(b"PK\x03\x04 this is no archive, but it is long enough")
        server = WebServer(site)
        self.addCleanup(server.stop)
        install.write("main_serial.txt", "http://127.0.0.1/u.zip\r\n1.0\r\n"
                      "http://127.0.0.1/update.txt\r\n127.0.0.1\r\n")
        watcher = BoxWatcher(install)
        self.addCleanup(watcher.close)
        self.assertEqual(install.run_updater(ARGS, timeout=60), 0)
        texts = [box.text for box in watcher.seen(cls="#32770", visible=True)]
        package = windows_path(install.path("u.zip"))
        self.assertIn("Prüfung Ω", package)
        self.assertTrue(any(text.startswith(
            f"The update package {package} cannot be read as a ZIP "
            "archive: ") for text in texts), texts)


class RunLogTest(unittest.TestCase):
    def test_the_log_lies_next_to_update_exe_in_utf8(self):
        install = WineInstall("Prüfung Ω")
        self.addCleanup(install.close)
        site = os.path.join(install.root, "site")
        os.makedirs(site)
        with open(os.path.join(site, "update.txt"), "w") as f:
            f.write("Version=1.0\n")
        server = WebServer(site)
        self.addCleanup(server.stop)
        # 0xE9 is "é" in code page 1252, Wine's default here: a byte of the
        # ANSI code page, which the log shows as a byte.
        install.write("main_serial.txt",
                      b"http://127.0.0.1/u.zip\r\n1.0\xe9\r\n"
                      b"http://127.0.0.1/update.txt\r\n127.0.0.1\r\n")
        self.assertEqual(install.run_updater(ARGS, timeout=60), 0)
        with open(install.path("update.log"), "rb") as f:
            lines = f.read().decode("utf-8").splitlines()
        for line in lines:
            self.assertRegex(line, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:"
                             r"\d\d (INFO|WARN|ERROR) ")
        texts = [line.split(" ", 1)[1] for line in lines]
        program = windows_path(install.path("update.exe"))
        self.assertIn("Prüfung Ω", program)
        self.assertEqual(texts[0],
                         f"INFO start: update {VERSION} at {program}")
        self.assertIn('INFO settings: installed version "1.0\\xE9", document '
                      'http://127.0.0.1/update.txt', texts)
        self.assertIn('INFO document: version "1.0" is not newer than '
                      '"1.0\\xE9"; lines used: Version', texts)
        self.assertEqual(texts[-2:], ["INFO launch: Velto20.exe  -open "
                                      "report.txt", "INFO end: launched (exit code 0)"])


class BrowserAddressTest(unittest.TestCase):
    def test_bytes_of_the_ansi_code_page_reach_the_browser_as_they_mean(self):
        # 0xE9 is "é" in code page 1252, Wine's default here; a leading
        # blank, as a line "UpdateURL: ..." gives it, is dropped.
        address = b" http://127.0.0.4/\xe9t\xe9.zip"
        shown = session().call([PROBE, "browser-address", address.hex()])
        self.assertEqual(bytes.fromhex(shown.strip()).decode(),
                         "http://127.0.0.4/\u00e9t\u00e9.zip")


class CloseButtonTest(WineUpdateTest):
    def test_closing_the_start_box_with_its_button_goes_on(self):
        self.settings()
        self.publish()
        self.serve()
        watcher = self.watcher(answer="close")
        self.assertEqual(self.install.run_updater(ARGS, timeout=60), 0)
        [answered] = watcher.answered()
        self.assertTrue(answered.endswith(" how=close"), answered)
        self.assert_updated()


class MissingMainProgramTest(unittest.TestCase):
    def test_nothing_starts_and_the_box_says_so(self):
        install = WineInstall()
        self.addCleanup(install.close)
        os.remove(install.path("Velto20.exe"))
        watcher = BoxWatcher(install)
        self.addCleanup(watcher.close)
        self.assertEqual(install.run_updater(ARGS, timeout=60), 1)
        boxes = watcher.seen(cls="#32770", caption="Update")
        self.assertTrue(boxes, "no box")
        self.assertEqual(boxes[-1].text, "Velto20.exe could not be started: "
                         + with_full_stop(system_text(ERROR_FILE_NOT_FOUND)))
        self.assertEqual(boxes[-1].icon, "error")
        self.assertEqual(install.launches(), [])


if __name__ == "__main__":
    unittest.main()
