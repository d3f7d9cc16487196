#!/usr/bin/env python3
"""Writes a ZIP of N empty stored members in 1,000 folders, the extensions
taking turns (.TXT .C .DAT .BIN), for the --archives benchmark.

usage: make_zip.py OUT N
"""
import sys
import zipfile


def main():
    out, n = sys.argv[1], int(sys.argv[2])
    exts = ("TXT", "C", "DAT", "BIN")
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for i in range(n):
            z.writestr(zipfile.ZipInfo("dir%03d/file%06d.%s" % (i % 1000, i, exts[i % 4])), b"")


if __name__ == "__main__":
    main()
