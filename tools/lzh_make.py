#!/usr/bin/env python3
"""Writes an LZH archive of stored (-lh0-) members, header level 0, 1 or 2.

    lzh_make.py [--level 0|1|2] OUT.LZH NAME=FILE|NAME:TEXT ...

NAME=FILE stores the bytes of FILE under NAME; NAME:TEXT stores TEXT. The
archive ends with the zero end byte. Used by the demo and the benchmarks.
"""
import struct
import sys
import time


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def dos_stamp(t):
    lt = time.localtime(t)
    date = ((lt.tm_year - 1980) << 9) | (lt.tm_mon << 5) | lt.tm_mday
    tm = (lt.tm_hour << 11) | (lt.tm_min << 5) | (lt.tm_sec // 2)
    return (date << 16) | tm


def level2_member(name, data, stamp):
    """A level-2 header: the directory (0xFF separators) and the file name in
    extended headers 0x02 and 0x01, a Unix time stamp, OS id 'M'."""
    directory, _, file_name = name.rpartition(b"\\")
    ext = b""
    if directory:
        stored = directory.replace(b"\\", b"\xff") + b"\xff"
        ext += struct.pack("<H", 3 + len(stored)) + b"\x02" + stored
    ext += struct.pack("<H", 3 + len(file_name)) + b"\x01" + file_name
    ext += struct.pack("<H", 0)
    lt = ((stamp >> 25) + 1980, (stamp >> 21) & 15, (stamp >> 16) & 31,
          (stamp >> 11) & 31, (stamp >> 5) & 63, (stamp & 31) * 2, 0, 0, -1)
    size = 24 + len(ext)
    # A first byte of 0 would read as the end of the archive: pad, as LHA does.
    pad = b"\0" if size & 0xFF == 0 else b""
    head = b"-lh0-" + struct.pack("<IIIBBHB", len(data), len(data), int(time.mktime(lt)),
                                  0x20, 2, crc16(data), ord("M"))
    return struct.pack("<H", size + len(pad)) + head + ext + pad + data


def member(name, data, level, stamp):
    name = name.encode("cp932") if isinstance(name, str) else name
    if level == 2:
        return level2_member(name, data, stamp)
    crc = crc16(data)
    if level == 0:
        body = (b"-lh0-" + struct.pack("<IIIBB", len(data), len(data), stamp, 0x20, 0)
                + bytes([len(name)]) + name + struct.pack("<H", crc))
        return bytes([len(body), sum(body) & 0xFF]) + body + data
    # Level 1: OS id 'M' and an empty extended-header chain (next size 0).
    body = (b"-lh0-" + struct.pack("<IIIBB", len(data) + 0, len(data), stamp, 0x20, 1)
            + bytes([len(name)]) + name + struct.pack("<H", crc) + b"M" + struct.pack("<H", 0))
    return bytes([len(body), sum(body) & 0xFF]) + body + data


def main(argv):
    level = 0
    if argv[:1] == ["--level"]:
        level = int(argv[1])
        argv = argv[2:]
    if len(argv) < 1:
        sys.exit(__doc__)
    out, specs = argv[0], argv[1:]
    stamp = dos_stamp(time.time())
    parts = []
    for spec in specs:
        if "=" in spec:
            name, path = spec.split("=", 1)
            with open(path, "rb") as f:
                data = f.read()
        else:
            name, text = spec.split(":", 1)
            data = text.encode()
        parts.append(member(name, data, level, stamp))
    with open(out, "wb") as f:
        f.write(b"".join(parts) + b"\0")


if __name__ == "__main__":
    main(sys.argv[1:])
