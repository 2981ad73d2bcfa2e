"""End-to-end: an update is installed whole or not at all. Damaged
packages, a full disk, packages made on Windows, the updater replacing
itself, and the updater killed at any moment of a large update, against a
local web server in a private network (and mount) namespace."""

import os
import random
import shutil
import signal
import stat
import tempfile
import time
import unittest

from e2e_update_test import WebServer
from harness import (STUB, UPDATER, Install, mount_small_disk, read_tree,
                     wait_for)
from zip_damage import damage, executable, make_package

START = "Update: Update Start."
SEVER = "Error: Update Sever Error."


class Site:
    """A folder published by Debian's http.server on 127.0.0.1."""

    def __init__(self, test):
        self.folder = tempfile.mkdtemp(prefix="update-site-")
        test.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.server = WebServer(self.folder)
        test.addCleanup(self.server.stop)

    def publish(self, version, package):
        with open(os.path.join(self.folder, "update.txt"), "w") as f:
            f.write(f"Version={version}\n")
        with open(os.path.join(self.folder, "u.zip"), "wb") as f:
            f.write(package)


class AllOrNothingTest(unittest.TestCase):
    def setUp(self):
        self.install = Install()
        self.addCleanup(self.install.close)
        self.settings("1.0")
        with open(STUB, "rb") as f:
            self.program = f.read()
        self.site = Site(self)

    def settings(self, installed, fallback="127.0.0.1"):
        self.install.write("main_serial.txt", "\r\n".join(
            ["http://127.0.0.1/u.zip", installed,
             "http://127.0.0.1/update.txt", fallback]) + "\r\n")

    def package(self, version, system=3, extra=()):
        """The package of `version`: the program, its settings naming the
        version, and a data file."""
        settings = ("http://127.0.0.1/u.zip\r\n" + version +
                    "\r\nhttp://127.0.0.1/update.txt\r\n127.0.0.1\r\n")
        mode = executable() if system == 3 else 0x20
        return make_package([
            ("Velto20.exe", self.program, mode),
            ("main_serial.txt", settings.encode(),
             stat.S_IFREG | 0o644 if system == 3 else 0x20),
            ("data/version.txt", version.encode(),
             stat.S_IFREG | 0o644 if system == 3 else 0x20),
            *extra], system=system)

    def run_updater(self, args=("-open",)):
        code, err = self.install.run(list(args))
        self.assertEqual(code, 0, err)
        return err.splitlines()

    def installed_version(self):
        with open(self.install.path("main_serial.txt"), "rb") as f:
            return f.read().split(b"\r\n")[1].decode()

    def test_damaged_packages_install_nothing_and_are_tried_again(self):
        good = self.package("2.0")
        cases = {
            "bad CRC": damage(good, "Velto20.exe", crc=0x12345678),
            "corrupt data": damage(good, "Velto20.exe", packed=b"\xff" * 8),
            "a size that lies": damage(good, "Velto20.exe", size=123),
            "unsupported method": damage(good, "Velto20.exe", method=14),
        }
        before = read_tree(self.install.folder)
        for name, package in cases.items():
            with self.subTest(name):
                self.site.publish("2.0", package)
                lines = self.run_updater()
                self.assertEqual(lines[0], START)
                self.assertEqual(len(lines), 2, lines)
                self.assertTrue(lines[1].startswith(
                    "Update: The update could not be installed: "
                    "Velto20.exe: "), lines[1])
                self.assertTrue(lines[1].endswith(" Nothing was installed."))
                self.assertEqual(read_tree(self.install.folder), before)
                self.assertFalse(os.path.exists(
                    self.install.path(".update-work")))
                # The version did not move forward: the next run tries again.
                self.assertEqual(self.installed_version(), "1.0")
        self.assertEqual(len(self.install.wait_for_launches(len(cases))),
                         len(cases))

    def test_a_full_disk_installs_nothing(self):
        # The installation on a small file system of its own: the package
        # is small, but what it unpacks to does not fit.
        mount_small_disk(self, self.install.folder, [UPDATER, STUB], 12)
        shutil.copy(UPDATER, self.install.path("update"))
        shutil.copy(STUB, self.install.path("Velto20.exe"))
        self.settings("1.0")
        before = read_tree(self.install.folder)
        self.site.publish("2.0", self.package(
            "2.0", extra=[("zeros.dat", bytes(64 * 1024 * 1024),
                           stat.S_IFREG | 0o644)]))
        lines = self.run_updater()
        self.assertEqual(lines[0], START)
        self.assertRegex(lines[1], r"^Update: The update needs 67\.\d MB of disk "
                         r"space in .*, but only \d+\.\d MB are free there\. "
                         r"Nothing was installed\.$")
        self.assertEqual(read_tree(self.install.folder), before)
        self.assertEqual(len(self.install.wait_for_launches()), 1)

    def test_a_flush_failing_on_the_way_installs_nothing(self):
        # A large file is flushed on another thread while it is written;
        # the disk fails that flush (strace makes fdatasync fail, which
        # only that thread calls). The swap's own fsync then succeeds, as
        # it can after a real write-back error: the update must still
        # count the file as not on the disk.
        before = read_tree(self.install.folder)
        self.site.publish("2.0", self.package(
            "2.0", extra=[("zeros.dat", bytes(20 * 1024 * 1024),
                           stat.S_IFREG | 0o644)]))
        trace = os.path.join(self.install.root, "strace.txt")
        code, err = self.install.run(
            ["-open"], wrapper=["strace", "-f", "-qq", "-o", trace,
                                "-e", "trace=fdatasync",
                                "-e", "inject=fdatasync:error=EIO"])
        self.assertEqual(code, 0, err)
        with open(trace) as f:
            self.assertIn("(INJECTED)", f.read())
        lines = err.splitlines()
        self.assertEqual(lines[0], START)
        self.assertEqual(len(lines), 2, lines)
        self.assertEqual(lines[1], "Update: The update could not be "
                         "installed: zeros.dat: Input/output error. Nothing "
                         "was installed.")
        self.assertEqual(read_tree(self.install.folder), before)
        self.assertEqual(self.installed_version(), "1.0")
        self.assertEqual(len(self.install.wait_for_launches()), 1)

    def test_windows_packages_keep_the_program_executable(self):
        # Entries made on Windows carry no Unix modes; a folder with the
        # DOS read-only attribute (0x11) stays writable, so that the next
        # update goes through as well.
        for version in ("2.0", "3.0"):
            with self.subTest(version):
                self.site.publish(version, self.package(
                    version, system=0,
                    extra=[("folder/", None, 0x11),
                           ("folder/file.txt", version.encode(), 0x21)]))
                self.assertEqual(self.run_updater(), [START])
                self.assertEqual(self.installed_version(), version)
                with open(self.install.path("folder/file.txt"), "rb") as f:
                    self.assertEqual(f.read(), version.encode())
                self.assertTrue(os.access(self.install.path("Velto20.exe"),
                                          os.X_OK))
                self.assertTrue(os.access(self.install.path("folder"),
                                          os.W_OK))
        self.assertEqual(len(self.install.wait_for_launches(2)), 2)

    def test_the_updater_replaces_itself(self):
        with open(UPDATER, "rb") as f:
            new_updater = f.read() + b"\0the new updater"
        self.site.publish("2.0", self.package(
            "2.0", extra=[("update", new_updater, executable())]))
        self.assertEqual(self.run_updater(), [START])
        with open(self.install.path("update"), "rb") as f:
            self.assertEqual(f.read(), new_updater)
        # The new updater runs, and finds nothing newer.
        self.assertEqual(self.run_updater(), [])
        self.assertEqual(len(self.install.wait_for_launches(2)), 2)


class KilledTest(unittest.TestCase):
    """The updater killed at moments spread over a 300-file update, then
    started again: the installation is wholly old or wholly new."""

    FILES = 300

    def test_killed_at_any_moment(self):
        install = Install()
        self.addCleanup(install.close)
        site = Site(self)
        old = {f"data/{i:03}.txt": b"old %d" % i for i in range(self.FILES)}
        for name, content in old.items():
            os.makedirs(os.path.dirname(install.path(name)), exist_ok=True)
            install.write(name, content)
        settings = ("http://127.0.0.1/u.zip\r\n{}\r\n"
                    "http://127.0.0.1/update.txt\r\n127.0.0.2\r\n")
        install.write("main_serial.txt", settings.format("1.0"))
        new_entries = [(name, b"new %d " % i + bytes(4000), stat.S_IFREG | 0o644)
                       for i, name in enumerate(sorted(old))]
        new_entries.append(("main_serial.txt", settings.format("2.0").encode(),
                            stat.S_IFREG | 0o644))
        site.publish("2.0", make_package(new_entries))
        old_tree = read_tree(install.folder)
        new_tree = dict(old_tree)
        for name, content, _ in new_entries:
            new_tree[name] = content

        # How long a whole update takes here.
        started = time.monotonic()
        code, _ = install.run([])
        duration = time.monotonic() - started
        self.assertEqual(read_tree(install.folder), new_tree)

        journal = install.path(".update-work/journal")
        rng = random.Random(12)
        mid_swap = 0
        outcomes = {"old": 0, "new": 0}
        for attempt in range(40):
            self.restore(install, old_tree)
            process = install.start([])
            if attempt % 2:
                # Somewhere in the whole run.
                time.sleep(rng.uniform(0, duration))
            else:
                # While the files are being swapped.
                wait_for(lambda: os.path.exists(journal) or
                         process.poll() is not None, timeout=30,
                         interval=0.0005)
                time.sleep(rng.uniform(0, 0.004))
            process.send_signal(signal.SIGKILL)
            process.wait()
            install.wait_until_let_go()
            if os.path.exists(journal):
                mid_swap += 1
            # Started again while nothing newer is published: it undoes or
            # keeps what the killed run did, then launches.
            with open(os.path.join(site.folder, "update.txt"), "w") as f:
                f.write("Version=0.0\n")
            code, err = install.run([], timeout=60)
            self.assertEqual((code, err), (0, ""))
            with open(os.path.join(site.folder, "update.txt"), "w") as f:
                f.write("Version=2.0\n")
            tree = read_tree(install.folder)
            self.assertIn(tree, (old_tree, new_tree), f"attempt {attempt}")
            outcomes["new" if tree == new_tree else "old"] += 1
            work = install.path(".update-work")
            if os.path.exists(work):
                with open(install.path("update.log"), encoding="utf-8",
                          errors="replace") as f:
                    log = f.read()
                self.fail(f"attempt {attempt} left "
                          f"{[os.path.join(r, n) for r, ds, fs in os.walk(work) for n in ds + fs]}"
                          f"; the run log of the run after the kill:\n{log}")
        print(f"\n{mid_swap} of 40 kills landed while the files were being "
              f"swapped; afterwards {outcomes['old']} installations were "
              f"wholly old, {outcomes['new']} wholly new")
        self.assertGreater(mid_swap, 5)

    @staticmethod
    def restore(install, tree):
        """The installation of version 1.0 again."""
        programs = ("update", "Velto20.exe")
        for name in os.listdir(install.folder):
            if name not in programs:
                path = install.path(name)
                if os.path.isdir(path) and not os.path.islink(path):
                    shutil.rmtree(path)
                else:
                    os.remove(path)
        # The programs are kept as they are, not written again: once a
        # program that ran several threads has ended, Linux may refuse
        # writes into its file for a moment longer (up to a tenth of a
        # second measured) as "Text file busy".
        kept = read_tree(install.folder)
        for name, content in tree.items():
            path = install.path(name)
            if name in programs and kept.get(name) == content:
                continue
            os.makedirs(os.path.dirname(path) or install.folder, exist_ok=True)
            install.write(name, content)


if __name__ == "__main__":
    unittest.main(verbosity=2)
