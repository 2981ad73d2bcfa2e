"""Two releases of an application as a publisher builds them, for the tests
of updates that fetch only what changed: 50 entries (the main program of a
few MB, ten libraries of 2 MB, small files), and the next release, which
changes the main program, one library and the version file and keeps every
other entry byte for byte."""

import io
import random
import zipfile

CHANGED = ("Velto20.exe", "lib/lib3.dat", "version.txt")


def _bytes(seed, size):
    return random.Random(seed).randbytes(size)


def contents(program, version, changed):
    """The files of a release: name -> bytes. The main program is
    `program` with data of its own after it (the system loads the program
    and ignores what follows)."""
    files = {"Velto20.exe": program + _bytes(
        "program" + ("2" if changed else "1"), 3 << 20)}
    for i in range(10):
        seed = f"lib{i}" + ("-new" if changed and i == 3 else "")
        files[f"lib/lib{i}.dat"] = _bytes(seed, 2 << 20)
    for i in range(38):
        files[f"data/{i:03}.txt"] = f"data file {i}\n".encode() * 40
    files["version.txt"] = version.encode()
    return files


def package(files):
    """The release's package, as zip tools write it: deflated, in the
    files' order, with fixed times and Unix modes."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
        for name, content in files.items():
            info = zipfile.ZipInfo(name, date_time=(2026, 12, 1, 12, 0, 0))
            info.create_system = 3
            info.external_attr = 0o100755 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, content)
    return data.getvalue()


def changed_bytes(package_bytes):
    """The compressed size of the entries that the next release changes."""
    with zipfile.ZipFile(io.BytesIO(package_bytes)) as z:
        return sum(z.getinfo(name).compress_size for name in CHANGED)


def check_next_release_fetched(test, log, answers, package_bytes):
    """That the update to the next release, whose package is
    `package_bytes`, reused the nine unchanged libraries (the small files
    come with the headers between them), was signed, and that nginx sent
    only parts of the package (`answers`, as Nginx.answers gives them),
    at most the changed entries' compressed bytes and 2 % of the package
    in all."""
    test.assertIn("put together from the earlier package: reused 9 of "
                  "50 entries", log)
    test.assertIn("signature: valid", log)
    answers = [a for a in answers if a[0] == "/u.zip"]
    test.assertTrue(all(status == 206 for _, status, _, _ in answers),
                    answers)
    sent = sum(size for _, _, size, _ in answers)
    test.assertLessEqual(
        sent, changed_bytes(package_bytes) + len(package_bytes) * 2 // 100,
        answers)
    # The end, perhaps the rest of the directory, and at most 16 stretches.
    test.assertLessEqual(len(answers), 1 + 1 + 16)


def releases(program):
    """(first, next): each as (files, package bytes)."""
    first = contents(program, "2.0", False)
    second = contents(program, "3.0", True)
    return (first, package(first)), (second, package(second))
