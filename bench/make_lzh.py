#!/usr/bin/env python3
"""Writes an LZH archive of stored (-lh0-) members, alternating header levels 0 and 1,
or all of header level 2 with --level 2 (the directory and the name in extended headers).

usage: make_lzh.py [--level 2] OUTPUT MEMBERS
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from lzh_make import member  # noqa: E402

EXTENSIONS = ["TXT", "C", "H", "DOC", "EXE", "GIF", "BIN", "DAT"]
STAMP = 0x5A210000  # 2025-01-01 00:00


def main():
    args = sys.argv[1:]
    level2 = args[:2] == ["--level", "2"]
    if level2:
        args = args[2:]
    out, count = args[0], int(args[1])
    with open(out, "wb") as f:
        for i in range(count):
            name = "D%03d\\F%05d.%s" % (i // 200, i, EXTENSIONS[i % len(EXTENSIONS)])
            data = (b"member %d " % i) * (1 + i % 5)
            f.write(member(name, data, 2 if level2 else i % 2, STAMP))
        f.write(b"\0")


if __name__ == "__main__":
    main()
