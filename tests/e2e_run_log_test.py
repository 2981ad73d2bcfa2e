"""End-to-end: the Linux updater's run log as a user finds it after whole
runs against a local web server: update.log next to the updater, one story
appended per run, or in the temporary folder where the updater's folder
cannot be written."""

import os
import re
import shutil
import stat
import tempfile
import unittest

from e2e_update_test import WebServer, make_package
from harness import NOBODY, STUB, Install

VERSION = os.environ.get("UPDATE_VERSION", "")
# Every line: its ISO 8601 time with the offset, the level, the text.
LINE = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d "
                  r"(INFO|WARN|ERROR) \S.*")
SETTINGS = ("http://127.0.0.1/u.zip\r\n1.0\r\nhttp://127.0.0.1/update.txt\r\n"
            "127.0.0.1\r\n")


def read_log(path):
    """The log's lines without their time. The log must be UTF-8 and every
    line must have a time and a level."""
    with open(path, "rb") as f:
        lines = f.read().decode("utf-8").splitlines()
    for line in lines:
        if not LINE.fullmatch(line):
            raise AssertionError(f"not a line of the log: {line!r}")
    return [line.split(" ", 1)[1] for line in lines]


class RunLogTest(unittest.TestCase):
    def setUp(self):
        self.site = tempfile.mkdtemp(prefix="update-site-")
        self.addCleanup(shutil.rmtree, self.site, ignore_errors=True)

    def install(self, **options):
        install = Install(**options)
        self.addCleanup(install.close)
        install.write("main_serial.txt", SETTINGS)
        return install

    def unwritable_install(self, temporary_mode):
        """An installation run by another user, in a folder it cannot write
        to: only the files the run writes itself stay writable. Returns it
        and a temporary folder of `temporary_mode` for the run."""
        install = self.install(as_nobody=True)
        for name in ("u.zip", "launched.txt"):
            install.write(name, "")
            os.chmod(install.path(name), 0o666)
        os.chmod(install.folder, 0o755)
        temporary = os.path.join(install.root, "temporary")
        os.mkdir(temporary)
        os.chmod(temporary, temporary_mode)
        return install, temporary

    def publish(self, version):
        with open(os.path.join(self.site, "update.txt"), "w") as f:
            f.write(f"Version={version}\n")
        with open(STUB, "rb") as f:
            program = f.read()
        with open(os.path.join(self.site, "u.zip"), "wb") as f:
            f.write(make_package([
                ("Velto20.exe", program, stat.S_IFREG | 0o755),
                ("version.txt", b"2.0", stat.S_IFREG | 0o644)]))

    def serve(self):
        server = WebServer(self.site)
        self.addCleanup(server.stop)
        return server

    def assert_lines_in_order(self, lines, patterns):
        """Each pattern matches a whole line, each after the one before."""
        at = 0
        for pattern in patterns:
            while at < len(lines) and not re.fullmatch(pattern, lines[at]):
                at += 1
            self.assertLess(at, len(lines), f"no line {pattern!r} in order "
                            "in:\n" + "\n".join(lines))
            at += 1

    def test_each_run_appends_its_story_next_to_the_updater(self):
        install = self.install()
        self.publish("2.0")
        server = self.serve()
        self.assertEqual(install.run(["-open"]),
                         (0, "Update: Update Start.\n"))
        server.stop()
        self.assertEqual(install.run(["again"]),
                         (0, "Error: Update Sever Error.\n"))
        package_size = os.path.getsize(os.path.join(self.site, "u.zip"))
        start = re.escape(f"INFO start: update {VERSION} at "
                          f"{install.path('update')}")
        refused = (r'WARN document attempt {}: 127\.0\.0\.1:80 no status '
                   r'line, 0 bytes in \d+ ms, failed: unreachable: '
                   r'Connection refused \(connect\)')
        self.assert_lines_in_order(read_log(install.path("update.log")), [
            start,
            re.escape('INFO settings: installed version "1.0", document '
                      'http://127.0.0.1/update.txt'),
            r'INFO document attempt 1: 127\.0\.0\.1:80 "HTTP/1\.0 200 OK", '
            r'12 bytes in \d+ ms',
            re.escape('INFO document: version "2.0" is newer than "1.0"; '
                      'lines used: Version'),
            rf'INFO package attempt 1: 127\.0\.0\.1:80 "HTTP/1\.0 200 OK", '
            rf'{package_size} bytes in \d+ ms',
            "INFO signature: not checked, .*",
            re.escape("INFO apply: installed; staged 2, added 1, replaced 1"),
            re.escape("INFO launch: Velto20.exe  -open"),
            r"INFO end: launched \(exit code 0\)",
            # The second run, appended.
            start,
            refused.format(1),
            refused.format(2),
            "ERROR document: received from neither address",
            re.escape("INFO launch: Velto20.exe  again"),
            r"INFO end: launched \(exit code 0\)",
        ])

    def test_an_unwritable_folder_sends_the_log_to_the_temporary_folder(self):
        if os.geteuid() != 0:
            self.skipTest("runs the updater as another user, which needs root")
        self.publish("1.0")
        self.serve()
        for temporary_writable in (True, False):
            with self.subTest(temporary_writable=temporary_writable):
                install, temporary = self.unwritable_install(
                    0o777 if temporary_writable else 0o755)

                # The run is the same, with a log or without.
                self.assertEqual(install.run(["x"], TMPDIR=temporary),
                                 (0, ""))
                self.assertEqual(install.wait_for_launches()[0].args, ["x"])
                self.assertFalse(os.path.exists(install.path("update.log")))
                if temporary_writable:
                    self.assert_lines_in_order(
                        read_log(os.path.join(temporary, "update.log")), [
                            re.escape(f"INFO start: update {VERSION} at "
                                      f"{install.path('update')}"),
                            re.escape('INFO document: version "1.0" is not '
                                      'newer than "1.0"; lines used: '
                                      'Version'),
                            r"INFO end: launched \(exit code 0\)"])
                else:
                    self.assertEqual(os.listdir(temporary), [])

    def test_a_shared_temporary_folder_gets_a_log_of_this_users_own(self):
        # A folder like /tmp, where everybody may make files and nobody may
        # remove another's: another user's "update.log" there, or a link
        # of that name, is never written; the run's log gets this user's
        # own name beside it.
        if os.geteuid() != 0:
            self.skipTest("runs the updater as another user, which needs root")
        self.publish("1.0")
        self.serve()
        for planted in ("another user's file", "a link"):
            with self.subTest(planted):
                install, temporary = self.unwritable_install(0o1777)
                shared = os.path.join(temporary, "update.log")
                target = os.path.join(install.root, "target")
                with open(target, "w") as f:
                    f.write("not a log\n")
                os.chmod(target, 0o666)
                if planted == "a link":
                    os.symlink(target, shared)
                else:
                    with open(shared, "w") as f:
                        f.write("theirs\n")
                    os.chmod(shared, 0o666)
                self.assertEqual(install.run(["x"], TMPDIR=temporary),
                                 (0, ""))
                self.assertEqual(install.wait_for_launches()[0].args, ["x"])
                with open(target) as f:
                    self.assertEqual(f.read(), "not a log\n")
                if planted != "a link":
                    with open(shared) as f:
                        self.assertEqual(f.read(), "theirs\n")
                own = os.path.join(temporary, f"update-{NOBODY}.log")
                self.assertEqual(os.stat(own).st_uid, NOBODY)
                self.assert_lines_in_order(read_log(own), [
                    re.escape(f"INFO start: update {VERSION} at "
                              f"{install.path('update')}"),
                    r"INFO end: launched \(exit code 0\)"])


if __name__ == "__main__":
    unittest.main()
