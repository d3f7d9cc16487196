#!/usr/bin/env python3
"""Writes an LZH archive of stored (-lh0-) members, alternating header levels 0 and 1.

usage: make_lzh.py OUTPUT MEMBERS
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from lzh_make import member  # noqa: E402

EXTENSIONS = ["TXT", "C", "H", "DOC", "EXE", "GIF", "BIN", "DAT"]
STAMP = 0x5A210000  # 2025-01-01 00:00


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    with open(out, "wb") as f:
        for i in range(count):
            name = "D%03d\\F%05d.%s" % (i // 200, i, EXTENSIONS[i % len(EXTENSIONS)])
            data = (b"member %d " % i) * (1 + i % 5)
            f.write(member(name, data, i % 2, STAMP))
        f.write(b"\0")


if __name__ == "__main__":
    main()
