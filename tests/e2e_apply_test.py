"""End-to-end: applying an update ("u.zip" next to the program) and the
browser fallback, run by the apply tool with the real Linux services from a
temporary install folder, with a stand-in "xdg-open" on PATH."""

import io
import os
import shutil
import stat
import time
import unittest
import zipfile

from harness import Install, read_stderr_line, stop, wait_for

APPLY_TOOL = os.environ.get("APPLY_TOOL_BIN", "build/native/tests/apply_tool")


def make_zip(entries):
    """A ZIP archive of (name, content) pairs; content None makes a folder,
    a ("link", target) pair a symbolic link."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
        for name, content in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
            info.create_system = 3  # Unix, so that the mode below counts
            if content is None:
                info.external_attr = (stat.S_IFDIR | 0o755) << 16
                content = b""
            elif isinstance(content, tuple):
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
                content = content[1].encode()
            else:
                info.external_attr = (stat.S_IFREG | 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, content)
    return data.getvalue()


class ApplyInstall(Install):
    """The install folder with the apply tool in it."""

    def __init__(self):
        super().__init__()
        shutil.copy(APPLY_TOOL, self.path("apply_tool"))

    def command(self, args, wrapper=()):
        return list(wrapper) + [self.path("apply_tool")] + list(args)

    def listing(self):
        """Every path below the temporary root, relative to it."""
        paths = []
        for folder, dirs, files in os.walk(self.root):
            for name in dirs + files:
                paths.append(os.path.relpath(os.path.join(folder, name),
                                             self.root))
        return sorted(paths)


class ExtractionTest(unittest.TestCase):
    def setUp(self):
        self.install = ApplyInstall()
        self.addCleanup(self.install.close)

    def extract(self, args=("-open", "report.txt")):
        process = self.install.start(["extract"] + list(args))
        _, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0)
        return err.decode(errors="replace")

    def test_package_is_applied_and_main_program_starts_in_its_folder(self):
        self.install.write("readme.txt", "installed, newer than the package")
        self.install.write("u.zip", make_zip([
            ("readme.txt", b"from the package"),
            ("plugins/", None),
            ("lang/de/texte.txt", "Grüße".encode()),
        ]))
        self.assertEqual(self.extract(), "")
        with open(self.install.path("readme.txt"), "rb") as f:
            self.assertEqual(f.read(), b"from the package")
        with open(self.install.path("lang/de/texte.txt"), "rb") as f:
            self.assertEqual(f.read(), "Grüße".encode())
        self.assertTrue(os.path.isdir(self.install.path("plugins")))
        self.assertTrue(os.path.exists(self.install.path("u.zip")))
        [launch] = self.install.wait_for_launches()
        self.assertEqual(launch.args, ["-open", "report.txt"])
        self.assertEqual(os.path.realpath(launch.cwd),
                         os.path.realpath(self.install.folder))

    def test_unusable_package_is_reported_and_the_launch_follows(self):
        whole = make_zip([("a.txt", b"a" * 1000), ("b.txt", b"b")])
        folder = os.path.realpath(self.install.folder)
        for kind, content, message in [
                ("missing", None, "was not found. Nothing was installed."),
                ("empty", b"", "cannot be read as a ZIP archive: "),
                ("cut short", whole[:len(whole) // 2],
                 "cannot be read as a ZIP archive: ")]:
            with self.subTest(kind):
                package = self.install.path("u.zip")
                if os.path.exists(package):
                    os.remove(package)
                if os.path.exists(self.install.path("launched.txt")):
                    os.remove(self.install.path("launched.txt"))
                if content is not None:
                    self.install.write("u.zip", content)
                err = self.extract()
                self.assertTrue(err.startswith(
                    f"Update: The update package {folder}/u.zip {message}"),
                    err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertNotIn("a.txt", os.listdir(self.install.folder))
                [launch] = self.install.wait_for_launches()
                # Without an archive the current directory stays as it was.
                self.assertEqual(launch.cwd, self.install.elsewhere)

    def test_names_leading_out_and_links_are_refused(self):
        elsewhere = self.install.elsewhere
        self.install.write("u.zip", make_zip([
            ("../elsewhere/evil.txt", b"evil"),
            (elsewhere + "/evil.txt", b"evil"),
            ("escape", ("link", "../elsewhere")),
            ("escape/evil.txt", b"inside after all"),
            ("good.txt", b"good"),
        ]))
        before = self.install.listing()
        err = self.extract()
        self.assertEqual(err.splitlines(), [
            "Update: The update is incomplete. These entries of u.zip were "
            "not written:",
            '../elsewhere/evil.txt: refused, the name contains ".."',
            f"{elsewhere}/evil.txt: refused, the name is an absolute path",
            "escape: refused, links are not extracted"])
        self.assertEqual(os.listdir(elsewhere), [])
        self.assertEqual(
            sorted(set(self.install.listing()) - set(before)),
            ["app/escape", "app/escape/evil.txt", "app/good.txt",
             "app/launched.txt"])
        self.assertFalse(os.path.islink(self.install.path("escape")))
        self.assertEqual(len(self.install.wait_for_launches()), 1)


class BrowserTest(unittest.TestCase):
    """A stand-in xdg-open records its arguments, one per line, in hex."""

    def setUp(self):
        self.install = ApplyInstall()
        self.addCleanup(self.install.close)
        self.bin = os.path.join(self.install.root, "bin")
        self.record = os.path.join(self.install.root, "xdg-open.txt")
        os.makedirs(self.bin)
        opener = os.path.join(self.bin, "xdg-open")
        with open(opener, "w") as f:
            f.write("#!/bin/sh\n"
                    "for a in \"$@\"; do\n"
                    "  printf '%s' \"$a\" | od -An -tx1 | tr -d ' \\n'\n"
                    "  echo\n"
                    f"done > '{self.record}'\n")
        os.chmod(opener, 0o755)
        self.path = self.bin + os.pathsep + os.environ.get("PATH", "")

    def recorded(self):
        try:
            with open(self.record) as f:
                return [bytes.fromhex(line).decode()
                        for line in f.read().splitlines()]
        except FileNotFoundError:
            return None

    def test_address_reaches_the_browser_and_the_copy_stays_open(self):
        process = self.install.start(["browse", "server/dir/u.zip?id=7&v=2"],
                                    PATH=self.path)
        self.assertTrue(wait_for(self.recorded))
        self.assertEqual(self.recorded(), ["http://server/dir/u.zip?id=7&v=2"])
        time.sleep(0.3)
        self.assertIsNone(process.poll(), "the copy must stay open")
        self.assertEqual(stop(process), 0)
        self.assertEqual(process.stderr.read(), b"")
        self.assertEqual(self.install.launches(), [])

    def test_failures_reach_the_failure_box_and_the_copy_stays_open(self):
        empty = os.path.join(self.install.root, "empty")
        os.makedirs(empty)
        for url, path, box in [
                ("file:///etc/passwd", self.path,
                 'Update: The update cannot be shown in the web browser: '
                 '"file:///etc/passwd" is not a web address. Only http:// '
                 'and https:// addresses are opened.'),
                ("http://server/u.zip", empty,
                 "Update: Cannot start xdg-open: No such file or directory.")]:
            with self.subTest(url):
                process = self.install.start(["browse", url], PATH=path)
                self.assertEqual(read_stderr_line(process), box)
                time.sleep(0.2)
                self.assertIsNone(process.poll(), "the copy must stay open")
                self.assertEqual(stop(process), 0)
                self.assertIsNone(self.recorded())
                self.assertEqual(self.install.launches(), [])


if __name__ == "__main__":
    unittest.main()
