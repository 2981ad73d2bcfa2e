"""End-to-end: start-up, the single-instance guard and the launch of the
main program, running the Linux updater from a temporary install folder."""

import os
import time
import unittest

from argument_cases import CASES
from harness import Install, read_stderr_line, stop


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.install = Install()
        self.addCleanup(self.install.close)

    def test_no_settings_file_launches_with_the_arguments(self):
        code, err = self.install.run(["-open", "report.txt"])
        self.assertEqual(code, 0)
        self.assertEqual(err, "")
        [launch] = self.install.wait_for_launches()
        self.assertEqual(launch.args, ["-open", "report.txt"])
        # The main program starts in the updater's current directory.
        self.assertEqual(launch.cwd, self.install.elsewhere)

    def test_every_argument_reaches_the_main_program_whole(self):
        for case in CASES:
            with self.subTest(case.name):
                before = len(self.install.launches())
                self.assertEqual(self.install.run(case.argv), (0, ""))
                launch = self.install.wait_for_launches(before + 1)[-1]
                self.assertEqual(launch.args, [] if case.blank else case.argv)
        # The run log shows each command line.
        with open(self.install.path("update.log"), encoding="utf-8") as f:
            self.assertIn('launch: Velto20.exe  -open "report 1.txt"',
                          f.read())

    def test_a_missing_main_program_is_reported(self):
        # Neither in the updater's folder nor on the search path: nothing
        # starts, the box says so, and the updater ends with exit code 1.
        os.remove(self.install.path("Velto20.exe"))
        started = time.monotonic()
        self.assertEqual(self.install.run(["x"], PATH="/usr/bin:/bin"),
                         (1, "Update: Velto20.exe could not be started: "
                             "No such file or directory.\n"))
        self.assertLess(time.monotonic() - started, 10)
        self.assertEqual(self.install.launches(), [])

    def test_directory_named_like_the_settings_file_counts_as_none(self):
        os.mkdir(self.install.path("main_serial.txt"))
        self.assertEqual(self.install.run(["x"]), (0, ""))
        self.assertEqual(self.install.wait_for_launches()[0].args, ["x"])

    def test_settings_file_is_found_next_to_the_updater(self):
        # Only the copy next to the executable counts, not one in the
        # current directory.
        with open(os.path.join(self.install.elsewhere, "main_serial.txt"),
                  "w") as f:
            f.write("unused")
        # No document URL and no server address: the check fails without
        # touching the network, and the main program starts all the same.
        self.install.write("main_serial.txt", "\r\n1.0\r\n\r\n\r\n")
        self.assertEqual(self.install.run(["a"]),
                         (0, "Error: Update Sever Error.\n"))
        self.assertEqual(self.install.wait_for_launches()[0].args, ["a"])


class AbandonedRunTest(unittest.TestCase):
    """A settings file that cannot be read: the failure box, then the copy
    stays open holding the marker until it is closed."""

    def setUp(self):
        self.install = Install(as_nobody=True)
        self.addCleanup(self.install.close)
        self.install.write("main_serial.txt", "http://127.0.0.1/u.zip\r\n")
        os.chmod(self.install.path("main_serial.txt"), 0)

    def test_failure_box_then_stays_open_and_refuses_a_second_copy(self):
        first = self.install.start(["-open"])
        self.assertEqual(read_stderr_line(first),
                         "Update: File access denied.")
        time.sleep(0.2)
        self.assertIsNone(first.poll(), "the abandoned copy must stay open")

        # A second start ends at once, shows nothing and launches nothing.
        self.assertEqual(self.install.run(["-open"], timeout=10), (0, ""))
        self.assertIsNone(first.poll())

        # Closed after the failure box: exit code 1.
        self.assertEqual(stop(first), 1)
        self.assertEqual(self.install.launches(), [])

        # Once the first copy is closed, the marker is free again.
        os.chmod(self.install.path("main_serial.txt"), 0o644)
        os.remove(self.install.path("main_serial.txt"))
        self.assertEqual(self.install.run(["again"])[0], 0)
        self.assertEqual(self.install.wait_for_launches()[0].args, ["again"])


if __name__ == "__main__":
    unittest.main()
