"""Writes the first inputs of the extraction fuzz target into the folder
given: small ZIP archives of the kinds a package can take, including names
and links that lead out of the installation."""

import io
import stat
import sys
import zipfile
from pathlib import Path


def archive(entries, method=zipfile.ZIP_DEFLATED):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", method) as z:
        for name, content, mode in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.create_system = 3
            info.external_attr = mode << 16
            info.compress_type = method
            z.writestr(info, content)
    return data.getvalue()


FILE = stat.S_IFREG | 0o644
FOLDER = stat.S_IFDIR | 0o755
LINK = stat.S_IFLNK | 0o777

SEEDS = {
    "plain": [("Velto20.exe", b"MZ" + b"\0" * 64, FILE),
              ("lang/", b"", FOLDER), ("lang/de.txt", b"Hallo", FILE)],
    "climbing": [("../../x", b"x", FILE), ("a/../../../x", b"x", FILE),
                 ("..\\..\\x", b"x", FILE), ("/tmp/x", b"x", FILE),
                 ("C:\\x", b"x", FILE), ("\\\\?\\C:\\x", b"x", FILE)],
    "link": [("l", b"../../../..", LINK), ("l/x", b"x", FILE)],
    "windows": [("CON.txt", b"x", FILE), ("dir./x", b"x", FILE),
                ("x:stream", b"x", FILE)],
}


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, entries in SEEDS.items():
        (folder / f"seed-{name}.zip").write_bytes(archive(entries))
    (folder / "seed-stored.zip").write_bytes(
        archive(SEEDS["plain"], zipfile.ZIP_STORED))
    (folder / "seed-empty.zip").write_bytes(archive([]))


if __name__ == "__main__":
    main()
