"""End-to-end under Wine: the low-speed limit, the box for a full disk
during the download, and the end of the session during a run."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

import wine_harness
from e2e_update_test import WebServer
from e2e_wine_update_test import ARGS, WineUpdateTest
from harness import wait_for
from scripted_server import ScriptedServer
from wine_harness import HELPERS, STUB, windows_path

# update.exe as the tests build it: a low-speed window of 3 seconds.
HOOKS = os.path.join(HELPERS, "update_test_hooks.exe")


def setUpModule():
    wine_harness.start_session()


def tearDownModule():
    wine_harness.stop_session()


def drip(every, count=100):
    script = [b"HTTP/1.0 200 OK\r\n\r\n"]
    for _ in range(count):
        script += [("pause", every), b"V"]
    return script


class WineLimitsTest(WineUpdateTest):
    def test_a_drip_ends_at_the_low_speed_limit(self):
        shutil.copy(HOOKS, self.install.path("update.exe"))
        self.settings(fallback="127.0.0.2")
        for address in ("127.0.0.1", "127.0.0.2"):
            server = ScriptedServer(address, [drip(1.0)])
            self.addCleanup(server.stop)
        watcher = self.watcher()
        started = time.monotonic()
        self.assertEqual(self.install.run_updater(ARGS, timeout=90), 0)
        self.assertLess(time.monotonic() - started, 40)
        self.assertEqual([b.text for b in self.boxes(watcher)],
                         ["Update Sever Error."])
        self.assertEqual(self.install.wait_for_launches()[0].args, ARGS)

    def test_a_full_disk_during_the_download_is_named(self):
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m", "tmpfs",
                        self.install.folder], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", self.install.folder])
        shutil.copy(wine_harness.UPDATER, self.install.path("update.exe"))
        shutil.copy(STUB, self.install.path("Velto20.exe"))
        self.settings()
        with open(os.path.join(self.site, "update.txt"), "w") as f:
            f.write("Version=2.0\n")
        with open(os.path.join(self.site, "u.zip"), "wb") as f:
            f.write(os.urandom(24 * 1024 * 1024))
        self.serve()
        watcher = self.watcher()
        self.assertEqual(self.install.run_updater(ARGS, timeout=120), 0)
        boxes = self.boxes(watcher)
        self.assertEqual([b.text for b in boxes], [
            "Update Start.",
            "The update could not be downloaded: not enough disk space in "
            + windows_path(self.install.folder) + "\\. Nothing was "
            "installed."])
        self.assertEqual((boxes[1].caption, boxes[1].icon),
                         ("Update", "error"))
        self.assertFalse(os.path.exists(self.install.path("u.zip")))
        self.assertEqual(self.install.wait_for_launches()[0].args, ARGS)

    def test_the_end_of_the_session_ends_a_stuck_fetch(self):
        self.settings()
        server = ScriptedServer("127.0.0.1", [["silent"]])
        self.addCleanup(server.stop)
        watcher = self.watcher()
        updater = self.install.start_updater(ARGS)
        self.assertTrue(wait_for(lambda: server.requests, 60))
        watcher.command("end-session Update")
        # Cancelled: exit code 2.
        self.assertEqual(updater.wait(timeout=30), 2)
        self.assertEqual(self.install.launches(), [])
        self.assertEqual(self.boxes(watcher), [])


if __name__ == "__main__":
    unittest.main()
