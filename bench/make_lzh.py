#!/usr/bin/env python3
"""Writes an LZH archive of stored (-lh0-) members, alternating header levels 0 and 1.

usage: make_lzh.py OUTPUT MEMBERS
"""
import struct
import sys

EXTENSIONS = ["TXT", "C", "H", "DOC", "EXE", "GIF", "BIN", "DAT"]


def crc16(data):
    """The CRC-16 of LZH members (polynomial 0xA001, reflected, start 0)."""
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def member(index):
    name = "D%03d\\F%05d.%s" % (index // 200, index, EXTENSIONS[index % len(EXTENSIONS)])
    name = name.encode("ascii")
    data = (b"member %d " % index) * (1 + index % 5)
    crc = crc16(data)
    stamp = 0x5A210000  # 2025-01-01 00:00
    level = index % 2
    fixed = b"-lh0-"
    if level == 0:
        body = struct.pack("<5sIIIBBB", fixed, len(data), len(data), stamp, 0x20, 0, len(name))
        body += name + struct.pack("<H", crc)
    else:
        # Level 1: OS id and a zero next-extension size; the packed size
        # counts the extension headers, of which there are none here.
        body = struct.pack("<5sIIIBBB", fixed, len(data), len(data), stamp, 0x20, 1, len(name))
        body += name + struct.pack("<HBH", crc, ord("M"), 0)
    checksum = sum(body) & 0xFF
    return bytes([len(body), checksum]) + body + data


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    with open(out, "wb") as f:
        for i in range(count):
            f.write(member(i))
        f.write(b"\0")


if __name__ == "__main__":
    main()
