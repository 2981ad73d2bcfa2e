"""End-to-end under Wine: whole runs of the Windows program from a temporary
install folder against local web servers in a private network namespace:
Debian's Python http.server for plain publishing, the scripted server for
slow and failing transfers. The box watcher reads and answers the boxes."""

import os
import shutil
import stat
import tempfile
import threading
import time
import unittest

import wine_harness
from e2e_update_test import WebServer, make_package
from harness import wait_for
from scripted_server import ScriptedServer
from wine_harness import (BoxWatcher, PROBE, STUB, WineInstall, session,
                          windows_path)

DOCUMENT = "GET /update.txt   HTTP/1.0"
PACKAGE = "GET /u.zip   HTTP/1.0"
ARGS = ["-open", "report.txt"]


def setUpModule():
    wine_harness.start_session()


def tearDownModule():
    wine_harness.stop_session()


def thousands(kbytes):
    """`kbytes` grouped by thousands as the prefix's locale groups them."""
    separator = bytes.fromhex(
        session().call([PROBE, "thousands"]).strip()).decode()
    return f"{kbytes:,}".replace(",", separator)


class WineUpdateTest(unittest.TestCase):
    """A version 1.0 installation of "Velto20.exe" and a site to publish
    version 2.0 on."""

    def setUp(self):
        self.install = WineInstall()
        self.addCleanup(self.install.close)
        self.site = tempfile.mkdtemp(prefix="update-site-")
        self.addCleanup(shutil.rmtree, self.site, ignore_errors=True)
        self.install.write("version.txt", "1.0")
        # Newer than the package's copy: it is replaced all the same.
        os.utime(self.install.path("version.txt"),
                 (time.time() + 3600, time.time() + 3600))

    def settings(self, package="http://127.0.0.1/u.zip",
                 document="http://127.0.0.1/update.txt",
                 fallback="127.0.0.1", installed="1.0"):
        self.install.write("main_serial.txt", "\r\n".join(
            [package, installed, document, fallback]) + "\r\n")

    def publish(self, version="2.0", update_url=None, details=None,
                extra=()):
        lines = [f"Version={version}"]
        if update_url:
            lines.append(f"UpdateURL={update_url}")
        if details:
            lines.append(f"Details={details}")
        with open(os.path.join(self.site, "update.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
        with open(STUB, "rb") as f:
            program = f.read()
        with open(os.path.join(self.site, "u.zip"), "wb") as f:
            f.write(make_package([
                ("Velto20.exe", program, stat.S_IFREG | 0o755),
                ("version.txt", b"2.0", stat.S_IFREG | 0o644),
                ("lang/", None, stat.S_IFDIR | 0o755),
                ("lang/de.txt", b"Hallo", stat.S_IFREG | 0o644),
                *extra]))

    def serve(self, address="127.0.0.1"):
        server = WebServer(self.site, address)
        self.addCleanup(server.stop)
        return server

    def read(self, name):
        with open(self.install.path(name), "rb") as f:
            return f.read()

    def watcher(self, answer="ok"):
        watcher = BoxWatcher(self.install, answer=answer)
        self.addCleanup(watcher.close)
        return watcher

    def wait_for_box(self, watcher, text, timeout=30):
        box = watcher.wait_for(cls="#32770", visible=True, text=text,
                               timeout=timeout)
        self.assertTrue(box, f"no box {text!r}")
        return box

    @staticmethod
    def boxes(watcher):
        """The message boxes that were shown, in order, each in its last
        reported state."""
        shown = {}
        for box in watcher.seen(cls="#32770", visible=True):
            shown[box.hwnd] = box
        return list(shown.values())

    def run_log(self):
        """The updater's log, for a failure's message."""
        try:
            return self.read("update.log").decode(errors="replace")
        except FileNotFoundError:
            return "(none)"

    def assert_updated(self):
        self.assertEqual(self.read("version.txt"), b"2.0")
        self.assertEqual(self.read(os.path.join("lang", "de.txt")), b"Hallo")
        # The package stays next to the updater.
        with open(os.path.join(self.site, "u.zip"), "rb") as f:
            self.assertEqual(self.read("u.zip"), f.read())
        [launch] = self.install.wait_for_launches()
        self.assertEqual(launch.args, ARGS)
        # Started in the install folder after an update, wherever the
        # updater was started.
        self.assertEqual(launch.cwd, windows_path(self.install.folder))

    def assert_not_updated(self):
        self.assertEqual(self.read("version.txt"), b"1.0")
        self.assertFalse(os.path.exists(self.install.path("lang")))


class NoUpdateTest(WineUpdateTest):
    def test_installed_version_named_launches_without_a_package(self):
        self.settings(installed="2.0")
        self.publish(version="2.0")
        server = self.serve()
        watcher = self.watcher()
        self.assertEqual(self.install.run_updater(ARGS), 0)
        [launch] = self.install.wait_for_launches()
        self.assertEqual((launch.args, launch.cwd),
                         (ARGS, windows_path(self.install.elsewhere)))
        self.assert_not_updated()
        # The document fetch empties "u.zip"; no package was fetched.
        self.assertEqual(self.read("u.zip"), b"")
        self.assertEqual(server.requests(), [DOCUMENT])
        self.assertEqual(watcher.seen(cls="#32770"), [])


class UpdateAppliedTest(WineUpdateTest):
    def test_running_program_ends_before_the_box_then_update_applied(self):
        self.settings()
        self.publish()
        server = self.serve()
        running = self.install.start(self.install.path("Velto20.exe"),
                                     ["--stay"])
        self.assertTrue(wait_for(lambda: self.install.launches(), 30))
        os.remove(self.install.path("launched.txt"))
        watcher = self.watcher(answer="none")

        updater = self.install.start_updater(ARGS)
        box = self.wait_for_box(watcher, "Update Start.")
        # The box waits for its answer: the main program was terminated
        # before it (its Linux process may take a moment to be reaped).
        running.wait(timeout=5)
        self.assertEqual((box.caption, box.icon, box.buttons),
                         ("Update", "none", ["OK"]))
        time.sleep(0.3)
        self.assertIsNone(updater.poll())
        self.assertEqual(self.read("u.zip"), b"")  # the document's fetch
        watcher.command("answer ok")
        self.assertEqual(updater.wait(timeout=60), 0)
        self.assert_updated()
        self.assertEqual(server.requests(), [DOCUMENT, PACKAGE])

    def test_esc_goes_on_and_addresses_come_from_the_document(self):
        # The document through the host name "localhost"; the package URL
        # of the document over settings line 1, whose host does not resolve,
        # so its second attempt goes to the document's "Details" address.
        self.settings(package="http://127.0.0.1/missing.zip",
                      document="http://localhost/update.txt",
                      fallback="127.0.0.2")
        self.publish(update_url="http://nowhere.invalid/u.zip",
                     details="127.0.0.3")
        document_server = self.serve("127.0.0.1")
        package_server = self.serve("127.0.0.3")
        watcher = self.watcher(answer="esc")
        self.assertEqual(self.install.run_updater(ARGS, timeout=60), 0)
        [answered] = watcher.answered()
        self.assertTrue(answered.endswith(" how=esc"), answered)
        self.assertEqual([b.text for b in self.boxes(watcher)],
                         ["Update Start."])
        self.assert_updated()
        self.assertEqual(document_server.requests(), [DOCUMENT])
        self.assertEqual(package_server.requests(), [PACKAGE])


class ProgressWindowTest(WineUpdateTest):
    """A package sent slowly: the progress window read in the middle of the
    transfer. The package is damaged, so its extraction reports that, and
    the main program starts all the same."""

    def test_progress_window_then_damaged_package_reported(self):
        size, sent = 2_000_000, 1_500_000
        body = b"PK\x03\x04" + bytes(size - 4)  # no archive
        go_on = threading.Event()
        self.addCleanup(go_on.set)

        def package():
            yield b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % size
            for i in range(0, sent, 100_000):
                yield body[i:i + 100_000]
            # Single bytes keep the transfer going without changing what
            # the window shows (below 1,465 KByte and 75.5 percent) while
            # the test reads it.
            position = sent
            while not go_on.is_set() and position < sent + 150:
                yield body[position:position + 1]
                yield ("pause", 0.1)
                position += 1
            yield body[position:]

        server = ScriptedServer("127.0.0.1", [
            [b"HTTP/1.0 200 OK\r\n\r\nVersion=2.0\n"], package()])
        self.addCleanup(server.stop)
        self.settings(fallback="127.0.0.2")
        watcher = self.watcher()
        updater = self.install.start_updater(ARGS)

        label = f"{thousands(1464)} KByte / {thousands(1953)} KByte"
        window = watcher.wait_for(caption="Updating...", visible=True,
                                  timeout=30)
        self.assertTrue(window, "no progress window")
        window = wait_for(lambda: next(
            (w for w in [watcher.windows().get(window.hwnd)]
             if w and w.label and w.label[0] == label), None), 30)
        self.assertTrue(window, f"the label never showed {label!r}: "
                        f"{watcher.seen(caption='Updating...')}")
        self.assertEqual(window.bar[0], 75)
        watcher.screenshot("progress-mid-download")
        self.assertIsNone(updater.poll())

        go_on.set()
        self.assertTrue(watcher.wait_until_gone(window.hwnd, 30))
        self.assertEqual(updater.wait(timeout=60), 0)
        boxes = self.boxes(watcher)
        texts = [b.text for b in boxes]
        self.assertEqual(len(boxes), 2, texts)
        self.assertEqual(texts[0], "Update Start.")
        report = boxes[1]
        self.assertEqual((report.caption, report.icon, report.buttons),
                         ("Update", "error", ["OK"]))
        self.assertTrue(report.text, "the report box has no text")
        self.assertEqual(self.read("u.zip"), body)
        self.assert_not_updated()
        self.assertEqual(self.install.wait_for_launches()[0].args, ARGS)


class DocumentUnreachableTest(WineUpdateTest):
    def test_server_error_box_then_launch(self):
        self.settings(fallback="127.0.0.2")  # nothing listens anywhere
        watcher = self.watcher(answer="none")
        updater = self.install.start_updater(ARGS)
        box = self.wait_for_box(watcher, "Update Sever Error.")
        self.assertEqual((box.caption, box.icon, box.buttons),
                         ("Error", "error", ["OK"]))
        time.sleep(0.3)
        self.assertEqual(self.install.launches(), [])
        watcher.command("answer ok")
        self.assertEqual(updater.wait(timeout=30), 0)
        self.assertEqual(self.install.wait_for_launches()[0].args, ARGS)
        self.assert_not_updated()


class BrowserStepTest(WineUpdateTest):
    """The package cannot be fetched on either address: its URL goes to the
    browser by automation; either way the copy stays open and launches
    nothing."""

    def test_browser_step_leaves_the_copy_open(self):
        url = "http://127.0.0.4/u.zip?v=2"
        self.settings(package=url, fallback="127.0.0.2")
        server = ScriptedServer("127.0.0.1", [
            [b"HTTP/1.0 200 OK\r\n\r\nVersion=2.0\n"]])
        self.addCleanup(server.stop)
        watcher = self.watcher()
        first = self.install.start_updater(ARGS)
        form = watcher.wait_for(caption="Autoupdate", timeout=60)
        self.assertTrue(form, "the copy has no window")
        self.assertEqual(form.cls, "Tupdate")

        boxes = self.boxes(watcher)
        texts = [b.text for b in boxes]
        self.assertEqual(texts[:2], ["Update Start.", "Update Sever Error."],
                         texts)
        if len(boxes) > 2:
            # The automation failed: the failure box with the system's
            # description.
            self.assertEqual(len(boxes), 3, texts)
            self.assertEqual((boxes[2].caption, boxes[2].icon),
                             ("Update", "error"), texts)
            self.assertTrue(boxes[2].text.endswith("."), texts)
        else:
            # Wine's own browser took the URL.
            browser = watcher.wait_for(cls="IEFrame", visible=True)
            self.assertTrue(browser, "no browser window")
            self.addCleanup(lambda: (
                w := watcher.windows().get(browser.hwnd)) and
                watcher.command("close " + w.caption))

        time.sleep(0.5)
        self.assertIsNone(first.poll(), "the copy must stay open")
        # A new start ends at once, launching nothing.
        self.assertEqual(self.install.run_updater(ARGS, timeout=15), 0)
        watcher.command("close Autoupdate")
        # Closed after the browser step: exit code 1.
        self.assertEqual(first.wait(timeout=15), 1)
        self.assertEqual(self.install.launches(), [])
        self.assert_not_updated()
        self.assertEqual(server.requests, [
            b"GET /update.txt   HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"])


if __name__ == "__main__":
    unittest.main()
