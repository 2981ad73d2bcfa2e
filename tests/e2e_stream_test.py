"""Staging while downloading, on real files: every package, whoever made it,
ends up installed exactly as when it is staged from the complete file, and
the stream is set aside only where it must be (a stored entry whose size
comes after its data, an encrypted entry, another method, damage).

Each package goes through tests/stream_compare_tool, which applies it to
two identical installations: one from the complete file, one from what a
stream unpacked from its bytes handed over in uneven pieces."""

import io
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fuzz"))
import extract_fuzz_seeds  # noqa: E402
from zip_damage import damage, executable, make_package  # noqa: E402

TOOL = os.environ.get("STREAM_COMPARE_TOOL_BIN",
                      "build/native/tests/stream_compare_tool")
FUZZ_CORPUS = Path("build/fuzz/runs/extract_fuzz/corpus")
# Enough of the fuzz corpus to meet its odd archives, few enough to stay
# quick.
MOST_FUZZ_INPUTS = 300


def installation(folder):
    """The same installation in each folder: a program, a read-only file in
    a folder, and a file the user made."""
    os.makedirs(folder / "lang")
    (folder / "Velto20.exe").write_bytes(b"program 1")
    os.chmod(folder / "Velto20.exe", 0o755)
    (folder / "lang" / "de.txt").write_bytes(b"Hallo 1")
    os.chmod(folder / "lang" / "de.txt", 0o444)
    (folder / "notes.txt").write_bytes(b"the user's own")
    # The same times in both folders, whenever each was made.
    for path in ("Velto20.exe", "lang/de.txt", "notes.txt"):
        os.utime(folder / path, (1600000000, 1600000000))


def tree(folder):
    """Every path below `folder` but the package: its kind, content, mode
    and a file's modification time (a folder's is when it was made)."""
    found = {}
    for path in sorted(folder.rglob("*")):
        relative = str(path.relative_to(folder))
        if relative == "u.zip":
            continue
        info = path.lstat()
        if stat.S_ISDIR(info.st_mode):
            content = None
        elif stat.S_ISLNK(info.st_mode):
            content = os.readlink(path)
        else:
            content = path.read_bytes()
        found[relative] = (stat.S_IFMT(info.st_mode), content,
                           stat.S_IMODE(info.st_mode),
                           None if content is None else int(info.st_mtime))
    return found


def must_fall_back(package):
    """Whether the package has an entry that a stream cannot read, as its
    directory says: the stream is then never used."""
    try:
        infos = zipfile.ZipFile(io.BytesIO(package)).infolist()
    except Exception:  # noqa: BLE001 - whatever zipfile makes of damage
        return None  # not readable here: no claim either way
    return any((i.flag_bits & 0x08 and i.compress_type == 0)
               or i.flag_bits & 0x01 or i.compress_type not in (0, 8)
               for i in infos)


def files_to_pack(folder):
    """A program's folder: binary data, text, an empty file, deep folders,
    an executable and a few hundred KB of zeros."""
    rng = random.Random(7)
    os.makedirs(folder / "lang" / "extra")
    os.makedirs(folder / "empty")
    (folder / "Velto20.exe").write_bytes(
        bytes(rng.getrandbits(8) for _ in range(150_000)))
    os.chmod(folder / "Velto20.exe", 0o755)
    (folder / "lang" / "de.txt").write_bytes(b"Hallo 2\n" * 100)
    (folder / "lang" / "extra" / "fr.txt").write_bytes(b"Bonjour 2\n")
    (folder / "zeros.bin").write_bytes(bytes(400_000))
    (folder / "empty.txt").write_bytes(b"")
    return ["Velto20.exe", "lang", "zeros.bin", "empty.txt", "empty"]


class StreamedStagingTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="stream-test-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.count = 0

    maxDiff = None

    def compare(self, package, used=None):
        """Applies `package` both ways, with the stream's files written in
        it and beside it; the installations must be equal. `used`: whether
        the stream must have been used (None: either)."""
        self.count += 1
        source = self.tmp / f"{self.count}.zip"
        source.write_bytes(package)
        used_each = []
        for beside in ([], ["--beside"]):
            name = f"{self.count}{'-beside' if beside else ''}"
            first = self.tmp / f"{name}-first"
            second = self.tmp / f"{name}-second"
            for folder in (first, second):
                installation(folder)
                shutil.copy(source, folder / "u.zip")
            done = subprocess.run(
                [TOOL, *beside, str(source), f"{first}/", f"{second}/"],
                capture_output=True, text=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            lines = done.stdout.splitlines()
            sequential = [l.split(": ", 1)[1] for l in lines
                          if l.startswith("sequential: ")]
            streamed = [l.split(": ", 1)[1] for l in lines
                        if l.startswith("streamed: ")]
            how = [l for l in streamed if l.startswith("apply: staged from ")]
            self.assertEqual(len(how), 1, lines)
            # The same report, whichever way it was staged.
            self.assertEqual([l for l in streamed if l != how[0]], sequential)
            self.assertEqual(tree(first), tree(second))
            self.assertFalse((second / ".update-work").exists())
            was_used = how[0].endswith("while downloading")
            if not was_used:
                self.assertRegex(how[0], r"could not be used: \S")
            if used is not None:
                self.assertEqual(was_used, used, lines)
            used_each.append(was_used)
        self.assertEqual(used_each[0], used_each[1])
        return used_each[0]

    def test_archives_of_the_extraction_tests(self):
        cases = [
            make_package([("Velto20.exe", b"program 2", executable()),
                          ("lang/", None, stat.S_IFDIR | 0o755),
                          ("lang/de.txt", b"Hallo 2", executable(0o644))]),
            # made on DOS: attributes only, a read-only folder
            make_package([("lang/", None, 0x11), ("lang/de.txt", b"x", 0x01),
                          ("Velto20.exe", b"program 2", 0)], system=0),
        ]
        good = make_package([("Velto20.exe", b"program 2", executable()),
                             ("lang/de.txt", b"Hallo 2", executable(0o644))])
        damaged = [
            damage(good, "Velto20.exe", crc=1),
            damage(good, "lang/de.txt", size=4),
            damage(good, "Velto20.exe", method=12),
            damage(good, "Velto20.exe", packed=b"\xff\xff\xff"),
        ]
        for package in cases:
            with self.subTest(len(package)):
                self.compare(package, used=True)
        for package in damaged:
            with self.subTest(len(package)):
                self.compare(package, used=False)
        for name, entries in extract_fuzz_seeds.SEEDS.items():
            for method in (zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED):
                with self.subTest(name, method=method):
                    self.compare(extract_fuzz_seeds.archive(entries, method),
                                 used=True)

    def test_the_fuzz_corpus(self):
        inputs = sorted(FUZZ_CORPUS.glob("*")) if FUZZ_CORPUS.is_dir() else []
        if not inputs:
            self.skipTest("no fuzz corpus yet: scripts/test.sh makes it")
        for path in inputs[:MOST_FUZZ_INPUTS]:
            package = path.read_bytes()
            with self.subTest(path.name):
                used = self.compare(package)
                if must_fall_back(package):
                    self.assertFalse(used)

    def test_packages_made_by_common_tools(self):
        source = self.tmp / "source"
        os.makedirs(source)
        names = files_to_pack(source)
        made = {}

        def run(name, command, piped=False):
            target = self.tmp / f"{name}.zip"
            done = subprocess.run(command, cwd=source, check=True,
                                  stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, timeout=60)
            made[name] = done.stdout if piped else target.read_bytes()

        run("info-zip", ["zip", "-q", "-r", str(self.tmp / "info-zip.zip")]
            + names)
        run("info-zip-stored", ["zip", "-q", "-0", "-r",
                                str(self.tmp / "info-zip-stored.zip")] + names)
        # Written to a pipe, Info-ZIP puts each entry's sizes after its data.
        run("info-zip-piped", ["zip", "-q", "-r", "-"] + names, piped=True)
        run("bsdtar", ["bsdtar", "--format", "zip", "-cf",
                       str(self.tmp / "bsdtar.zip")] + names)
        run("bsdtar-stored", ["bsdtar", "--format", "zip", "--options",
                              "zip:compression=store", "-cf",
                              str(self.tmp / "bsdtar-stored.zip")] + names)
        run("7z", ["7zz", "a", "-tzip", str(self.tmp / "7z.zip")] + names)
        run("7z-stored", ["7zz", "a", "-tzip", "-mm=Copy",
                          str(self.tmp / "7z-stored.zip")] + names)
        for stream in (False, True):
            data = io.BytesIO()
            # Python writes sizes after the data where it cannot seek back.
            target = _Unseekable(data) if stream else data
            with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
                for path in sorted(source.rglob("*")):
                    z.write(path, path.relative_to(source))
            made["python" + ("-streamed" if stream else "")] = data.getvalue()

        for name, package in made.items():
            with self.subTest(name):
                descriptors = any(i.flag_bits & 0x08 for i in zipfile.ZipFile(
                    io.BytesIO(package)).infolist())
                used = self.compare(package, used=not must_fall_back(package))
                # Packages made for a seekable file stream whole.
                if name in ("info-zip", "info-zip-stored", "7z", "7z-stored",
                            "python"):
                    self.assertTrue(used, name)
                print(f"{name}: data descriptors {descriptors}, "
                      f"stream used {used}", file=sys.stderr)


class _Unseekable(io.RawIOBase):
    """A file that can only be appended to, as a pipe."""

    def __init__(self, target):
        self.target = target

    def writable(self):
        return True

    def write(self, data):
        return self.target.write(data)

    def seekable(self):
        return False

    def tell(self):
        raise OSError("not seekable")


if __name__ == "__main__":
    unittest.main()
