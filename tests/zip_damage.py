"""Helpers for the tests: ZIP packages made with Python's zipfile, and the
same packages with one field of one entry damaged on purpose."""

import io
import stat
import struct
import zipfile


def make_package(entries, system=3):
    """A ZIP archive of (name, content, mode) entries; content None makes a
    folder. With `system` 3 (Unix) the modes are stored; with 0 (DOS) the
    entries carry DOS attributes only: `mode` is then those attributes."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
        for name, content, mode in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
            info.create_system = system
            if system == 3:
                info.external_attr = mode << 16
            else:
                info.external_attr = mode
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, content or b"")
    return data.getvalue()


def _directory_offsets(data):
    """The offset of each central directory record, in order."""
    end = data.rindex(b"PK\x05\x06")
    count, _, start = struct.unpack_from("<HII", data, end + 10)
    offsets, at = [], start
    for _ in range(count):
        offsets.append(at)
        name, extra, comment = struct.unpack_from("<HHH", data, at + 28)
        at += 46 + name + extra + comment
    return offsets


def damage(data, name, crc=None, size=None, method=None, packed=None):
    """`data` with the entry `name` changed in both its headers: another
    CRC, uncompressed size or method, or other packed bytes of the same
    length."""
    data = bytearray(data)
    names = [info.filename for info in zipfile.ZipFile(io.BytesIO(data))
             .infolist()]
    record = _directory_offsets(data)[names.index(name)]
    local = struct.unpack_from("<I", data, record + 42)[0]
    for header, crc_at, size_at, method_at in (
            (record, 16, 24, 10), (local, 14, 22, 8)):
        if crc is not None:
            struct.pack_into("<I", data, header + crc_at, crc)
        if size is not None:
            struct.pack_into("<I", data, header + size_at, size)
        if method is not None:
            struct.pack_into("<H", data, header + method_at, method)
    if packed is not None:
        name_length, extra_length = struct.unpack_from("<HH", data, local + 26)
        start = local + 30 + name_length + extra_length
        data[start:start + len(packed)] = packed
    return bytes(data)


def executable(mode=0o755):
    return stat.S_IFREG | mode
