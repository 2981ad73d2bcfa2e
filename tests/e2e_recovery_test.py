"""End-to-end: rollback and recovery with real faults, against a local web
server in a private network (and process) namespace. The updater is killed
at a chosen system call (strace), or one call of it fails (an LD_PRELOAD
library built here), and the next start must find every file: the
installation wholly old or wholly new, or what could not be placed kept
and reported."""

import hashlib
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

from e2e_all_or_nothing_test import Site
from harness import STUB, UPDATER, Install, read_tree, wait_for
from zip_damage import executable, make_package

START = "Update: Update Start."
HERE = os.path.dirname(os.path.abspath(__file__))
SHIM = None
EIO = 5


def setUpModule():
    global SHIM
    folder = tempfile.mkdtemp(prefix="update-shim-")
    SHIM = os.path.join(folder, "fail_calls.so")
    subprocess.run(["cc", "-shared", "-fPIC", "-O1", "-o", SHIM,
                    os.path.join(HERE, "shim", "fail_calls.c"), "-ldl"],
                   check=True)


def strace_killing(call, nth):
    """strace that kills the updater at its `nth` call of `call`."""
    return ["strace", "-f", "-qq", "-o", "/dev/null", "-e", f"trace={call}",
            "-e", f"inject={call}:signal=SIGKILL:when={nth}"]


def digest(content):
    return hashlib.sha256(content).hexdigest()[:12]


def identity(path):
    """A file's identity as the journal writes it."""
    info = os.lstat(path)
    size = 0 if stat.S_ISDIR(info.st_mode) else info.st_size
    modified = 0 if stat.S_ISDIR(info.st_mode) else info.st_mtime_ns
    return f"{info.st_dev}.{info.st_ino}.{size}.{modified}"


class RecoveryTest(unittest.TestCase):
    def setUp(self):
        self.install = Install()
        self.addCleanup(self.install.close)
        self.site = Site(self)
        with open(STUB, "rb") as f:
            program = f.read()
        with open(UPDATER, "rb") as f:
            self.new_updater = f.read() + b"\0the new updater"
        self.old = {"Velto20.exe": program, "data/a.dat": b"old a",
                    "data/b.dat": b"old b", "notes.txt": b"the user's own"}
        settings = ("http://127.0.0.1/u.zip\r\n{}\r\n"
                    "http://127.0.0.1/update.txt\r\n127.0.0.1\r\n")
        self.old["main_serial.txt"] = settings.format("1.0").encode()
        # An installer's own settings of version 2.0, with a blank more.
        self.new_settings = settings.format("2.0 ").encode()
        entries = [("Velto20.exe", program, executable()),
                   ("update", self.new_updater, executable()),
                   ("data/a.dat", b"new a", stat.S_IFREG | 0o644),
                   ("data/b.dat", b"new b", stat.S_IFREG | 0o644),
                   ("newdir/c.dat", b"new c", stat.S_IFREG | 0o644),
                   ("main_serial.txt", settings.format("2.0").encode(),
                    stat.S_IFREG | 0o644)]
        self.site.publish("2.0", make_package(entries))
        self.restore()
        self.old_tree = read_tree(self.install.folder, digest)
        self.new_tree = dict(self.old_tree)
        for name, content, _ in entries:
            self.new_tree[name] = digest(content)

    def restore(self):
        """Version 1.0 again, with the updater of this build."""
        for name in os.listdir(self.install.folder):
            path = self.install.path(name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)
        shutil.copy(UPDATER, self.install.path("update"))
        for name, content in self.old.items():
            os.makedirs(os.path.dirname(self.install.path(name)) or
                        self.install.folder, exist_ok=True)
            self.install.write(name, content)
        os.chmod(self.install.path("Velto20.exe"), 0o755)

    def publish_nothing_newer(self):
        with open(os.path.join(self.site.folder, "update.txt"), "w") as f:
            f.write("Version=0.0\n")

    def assert_no_old_file_lost(self):
        """Every file of version 1.0 is at its place or, with the same
        bytes, kept in the work folder."""
        kept = []
        for root, _, files in os.walk(self.install.path(".update-work")):
            for name in files:
                with open(os.path.join(root, name), "rb") as f:
                    kept.append(digest(f.read()))
        tree = read_tree(self.install.folder, digest)
        for name, content in self.old_tree.items():
            self.assertTrue(tree.get(name) == content or content in kept,
                            f"{name} is lost")

    def next_start(self):
        """The next start, with nothing newer published: it must work and
        launch; returns its stderr lines."""
        self.publish_nothing_newer()
        code, err = self.install.run(["-open"])
        self.assertEqual(code, 0, err)
        return err.splitlines()

    def test_the_self_replace_killed_at_any_step_leaves_a_working_updater(self):
        killed = 0
        for call in ("linkat", "rename", "renameat2"):
            for nth in range(1, 60):
                with self.subTest(call=call, nth=nth):
                    self.restore()
                    self.site.publish("2.0", self.package_bytes())
                    code, _ = self.install.run(
                        ["-open"], wrapper=strace_killing(call, nth))
                    if code != -signal.SIGKILL:
                        self.assertEqual(code, 0)
                        break
                    killed += 1
                    # The updater is always there, and its next start
                    # finishes or undoes what the killed one began.
                    self.assertTrue(os.access(self.install.path("update"),
                                              os.X_OK))
                    self.assertEqual(self.next_start(), [])
                    self.assertIn(read_tree(self.install.folder, digest),
                                  (self.old_tree, self.new_tree))
                    self.assertFalse(os.path.exists(
                        self.install.path(".update-work")))
        self.assertGreater(killed, 10)

    def package_bytes(self):
        with open(os.path.join(self.site.folder, "u.zip"), "rb") as f:
            return f.read()

    def test_one_failed_look_at_a_backup_stops_its_undo(self):
        # The last file cannot be replaced, and the rollback's first look at
        # the first backup fails: that file stays new, its backup stays, the
        # box says so, and the next start puts it back.
        code, err = self.install.run(
            ["-open"], LD_PRELOAD=SHIM,
            FAIL_CALLS=f"rename:stage/main_serial.txt:{EIO}:0;"
                       f"lstat:.update-work/backup/1:{EIO}:1")
        self.assertEqual(code, 0, err)
        lines = err.splitlines()
        self.assertEqual(lines[0], START)
        self.assertIn("Not every file could be put back; nothing was "
                      "removed", lines[1])
        self.assert_no_old_file_lost()
        self.assertTrue(os.path.exists(self.install.path(".update-work/journal")))
        self.assertEqual(self.next_start(), [])
        self.assertEqual(read_tree(self.install.folder, digest), self.old_tree)

    def test_a_journal_cut_after_a_kill_loses_no_file(self):
        code, _ = self.install.run(["-open"],
                                   wrapper=strace_killing("rename", 3))
        self.assertEqual(code, -signal.SIGKILL)
        journal = self.install.path(".update-work/journal")
        with open(journal, "rb+") as f:
            f.truncate(os.path.getsize(journal) - 1)
        lines = self.next_start()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith(
            "Update: An interrupted update could not be undone completely: "
            "its journal is damaged."), lines[0])
        self.assert_no_old_file_lost()
        # Said once.
        self.assertEqual(self.next_start(), [])

    def test_a_second_updater_keeps_out_of_a_swap_in_progress(self):
        # The first updater's renames are slowed down to a second each; a
        # second one with another single-instance marker starts while it
        # swaps, waits a few seconds for the folder, and then launches
        # without touching anything.
        slow = ["strace", "-f", "-qq", "-o", "/dev/null", "-e",
                "trace=rename,renameat2", "-e",
                "inject=rename,renameat2:delay_enter=1000000"]
        first = self.install.start(["first"], wrapper=slow)
        self.assertTrue(wait_for(lambda: os.path.exists(
            self.install.path(".update-work/journal")), timeout=60))
        other_runtime = os.path.join(self.install.root, "other-runtime")
        os.mkdir(other_runtime)
        code, err = self.install.run(["second"],
                                     XDG_RUNTIME_DIR=other_runtime)
        self.assertEqual((code, err), (0, ""))
        _, err = first.communicate(timeout=120)
        self.assertEqual(first.returncode, 0, err)
        self.assertEqual(read_tree(self.install.folder, digest), self.new_tree)
        with open(self.install.path("update.log"), encoding="utf-8") as f:
            self.assertIn("lock: another updater is changing this "
                          "installation", f.read())
        self.assertEqual(sorted(l.args[0] for l in
                                self.install.wait_for_launches(2)),
                         ["first", "second"])

    def test_a_reinstall_after_a_kill_is_not_undone(self):
        code, _ = self.install.run(["-open"],
                                   wrapper=strace_killing("rename", 3))
        self.assertEqual(code, -signal.SIGKILL)
        # An installer puts version 2.0 over the folder.
        reinstalled = {name: b"reinstalled " + name.encode()
                       for name in self.new_tree
                       if name not in ("notes.txt", "update",
                                       "main_serial.txt")}
        reinstalled["main_serial.txt"] = self.new_settings
        reinstalled["Velto20.exe"] = self.old["Velto20.exe"] + b"\0again"
        for name, content in reinstalled.items():
            path = self.install.path(name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if os.path.exists(path):
                os.remove(path)
            self.install.write(name, content)
        os.chmod(self.install.path("Velto20.exe"), 0o755)
        self.assertEqual(self.next_start(), [])
        tree = read_tree(self.install.folder, digest)
        for name, content in reinstalled.items():
            self.assertEqual(tree[name], digest(content), name)
        with open(self.install.path("update.log"), encoding="utf-8") as f:
            self.assertIn("is out of date and was set aside", f.read())

    def test_a_journal_through_a_link_touches_nothing_outside(self):
        outside = os.path.join(self.install.root, "outside")
        os.mkdir(outside)
        victim = os.path.join(outside, "victim")
        with open(victim, "wb") as f:
            f.write(b"outside")
        os.symlink(outside, self.install.path("ext"))
        work = self.install.path(".update-work")
        os.makedirs(os.path.join(work, "backup"))
        backup = os.path.join(work, "backup", "1")
        with open(backup, "wb") as f:
            f.write(b"planted")
        with open(os.path.join(work, "journal"), "w") as f:
            f.write("update-journal 2\n"
                    f"replace 1 {identity(backup)} {identity(victim)} "
                    "ext/victim\n")
        lines = self.next_start()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith(
            "Update: An interrupted update could not be undone completely"))
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"outside")


if __name__ == "__main__":
    unittest.main(verbosity=2)
