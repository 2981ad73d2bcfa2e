"""End-to-end under Wine: the Windows program's start-up, its launch of the
main program, the failure box and the single-instance guard, run from
temporary install folders as a user would."""

import os
import time
import unittest

import wine_harness
from argument_cases import CASES, Case
from harness import wait_for
from wine_harness import (BoxWatcher, PROBE, SCREEN, WS_BORDER, WS_CAPTION,
                          WS_DISABLED, WS_EX_TOOLWINDOW, WS_POPUP,
                          WS_THICKFRAME, WineInstall, session, windows_path)

ERROR_SHARING_VIOLATION = 32


def setUpModule():
    wine_harness.start_session()


def tearDownModule():
    wine_harness.stop_session()


def system_text(code):
    """The system's own text for an error code, as FormatMessage gives it."""
    raw = bytes.fromhex(session().call([PROBE, "error-text", str(code)])
                        .strip()).decode("cp1252")
    return raw.rstrip(" \r\n")


def with_full_stop(text):
    return text if text and text[-1] <= "." else text + "."


class LaunchTest(unittest.TestCase):
    """No settings file: the main program is started at once, with the
    updater's command line after its name exactly as it was given."""

    CASES = [Case("plain", [], "-open report.txt", ["-open", "report.txt"]),
             Case("none", [], "", [], blank=True)] + CASES

    def setUp(self):
        self.install = WineInstall()
        self.addCleanup(self.install.close)

    def test_command_line_of_the_main_program(self):
        for case in self.CASES:
            with self.subTest(case.name):
                before = len(self.install.launches())
                self.assertEqual(self.install.run_updater_with(case.tail), 0)
                launch = self.install.wait_for_launches(before + 1)[-1]
                self.assertEqual(launch.command_line, "Velto20.exe" if
                                 case.blank else "Velto20.exe  " + case.tail)
                self.assertEqual(launch.args, case.windows_args)
                # Found next to the updater, started in its current
                # directory.
                self.assertEqual(launch.cwd,
                                 windows_path(self.install.elsewhere))
        # The run log shows the command line as started.
        with open(self.install.path("update.log"), encoding="utf-8") as f:
            log = f.read()
        for case in self.CASES:
            if not case.blank:
                # Control characters as the log writes them.
                shown = "".join(f"\\x{ord(c):02X}" if ord(c) < 32 else c
                                for c in case.tail)
                self.assertIn("launch: Velto20.exe  " + shown, log)


class InstallFolderOutsideAnsiTest(unittest.TestCase):
    def test_settings_and_main_program_are_found(self):
        install = WineInstall("Prüfung 日本 Ω")
        self.addCleanup(install.close)
        self.assertEqual(install.run_updater(["a"]), 0)
        self.assertEqual(install.wait_for_launches()[0].args, ["a"])

        # The settings file is found there too: held by another program, it
        # cannot be read, which the failure box tells.
        install.write("main_serial.txt", "http://127.0.0.1/u.zip\r\n")
        install.hold("main_serial.txt")
        watcher = BoxWatcher(install)
        with install.updater(["b"]) as updater:
            self.assertTrue(watcher.wait_for(cls="#32770", caption="Update"))
            self.assertTrue(watcher.wait_for(caption="Autoupdate"))
            watcher.command("close Autoupdate")
            # Closed after the failure box: exit code 1.
            self.assertEqual(updater.wait(timeout=15), 1)
        self.assertEqual(len(install.launches()), 1)


class FailureBoxTest(unittest.TestCase):
    """A settings file that another program holds: the failure box, then the
    copy stays open with its zero-height window until it is closed."""

    def setUp(self):
        self.install = WineInstall()
        self.addCleanup(self.install.close)
        self.install.write("main_serial.txt",
                           "http://127.0.0.1/u.zip\r\n1.0\r\n\r\n127.0.0.1\r\n")
        self.install.hold("main_serial.txt")

    def test_box_then_abandoned_until_closed(self):
        expected_text = with_full_stop(system_text(ERROR_SHARING_VIOLATION))
        for answer, close in [("ok", "close Autoupdate"),
                              ("esc", "syscommand-close Update"),
                              ("close", "close Update")]:
            with self.subTest(answer=answer, close=close), \
                    BoxWatcher(self.install, answer="none") as watcher, \
                    self.install.updater(["-open", "x.txt"]) as updater:
                box = watcher.wait_for(cls="#32770", visible=True)
                self.assertTrue(box, "no message box")
                watcher.screenshot("failure-box")
                self.assertEqual(box.caption, "Update")
                self.assertEqual(box.text, expected_text)
                self.assertEqual(box.icon, "error")
                self.assertEqual(box.buttons, ["OK"])
                # Centred on the screen.
                self.assertLess(abs(box.centre[0] - SCREEN[0] / 2), 2)
                self.assertLess(abs(box.centre[1] - SCREEN[1] / 2), 2)
                # Modal: its owner is disabled, and the run waits.
                self.assertTrue(wait_for(lambda: (
                    owner := watcher.windows().get(box.owner)) and
                    owner.style & WS_DISABLED))
                time.sleep(0.5)
                self.assertIsNone(updater.poll())
                self.assertIsNone(watcher.find(caption="Autoupdate"))

                watcher.command("answer " + answer)
                self.assertTrue(watcher.wait_until_gone(box.hwnd))
                form = watcher.wait_for(caption="Autoupdate", visible=True)
                self.assertTrue(form, "the form got no window")
                self.assertEqual(form.cls, "Tupdate")
                self.assertEqual(form.client, (252, 0))
                self.assertTrue(form.topmost)
                self.assertTrue(form.style & WS_POPUP)
                self.assertFalse(form.style &
                                 (WS_CAPTION | WS_BORDER | WS_THICKFRAME))
                # The taskbar entry: a visible window "Update" that owns the
                # form and the box, itself unowned and no tool window.
                application = watcher.windows()[form.owner]
                self.assertEqual(application.caption, "Update")
                self.assertTrue(application.visible)
                self.assertEqual(application.owner, "0")
                self.assertFalse(application.exstyle & WS_EX_TOOLWINDOW)
                self.assertEqual(box.owner, form.owner)

                time.sleep(0.5)
                self.assertIsNone(updater.poll(), "the copy must stay open")
                watcher.command(close)
                self.assertEqual(updater.wait(timeout=15), 1)
                self.assertEqual(self.install.launches(), [])


class SecondStartTest(unittest.TestCase):
    """Later starts while a first copy holds the single-instance marker."""

    def setUp(self):
        self.install = WineInstall()
        self.addCleanup(self.install.close)
        self.install.write("main_serial.txt", "http://127.0.0.1/u.zip\r\n")
        self.holder = self.install.hold("main_serial.txt")

    def assert_refused(self, args):
        """A later start ends at once, with exit code 0, launching nothing."""
        started = time.monotonic()
        self.assertEqual(self.install.run_updater(args, timeout=15), 0)
        self.assertLess(time.monotonic() - started, 10)
        time.sleep(0.3)
        self.assertEqual(self.install.launches(), [])

    def test_later_starts_end_at_once_and_bring_the_first_forward(self):
        watcher = BoxWatcher(self.install, answer="none")
        first = self.install.start_updater(["first"])
        box = watcher.wait_for(cls="#32770", visible=True)
        self.assertTrue(box)

        # Still inside its run: the first copy has no window to bring
        # forward, and its box stays.
        self.assert_refused(["second"])
        self.assertIn(box.hwnd, watcher.windows())
        self.assertIsNone(watcher.find(caption="Autoupdate"))

        # Abandoned: its window is restored when minimised...
        watcher.command("answer ok")
        form = watcher.wait_for(caption="Autoupdate", visible=True)
        self.assertTrue(form)
        watcher.command("minimize Autoupdate")
        self.assertTrue(watcher.wait_for(hwnd=form.hwnd, iconic=True))
        self.assert_refused(["third"])
        self.assertTrue(watcher.wait_for(hwnd=form.hwnd, iconic=False))

        # ... and otherwise brought to the foreground.
        watcher.command("foreground-self")
        self.assertTrue(wait_for(
            lambda: watcher.foreground() not in (None, form.hwnd), 10))
        self.assert_refused(["fourth"])
        self.assertTrue(wait_for(
            lambda: watcher.foreground() == form.hwnd, 10))

        self.assertIsNone(first.poll())
        watcher.command("close Autoupdate")
        self.assertEqual(first.wait(timeout=15), 1)

        # With the first copy gone, the marker is free again.
        self.holder.kill()
        self.holder.wait()
        os.remove(self.install.path("main_serial.txt"))
        self.assertEqual(self.install.run_updater(["again"]), 0)
        self.assertEqual(self.install.wait_for_launches()[0].args, ["again"])


if __name__ == "__main__":
    unittest.main()
