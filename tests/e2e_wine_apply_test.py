"""End-to-end under Wine: files held by other programs while an update is
swapped in, and the update replacing update.exe while it runs."""

import os
import shutil
import stat
import subprocess
import time
import unittest

import wine_harness
from e2e_update_test import WebServer
from e2e_wine_update_test import ARGS, WineUpdateTest
from harness import wait_for
from wine_harness import UPDATER, STUB
from zip_damage import make_package


def setUpModule():
    wine_harness.start_session()


def tearDownModule():
    wine_harness.stop_session()


class HeldFileTest(WineUpdateTest):
    """An installation of version 1.0 whose data file another program holds
    open without sharing it for deletion."""

    def setUp(self):
        super().setUp()
        self.settings()
        self.install.write("data.txt", "1.0")
        with open(STUB, "rb") as f:
            program = f.read()
        with open(os.path.join(self.site, "update.txt"), "w") as f:
            f.write("Version=2.0\n")
        settings = ("http://127.0.0.1/u.zip\r\n2.0\r\n"
                    "http://127.0.0.1/update.txt\r\n127.0.0.1\r\n")
        self.package = make_package([
            ("main_serial.txt", settings.encode(), stat.S_IFREG | 0o644),
            ("Velto20.exe", program, stat.S_IFREG | 0o755),
            ("data.txt", b"2.0", stat.S_IFREG | 0o644)])
        with open(os.path.join(self.site, "u.zip"), "wb") as f:
            f.write(self.package)
        self.serve()

    def installed(self):
        return self.read("main_serial.txt").split(b"\r\n")[1], \
            self.read("data.txt")

    def test_a_file_held_briefly_is_replaced(self):
        holder = self.install.hold("data.txt")
        watcher = self.watcher()
        updater = self.install.start_updater(ARGS)
        # Let go of the file a moment after the swap has begun: the rename
        # is tried again until it goes through.
        journal = self.install.path(os.path.join(".update-work", "journal"))
        self.assertTrue(wait_for(lambda: os.path.exists(journal), 60,
                                 interval=0.005), "the swap never began")
        time.sleep(0.4)
        holder.kill()
        holder.wait()
        self.assertEqual(updater.wait(timeout=60), 0)
        self.assertEqual(self.installed(), (b"2.0", b"2.0"))
        self.assertEqual([b.text for b in self.boxes(watcher)],
                         ["Update Start."])
        self.assertEqual(self.install.wait_for_launches()[0].args, ARGS)
        self.assertFalse(os.path.exists(self.install.path(".update-work")))

    def test_a_file_held_for_the_whole_run_rolls_the_update_back(self):
        holder = self.install.hold("data.txt")
        watcher = self.watcher()
        self.assertEqual(self.install.run_updater(ARGS, timeout=90), 0)
        holder.kill()
        self.assertEqual(self.installed(), (b"1.0", b"1.0"))
        boxes = self.boxes(watcher)
        self.assertEqual(len(boxes), 2, [b.text for b in boxes])
        self.assertEqual((boxes[1].caption, boxes[1].icon),
                         ("Update", "error"))
        self.assertTrue(boxes[1].text.startswith(
            "The update could not be installed: data.txt could not be "
            "replaced: "), boxes[1].text)
        self.assertTrue(boxes[1].text.endswith(
            " Every file was put back as it was."), boxes[1].text)
        # The old main program starts.
        self.assertEqual(self.read("Velto20.exe"), open(STUB, "rb").read())
        self.assertEqual(self.install.wait_for_launches()[0].args, ARGS)


class SelfReplacingTest(WineUpdateTest):
    def publish(self):
        """Version 2.0 with a new update.exe; returns that updater."""
        self.settings()
        with open(UPDATER, "rb") as f:
            new_updater = f.read() + b"\0the new updater"
        with open(STUB, "rb") as f:
            program = f.read()
        settings = ("http://127.0.0.1/u.zip\r\n2.0\r\n"
                    "http://127.0.0.1/update.txt\r\n127.0.0.1\r\n")
        with open(os.path.join(self.site, "update.txt"), "w") as f:
            f.write("Version=2.0\n")
        with open(os.path.join(self.site, "u.zip"), "wb") as f:
            f.write(make_package([
                ("update.exe", new_updater, stat.S_IFREG | 0o755),
                ("Velto20.exe", program, stat.S_IFREG | 0o755),
                ("main_serial.txt", settings.encode(), stat.S_IFREG | 0o644)]))
        return new_updater

    def test_the_package_replaces_the_running_updater(self):
        new_updater = self.publish()
        self.serve()
        watcher = self.watcher()
        self.assertEqual(self.install.run_updater(ARGS, timeout=90), 0)
        self.assertEqual([b.text for b in self.boxes(watcher)],
                         ["Update Start."])
        self.assertEqual(self.read("update.exe"), new_updater)
        self.assertEqual(len(self.install.wait_for_launches()), 1)
        # The new updater runs; what the old one left behind goes.
        self.assertEqual(self.install.run_updater(ARGS, timeout=60), 0)
        self.assertEqual(len(self.install.wait_for_launches(2)), 2)
        self.assertFalse(os.path.exists(self.install.path(".update-work")))


    def test_killed_between_the_steps_of_its_self_replace(self):
        # Wine's server makes the file system calls of its programs: run
        # under strace, it holds the updater's call for a while right after
        # a step is on the disk, the updater is killed then, and its next
        # start finds a working updater and an installation wholly old or
        # wholly new. Windows cannot replace the file of a running program
        # in one step: its old update.exe is renamed into the backup, and
        # the new one renamed into its place right after. Between those two
        # renames the name is empty; after the first, the old updater is
        # safe in the backup.
        new_updater = self.publish()
        self.serve()
        with open(UPDATER, "rb") as f:
            old_updater = f.read()
        journal = self.install.path(os.path.join(".update-work", "journal"))
        backup = self.install.path(os.path.join(".update-work", "backup", "1"))
        for name, path, nth in [
                ("the old updater in the backup",
                 self.install.path("update.exe"), 1),
                ("the new updater in place", self.install.path("update.exe"),
                 2),
                ("the update done", journal, 1)]:
            with self.subTest(name):
                self.reinstall()
                # The server names a file both as itself and through the
                # prefix's drive Z:.
                held = ["strace", "-f", "-qq", "-o", "/dev/null", "-P", path,
                        "-P", os.path.join(wine_harness.PREFIX, "dosdevices",
                                           "z:" + path),
                        "-e", "trace=rename", "-e",
                        f"inject=rename:delay_exit=5000000:when={nth}"]
                with wine_harness.session().server_under(held):
                    watcher = self.watcher()
                    updater = self.install.start_updater(ARGS)
                    self.assertTrue(
                        wait_for(lambda: self.reached(name), 90),
                        name + " never came: " + self.log_tail())
                    updater.kill()
                    updater.wait()
                    watcher.close()
                if name == "the old updater in the backup":
                    self.assertFalse(os.path.exists(
                        self.install.path("update.exe")))
                    with open(backup, "rb") as f:
                        self.assertEqual(f.read(), old_updater)
                    continue
                # The next start, with nothing newer: a working updater
                # that undoes or keeps the killed one's work, showing
                # nothing.
                with open(os.path.join(self.site, "update.txt"), "w") as f:
                    f.write("Version=1.0\n")
                watcher = self.watcher()
                self.assertEqual(self.install.run_updater(ARGS, timeout=90),
                                 0, self.log_tail())
                self.assertEqual([b.text for b in self.boxes(watcher)], [],
                                 self.log_tail())
                watcher.close()
                version = self.read("main_serial.txt").split(b"\r\n")[1]
                self.assertIn((version, self.read("update.exe")),
                              [(b"1.0", old_updater), (b"2.0", new_updater)])
                with open(os.path.join(self.site, "update.txt"), "w") as f:
                    f.write("Version=2.0\n")

    def log_tail(self):
        try:
            with open(self.install.path("update.log"), encoding="utf-8") as f:
                return f.read()[-3000:]
        except FileNotFoundError:
            return "no run log"

    def reached(self, name):
        """Whether the step `name` has been made on the disk."""
        work = self.install.path(".update-work")
        if name == "the old updater in the backup":
            return os.path.exists(os.path.join(work, "backup", "1"))
        if name == "the new updater in place":
            # Between its two renames the name is empty.
            try:
                return self.read("update.exe").endswith(b"the new updater")
            except FileNotFoundError:
                return False
        return os.path.exists(os.path.join(work, "done"))

    def reinstall(self):
        """Version 1.0 with this build's updater again."""
        shutil.rmtree(self.install.path(".update-work"), ignore_errors=True)
        shutil.copy(UPDATER, self.install.path("update.exe"))
        shutil.copy(STUB, self.install.path("Velto20.exe"))
        self.settings()


if __name__ == "__main__":
    unittest.main()
