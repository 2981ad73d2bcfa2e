"""End-to-end under Wine: the product itself, the 32-bit (i686) update.exe,
under 32-bit Wine (on the processor itself where the kernel can run i386
programs, see native_i386.sh, else through qemu-i386), in a 32-bit prefix of
its own. A short table of whole runs, which reuses the tests and helpers of
the full one (e2e_wine_*_test.py); the full table runs the 32-bit program
too where the kernel runs i386 programs itself, and this short one wherever
32-bit Wine runs at all. Runs in a private network namespace."""

import os
import stat
import threading
import time
import unittest
import zlib

# Before the harness is loaded: it picks the build and the Wine by this.
os.environ.setdefault("UPDATE_WINE_TARGET", "win32")

import e2e_wine_startup_test as startup  # noqa: E402
import e2e_wine_update_test as update  # noqa: E402
import wine_harness  # noqa: E402
from e2e_wine_update_test import ARGS, DOCUMENT, PACKAGE  # noqa: E402
from harness import wait_for  # noqa: E402
from scripted_server import ScriptedServer  # noqa: E402
from wine_harness import SCREEN, SCREENSHOTS  # noqa: E402

setUpModule = update.setUpModule
tearDownModule = update.tearDownModule


def read_png(path):
    """Width, height and rows of RGB pixels of an 8-bit RGB PNG file whose
    rows are not filtered, as the box watcher writes them; checks every
    chunk's CRC."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    chunks, at = {}, 8
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        crc = int.from_bytes(data[at + 8 + length:at + 12 + length], "big")
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f"bad CRC in {kind!r}")
        chunks[kind] = chunks.get(kind, b"") + body
        at += 12 + length
    width = int.from_bytes(chunks[b"IHDR"][0:4], "big")
    height = int.from_bytes(chunks[b"IHDR"][4:8], "big")
    if chunks[b"IHDR"][8:] != b"\x08\x02\x00\x00\x00" or b"IEND" not in chunks:
        raise ValueError("not an 8-bit RGB PNG file")
    raw, stride = zlib.decompress(chunks[b"IDAT"]), 1 + 3 * width
    if len(raw) != stride * height or any(
            raw[y * stride] for y in range(height)):
        raise ValueError("unexpected image data")
    return width, height, [raw[y * stride + 1:(y + 1) * stride]
                           for y in range(height)]


class NoSettingsFileTest(startup.LaunchTest):
    """The launch with its command line: two blanks before the first
    argument."""
    CASES = startup.LaunchTest.CASES[:1]


class UpdateTest(update.WineUpdateTest):
    def window_drawn(self, watcher, window):
        """Takes a screenshot; whether it shows `window` drawn (Wine puts a
        window's pixels on the screen a moment after they are painted)."""
        path = watcher.screenshot("progress-win32",
                                  SCREENSHOTS or self.install.root)
        width, height, rows = read_png(path)
        if (width, height) != SCREEN:
            raise ValueError(f"a screenshot of {width}x{height} pixels")
        left, top, right, bottom = window.rect
        return len({rows[y][3 * x:3 * x + 3] for y in range(top, bottom)
                    for x in range(left, right)}) > 2

    def test_running_program_ended_then_update_applied(self):
        """A running "Velto20.exe" is ended before the "Update Start." box
        (the Tool Help snapshot of the 32-bit build); the package is held
        back halfway while the progress window is read; then it is applied
        and the main program started again. Its last entry, 9 MB of zeros
        packed into a few KB, is unpacked on a thread beside the stream's."""
        # A megabyte that does not compress, so that the bar stands at 50
        # whatever the size of the rest.
        data = os.urandom(1 << 20)
        zeros = bytes(9 << 20)
        self.publish(extra=[("data.bin", data, stat.S_IFREG | 0o644),
                            ("zeros.bin", zeros, stat.S_IFREG | 0o644)])
        with open(os.path.join(self.site, "u.zip"), "rb") as f:
            body = f.read()
        size = len(body)
        sent = (size // 2 - 1024) // 1024 * 1024
        go_on = threading.Event()
        self.addCleanup(go_on.set)

        def package():
            yield b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % size
            yield body[:sent]
            # While the transfer waits for data the program handles no
            # window messages: single bytes keep it answering without
            # changing what it shows (below the next KByte).
            position = sent
            while not go_on.is_set() and position < sent + 1000:
                yield body[position:position + 1]
                yield ("pause", 0.2)
                position += 1
            yield body[position:]

        server = ScriptedServer("127.0.0.1", [
            [b"HTTP/1.0 200 OK\r\n\r\nVersion=2.0\n"], package()])
        self.addCleanup(server.stop)
        self.settings(fallback="127.0.0.2")
        running = self.install.start(self.install.path("Velto20.exe"),
                                     ["--stay"])
        self.assertTrue(self.install.wait_for_launches())
        os.remove(self.install.path("launched.txt"))
        watcher = self.watcher(answer="none")

        updater = self.install.start_updater(ARGS)
        box = self.wait_for_box(watcher, "Update Start.")
        # Ended before the box, which waits for its answer.
        running.wait(timeout=5 * wine_harness.SLOWDOWN)
        self.assertEqual((box.caption, box.icon, box.buttons),
                         ("Update", "none", ["OK"]))
        self.assertIsNone(updater.poll())
        watcher.command("answer ok")

        label = (f"{update.thousands(sent // 1024)} KByte / "
                 f"{update.thousands(size // 1024)} KByte")
        window = watcher.wait_for(caption="Updating...", visible=True,
                                  timeout=30)
        if not window:
            self.fail(f"no progress window; the updater "
                      f"{'runs' if updater.poll() is None else 'has ended'}"
                      f"\nthe watcher's last lines:\n{watcher.tail(20)}"
                      f"\nthe run log:\n{self.run_log()}")
        window = wait_for(lambda: next(
            (w for w in [watcher.windows().get(window.hwnd)]
             if w and w.label and w.label[0] == label), None),
            30 * wine_harness.SLOWDOWN)
        self.assertTrue(window, f"the label never showed {label!r}: "
                        f"{watcher.seen(caption='Updating...')}")
        self.assertEqual(window.bar[:3], (50, 0, 100))
        self.assertTrue(wait_for(lambda: self.window_drawn(watcher, window),
                                 10 * wine_harness.SLOWDOWN, interval=0.5),
                        "the progress window is not on the screenshot")

        go_on.set()
        self.assertTrue(watcher.wait_until_gone(window.hwnd, 30))
        self.assertEqual(updater.wait(timeout=60 * wine_harness.SLOWDOWN), 0)
        self.assertEqual([b.text for b in self.boxes(watcher)],
                         ["Update Start."])
        self.assert_updated()
        self.assertEqual(self.read("data.bin"), data)
        self.assertEqual(self.read("zeros.bin"), zeros)
        self.assertIn("while downloading", self.run_log())
        self.assertEqual(
            [r.split(b"\r\n")[0].decode() for r in server.requests],
            [DOCUMENT, PACKAGE])

    def test_document_unreachable_and_a_second_copy_turned_away(self):
        """"Update Sever Error." when no server answers; while its box
        waits, a second copy ends at once, launching nothing; then the main
        program is started."""
        self.settings(fallback="127.0.0.2")  # nothing listens anywhere
        watcher = self.watcher(answer="none")
        first = self.install.start_updater(ARGS)
        # The watcher tells the icon by its pixels on the screen, which Wine
        # puts there a moment after the box shows, later still under qemu.
        box = watcher.wait_for(cls="#32770", visible=True, icon="error",
                               text="Update Sever Error.", timeout=30)
        self.assertTrue(box, f"no error box: {self.boxes(watcher)}")
        self.assertEqual((box.caption, box.buttons), ("Error", ["OK"]))

        self.assertEqual(self.install.run_updater(["second"]), 0)
        self.assertIsNone(first.poll())
        self.assertIn(box.hwnd, watcher.windows())
        self.assertEqual(self.install.launches(), [])

        watcher.command("answer ok")
        self.assertEqual(first.wait(timeout=30 * wine_harness.SLOWDOWN), 0)
        self.assertEqual(self.install.wait_for_launches()[0].args, ARGS)
        time.sleep(1)
        self.assertEqual([l.args for l in self.install.launches()], [ARGS])
        self.assert_not_updated()


if __name__ == "__main__":
    unittest.main()
