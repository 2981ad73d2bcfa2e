"""End-to-end under Wine: what servers answer is checked before the Windows
program uses it. The table of the Linux test (answer_scenarios.py), run by
the Windows program and watched by the box watcher; TLS through Schannel,
with the test's authority trusted through a copy of the system's root
bundle mounted over the one Wine's crypt32 reads. Then the progress window
closed during a slow download."""

import os
import threading
import unittest

import wine_harness
from answer_scenarios import (CASES, HOST, INNER_PROGRAM, START, answer,
                              check_log, check_servers, package, runs,
                              settings, start_servers)
from e2e_wine_update_test import ARGS
from scripted_server import ScriptedServer
from tls_fixture import end_authority, start_authority
from wine_harness import STUB, BoxWatcher, WineInstall, session

ca = None


def setUpModule():
    global ca
    ca = start_authority({HOST: "127.0.0.1"}, wine=True)
    wine_harness.start_session()
    # Wine's browser would fetch the package's address itself, beside the
    # updater, and run on into the next cases; here the browser step has to
    # be reached, not to succeed. The browser's program is kept from
    # starting, so the step ends in its failure box (wine_update shows the
    # browser itself).
    env = session().env
    env["WINEDLLOVERRIDES"] += ";iexplore.exe=d"


def tearDownModule():
    wine_harness.stop_session()
    end_authority(ca, wine=True)


BROWSER_FAILURE = "The web browser could not be opened"


def read(install, name):
    with open(install.path(name), "rb") as f:
        return f.read()


def run_log(install):
    try:
        return read(install, "update.log").decode(errors="replace")
    except FileNotFoundError:
        return "(none)"


class WineAnswersTest(unittest.TestCase):
    def setUp(self):
        with open(STUB, "rb") as f:
            self.program = f.read()

    def test_cases(self):
        for case in CASES:
            with self.subTest(case.name):
                self.check(case)

    def check(self, case):
        # Each case's updater ends with it, so that none holds the
        # single-instance marker for the next.
        install = WineInstall()
        try:
            for run in runs(case):
                servers = start_servers(run, ca, self.program)
                try:
                    self.run_case(run, install)
                finally:
                    servers.stop()
                check_servers(self, run, servers, self.program)
        finally:
            install.close()

    def run_case(self, case, install):
        install.write("main_serial.txt", settings(case))
        install.write("version.txt", "1.0")
        # Each case's watcher ends with it: none is left to answer the next
        # case's boxes.
        with BoxWatcher(install, answer="ok") as watcher:
            if case.browser:
                with install.updater(ARGS) as updater:
                    form = watcher.wait_for(caption="Autoupdate", timeout=90)
                    self.assertTrue(form, "the copy has no window; log:\n" +
                                    run_log(install))
                    self.assertIsNone(updater.poll())
                    watcher.command("close Autoupdate")
                    # Closed after the browser step: exit code 1.
                    self.assertEqual(updater.wait(timeout=30), 1)
                self.assertEqual(install.launches(), [])
            else:
                self.assertEqual(install.run_updater(ARGS, timeout=90), 0)
                self.assertEqual(install.wait_for_launches()[0].args, ARGS)
            shown = {b.hwnd: b.text
                     for b in watcher.seen(cls="#32770", visible=True)}
        texts = list(shown.values())
        # The browser step's failure box follows (see setUpModule).
        browser_failure = [BROWSER_FAILURE] if case.browser else []
        self.assertEqual([t[:len(BROWSER_FAILURE)] for t in texts],
                         case.boxes + browser_failure, run_log(install))
        self.assertEqual(read(install, "version.txt"),
                         b"2.0" if case.updated else b"1.0")
        self.assertNotEqual(read(install, "Velto20.exe"), INNER_PROGRAM)
        check_log(self, case, run_log(install))


class ProgressWindowClosedTest(unittest.TestCase):
    """The user closes the progress window while a package comes slowly:
    the download stops, nothing is installed and the main program starts
    as it was."""

    def test_closing_the_window_stops_the_download(self):
        with open(STUB, "rb") as f:
            body = package(f.read())
        go_on = threading.Event()
        self.addCleanup(go_on.set)

        def slowly():
            yield b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body)
            # A byte now and then: the download waits most of the time.
            for i in range(len(body)):
                if go_on.is_set():
                    break
                yield body[i:i + 1]
                yield ("pause", 0.2)

        server = ScriptedServer("127.0.0.1", [
            [b"HTTP/1.0 200 OK\r\n\r\nVersion=2.0\n"], slowly(),
            [answer(body)]])
        self.addCleanup(server.stop)
        install = WineInstall()
        self.addCleanup(install.close)
        install.write("main_serial.txt", "\r\n".join([
            "http://127.0.0.1/u.zip", "1.0", "http://127.0.0.1/update.txt",
            "127.0.0.1"]) + "\r\n")
        install.write("version.txt", "1.0")
        with BoxWatcher(install, answer="ok") as watcher:
            with install.updater(ARGS) as updater:
                window = watcher.wait_for(caption="Updating...", visible=True,
                                          timeout=60)
                self.assertTrue(window, "no progress window; log:\n" +
                                run_log(install))
                watcher.screenshot("progress-window-to-close")
                watcher.command("close Updating...")
                self.assertTrue(watcher.wait_until_gone(window.hwnd, 30),
                                "the progress window stays")
                self.assertEqual(updater.wait(timeout=60), 0)
            boxes = [b.text for b in watcher.seen(cls="#32770", visible=True)]
        self.assertEqual(sorted(set(boxes)), [START])
        self.assertEqual(install.wait_for_launches()[0].args, ARGS)
        self.assertEqual(read(install, "version.txt"), b"1.0")
        self.assertFalse(os.path.exists(install.path("u.zip")))
        self.assertFalse(os.path.exists(install.path(".update-work")))
        log = run_log(install)
        self.assertIn("WARN package: the user stopped the download; nothing "
                      "was installed", log)
        self.assertIn("INFO end: launched (exit code 0)", log)
        # One attempt: a stop is no failure to try again.
        self.assertEqual(len(server.requests), 2)


if __name__ == "__main__":
    unittest.main()
