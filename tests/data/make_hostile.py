#!/usr/bin/env python3
"""Writes the small hostile archives of tests/data (see README.md there).

Each declares far more than it holds: read naively, a few kilobytes take
gigabytes of memory. Run from anywhere: python3 tests/data/make_hostile.py
"""
import io
import lzma
import os
import struct
import subprocess
import threading
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def number(v):
    """A 7z NUMBER: the count of extra bytes in the first byte's high bits."""
    for extra in range(9):
        if extra == 8:
            return bytes([0xFF]) + v.to_bytes(8, "little")
        if v < (1 << (7 * (extra + 1))):
            high = v >> (8 * extra)
            mask = (0xFF << (8 - extra)) & 0xFF
            return bytes([mask | high]) + (v & ((1 << (8 * extra)) - 1)).to_bytes(extra, "little")
    raise ValueError(v)


LZMA_PROPS = bytes([0x5D]) + (1 << 24).to_bytes(4, "little")


def lzma_raw(data_chunks):
    c = lzma.LZMACompressor(format=lzma.FORMAT_RAW,
                            filters=[{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 24,
                                      "lc": 3, "lp": 0, "pb": 2}])
    out = b"".join(c.compress(d) for d in data_chunks)
    return out + c.flush()


def folder_info(packed_size, unpacked_size):
    return (b"\x06" + number(0) + number(1) + b"\x09" + number(packed_size) + b"\x00" +
            b"\x07\x0B" + number(1) + b"\x00" + number(1) + b"\x23\x03\x01\x01" + number(5) +
            LZMA_PROPS + b"\x0C" + number(unpacked_size) + b"\x00")


def seven_zip(packed, header):
    tail = struct.pack("<QQI", len(packed), len(header), zlib.crc32(header))
    start = b"7z\xBC\xAF\x27\x1C\x00\x04" + struct.pack("<I", zlib.crc32(tail)) + tail
    return start + packed + header


def names_10m():
    """A 7z whose packed header declares 10,000,000 files, all empty."""
    files = 10_000_000
    bits = (files + 7) // 8
    header = (b"\x01\x05" + number(files) + b"\x0E" + number(bits) + b"\xFF" * bits +
              b"\x00\x00")
    packed = lzma_raw([header])
    encoded = b"\x17" + folder_info(len(packed), len(header)) + b"\x00"
    return seven_zip(packed, encoded)


def link_1gib():
    """A 7z of one symbolic link whose target is 1 GiB of zero bytes."""
    size = 1 << 30
    chunk = b"\0" * (1 << 24)
    packed = lzma_raw(chunk for _ in range(size // len(chunk)))
    name = "link.DOC\0".encode("utf-16-le")
    mode = 0o120777
    attrib = struct.pack("<I", 0x8000 | (mode << 16))
    header = (b"\x01\x04" + folder_info(len(packed), size) + b"\x08\x00\x00" +
              b"\x05" + number(1) +
              b"\x11" + number(len(name) + 1) + b"\x00" + name +
              b"\x15" + number(len(attrib) + 2) + b"\x01\x00" + attrib +
              b"\x00\x00")
    return seven_zip(packed, header)


def tar_header(name, size, kind=b"0"):
    h = bytearray(512)
    h[0:len(name)] = name
    h[100:108] = b"0000644\0"
    h[108:116] = b"0000000\0"
    h[116:124] = b"0000000\0"
    h[124:136] = b"%011o\0" % size
    h[136:148] = b"%011o\0" % 0
    h[148:156] = b" " * 8
    h[156:157] = kind
    h[257:263] = b"ustar\0"
    h[263:265] = b"00"
    h[148:156] = b"%06o\0 " % sum(h)
    return bytes(h)


def pad(n):
    return b"\0" * ((512 - n % 512) % 512)


def pax_record(key, value):
    body = b" %s=%s\n" % (key, value)
    n = len(body) + 1
    while len(str(n).encode()) + len(body) != n:
        n += 1
    return str(n).encode() + body


def sparse_20m():
    """A tar (xz) whose GNU sparse map (format 1.0) lists 20,000,000 entries."""
    entries = 20_000_000
    map_text = b"%d\n" % entries + b"0\n0\n" * entries
    pax = (pax_record(b"GNU.sparse.major", b"1") + pax_record(b"GNU.sparse.minor", b"0") +
           pax_record(b"GNU.sparse.name", b"disk.IMG") +
           pax_record(b"GNU.sparse.realsize", b"0"))
    out = io.BytesIO()
    out.write(tar_header(b"PaxHeaders/disk.IMG", len(pax), b"x") + pax + pad(len(pax)))
    out.write(tar_header(b"GNUSparseFile.0/disk.IMG", len(map_text)))
    out.write(map_text + pad(len(map_text)))
    out.write(tar_header(b"README.TXT", 4) + b"read" + pad(4))
    out.write(b"\0" * 1024)
    return lzma.compress(out.getvalue(), preset=9)


def xar_toc_bomb():
    """A xar whose table of contents, deflated, lists 1,000,000 files."""
    entry = b'<file id="1"><name>a.DOC</name><type>file</type></file>'
    toc = (b'<?xml version="1.0" encoding="UTF-8"?>\n<xar><toc>' + entry * 1_000_000 +
           b"</toc></xar>\n")
    packed = zlib.compress(toc, 9)
    return b"xar!" + struct.pack(">HHQQI", 28, 1, len(packed), len(toc), 0) + packed


def disk_image_tar_zst():
    """An honest tar (zstd) of a README and a 1 GiB image that is nearly all zeros."""
    size = 1 << 30
    stream = io.BytesIO()
    stream.write(tar_header(b"README.TXT", 6) + b"readme" + pad(6))
    stream.write(tar_header(b"disk.IMG", size))
    raw = stream.getvalue()
    proc = subprocess.Popen(["zstd", "-19", "-q", "-c"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE)
    result = []
    reader = threading.Thread(target=lambda: result.append(proc.stdout.read()))
    reader.start()
    proc.stdin.write(raw)
    # A file system's first blocks hold a little that is not zero.
    proc.stdin.write(b"\x53\xEF" * 512)
    written = 1024
    chunk = b"\0" * (1 << 24)
    while written + len(chunk) <= size:
        proc.stdin.write(chunk)
        written += len(chunk)
    proc.stdin.write(b"\0" * (size - written))
    proc.stdin.write(b"\0" * 1024)
    proc.stdin.close()
    reader.join()
    proc.wait()
    return result[0]


def main():
    made = {
        "names_10m.7z": names_10m,
        "link_1gib.7z": link_1gib,
        "sparse_20m.tar.xz": sparse_20m,
        "toc_bomb.xar": xar_toc_bomb,
        "disk_1gib.tar.zst": disk_image_tar_zst,
    }
    for name, make in made.items():
        data = make()
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
        print(name, len(data))


if __name__ == "__main__":
    main()
