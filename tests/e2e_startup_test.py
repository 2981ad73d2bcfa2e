"""End-to-end: start-up, the single-instance guard and the launch of the
main program, running the Linux updater from a temporary install folder."""

import os
import time
import unittest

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

    def test_quoted_and_blank_arguments(self):
        for args, expected in [(["my file.txt"], ["my", "file.txt"]),
                               ([" ", ""], []),
                               ([], [])]:
            with self.subTest(args=args):
                os.remove(self.install.path("launched.txt")) \
                    if os.path.exists(self.install.path("launched.txt")) \
                    else None
                self.assertEqual(self.install.run(args)[0], 0)
                [launch] = self.install.wait_for_launches()
                self.assertEqual(launch.args, expected)

    def test_a_missing_main_program_is_not_reported(self):
        # Neither in the updater's folder nor on the search path: nothing
        # starts, nothing is shown, and the updater ends.
        os.remove(self.install.path("Velto20.exe"))
        started = time.monotonic()
        self.assertEqual(self.install.run(["x"], PATH="/usr/bin:/bin"),
                         (0, ""))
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
                         "Update: Permission denied.")
        time.sleep(0.2)
        self.assertIsNone(first.poll(), "the abandoned copy must stay open")

        # A second start ends at once, shows nothing and launches nothing.
        self.assertEqual(self.install.run(["-open"], timeout=10), (0, ""))
        self.assertIsNone(first.poll())

        self.assertEqual(stop(first), 0)
        self.assertEqual(self.install.launches(), [])

        # Once the first copy is closed, the marker is free again.
        os.chmod(self.install.path("main_serial.txt"), 0o644)
        os.remove(self.install.path("main_serial.txt"))
        self.assertEqual(self.install.run(["again"])[0], 0)
        self.assertEqual(self.install.wait_for_launches()[0].args, ["again"])


if __name__ == "__main__":
    unittest.main()
