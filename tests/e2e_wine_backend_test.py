"""End-to-end under Wine: services of the Windows backend driven alone
through backend_probe.exe (ending the processes of one program file, the
download's progress window, the thousands separator), and the program
files of both Windows builds."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

import wine_harness
from harness import read_line, wait_for
from wine_harness import (BUILD, BUILD_32, BoxWatcher, PROBE, SCREEN, STUB,
                          WS_CAPTION, WS_SYSMENU, Processes, session,
                          windows_path)


def setUpModule():
    wine_harness.start_session()


def tearDownModule():
    wine_harness.stop_session()


class KillProgramProcessesTest(unittest.TestCase):
    def setUp(self):
        self.processes = Processes()
        self.addCleanup(self.processes.close)

    def start_stub(self, folder, name):
        """A copy of the recording stand-in at `folder`/`name` that stays
        running; returns its process once it runs."""
        folder = os.path.join(self.processes.root, folder)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            shutil.copy(STUB, path)
        record = os.path.join(folder, "launched.txt")
        before = os.path.getsize(record) if os.path.exists(record) else 0
        process = self.processes.start(path, ["--stay"])
        self.assertTrue(wait_for(lambda: os.path.exists(record) and
                                 os.path.getsize(record) > before, 30),
                        path + " did not run")
        return process

    def test_only_the_copies_of_that_file_end_whatever_the_case(self):
        matching = [self.start_stub("app", "Velto20.exe"),
                    self.start_stub("app", "Velto20.exe")]
        others = [self.start_stub("portable", "Velto20.exe"),
                  self.start_stub("app", "Velto21.exe")]
        target = windows_path(os.path.join(self.processes.root, "APP",
                                           "VELTO20.EXE"))
        session().call([PROBE, "kill", target])
        for process in matching:
            # Terminated with exit code 0.
            self.assertEqual(process.wait(timeout=15), 0)
        time.sleep(0.5)
        for process in others:
            self.assertIsNone(process.poll())


class ProgressWindowTest(unittest.TestCase):
    def setUp(self):
        self.processes = Processes()
        self.addCleanup(self.processes.close)

    def show(self, position, label, close=None):
        """The progress window of a backend_probe that shows it; `close`,
        a box watcher command, is then sent to it, and the probe must hear
        that the user closed the window, which stays until it is freed."""
        with BoxWatcher(self.processes) as watcher:
            probe = self.processes.start(PROBE,
                                         ["progress", str(position), label],
                                         stdout=subprocess.PIPE)
            self.addCleanup(probe.kill)
            window = watcher.wait_for(caption="Updating...", visible=True)
            self.assertTrue(window, "no progress window")
            # Complete once the label has its text.
            window = wait_for(lambda: next(
                (w for w in [watcher.windows().get(window.hwnd)]
                 if w and w.label and w.label[0] == label), None))
            self.assertTrue(window, "the label never got its text")
            watcher.screenshot(f"progress-{position}")
            self.assertEqual(read_line(probe.stdout.fileno(), 30).strip(),
                             "shown")
            if close:
                watcher.command(close)
                self.assertEqual(
                    read_line(probe.stdout.fileno(), 30).strip(), "closed")
                self.assertIn(window.hwnd, watcher.windows())
            probe.kill()
            probe.wait()
        return window

    def test_layout(self):
        label = "1,464 KByte / 1,953 KByte"
        window = self.show(75, label)
        self.assertEqual(window.size, (350, 120))
        self.assertEqual(window.rect[:2], ((SCREEN[0] - 350) // 2,
                                           (SCREEN[1] - 120) // 2))
        self.assertTrue(window.topmost)
        # A caption with the system menu: its close box stops the download.
        self.assertEqual(window.style & WS_CAPTION, WS_CAPTION)
        self.assertTrue(window.style & WS_SYSMENU)
        self.assertEqual(window.bar, (75, 0, 100, 10, 10, 300, 30))
        self.assertFalse(window.marquee)
        # As designed, wider than the window.
        self.assertEqual(window.label, (label, 20, 70, 400, 53))

    def test_without_a_length_the_bar_has_no_end(self):
        window = self.show("none", "1,464 KByte")
        self.assertTrue(window.marquee)

    def test_bar_position_is_clamped(self):
        for given, shown in [(150, 100), (-5, 0)]:
            with self.subTest(given=given):
                self.assertEqual(self.show(given, "x").bar[0], shown)

    def test_the_close_box_alt_f4_esc_and_wm_close_are_heard(self):
        # The probe waits as the download does, looking only at the
        # cancellation, which lets the window's own messages run.
        for command in ("syscommand-close", "alt-f4", "escape", "close"):
            with self.subTest(command=command):
                self.show(50, "x", close=command + " Updating...")


class ThousandsSeparatorTest(unittest.TestCase):
    KEY = r"HKCU\Control Panel\International"

    def tearDown(self):
        session().call(["reg", "delete", self.KEY, "/v", "sThousand", "/f"],
                       check=False)

    def test_the_users_setting_counts(self):
        for setting, separator in [(None, ","), (".", "."), ("'", "'"),
                                   ("", "")]:
            with self.subTest(setting=setting):
                if setting is not None:
                    session().call(["reg", "add", self.KEY, "/v", "sThousand",
                                    "/d", setting, "/f"])
                shown = session().call([PROBE, "thousands"]).strip()
                self.assertEqual(bytes.fromhex(shown).decode(), separator)


class ProgramFileTest(unittest.TestCase):
    """update.exe of both builds: one file for a clean Windows."""

    ASM = "{urn:schemas-microsoft-com:asm.v1}"
    ASM3 = "{urn:schemas-microsoft-com:asm.v3}"

    def program_files(self):
        files = [os.path.join(BUILD_32, "update.exe"),
                 os.path.join(BUILD, "update.exe")]
        for path in files:
            self.assertTrue(os.path.isfile(path),
                            f"{path} is missing: build the win32 and win64 "
                            "presets first")
        return files

    def test_gui_program_needing_only_system_libraries(self):
        for path in self.program_files():
            with self.subTest(path=path):
                headers = subprocess.run(
                    ["x86_64-w64-mingw32-objdump", "-p", path], check=True,
                    capture_output=True, text=True).stdout
                self.assertRegex(headers, r"Subsystem\s+00000002")
                libraries = [line.split(":", 1)[1].strip().lower()
                             for line in headers.splitlines()
                             if "DLL Name:" in line]
                self.assertIn("kernel32.dll", libraries)
                # No MinGW run-time DLL (libgcc, libstdc++, winpthread).
                self.assertEqual([l for l in libraries
                                  if l.startswith("lib")], [])

    def test_manifest_and_version(self):
        for path in self.program_files():
            with self.subTest(path=path):
                lines = dict(line.split(" ", 1) for line in session().call(
                    [PROBE, "resources", windows_path(path)]).splitlines())
                manifest = ElementTree.fromstring(
                    bytes.fromhex(lines["manifest"]))
                level = manifest.find(f".//{self.ASM3}requestedExecutionLevel")
                self.assertEqual(level.get("level"), "asInvoker")
                controls = [
                    a for a in manifest.iter(f"{self.ASM}assemblyIdentity")
                    if a.get("name") == "Microsoft.Windows.Common-Controls"]
                self.assertEqual([a.get("version") for a in controls],
                                 ["6.0.0.0"])
                awareness = [e.text for e in manifest.iter()
                             if e.tag.endswith("}dpiAwareness")]
                self.assertEqual(awareness, ["PerMonitorV2, PerMonitor"])
                self.assertEqual(bytes.fromhex(lines["version"]).decode(),
                                 os.environ.get("UPDATE_VERSION", "2.0.0"))


if __name__ == "__main__":
    unittest.main()
