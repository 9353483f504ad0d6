#!/usr/bin/python3
"""Writes files that claim far more than they hold, into the current folder.

Each claims a page of about a gigapixel (the tool's limit) and gives a few
bytes of real data, padded to about a megabyte where the padding is the
point: the tool must refuse each at a cost that follows the bytes present,
not the size claimed.
"""
import random
import struct
import zlib

random.seed(21)
MEGABYTE = 1 << 20
SIDE = 32768  # 32768 x 32768 = 2^30 pixels


def chunk(kind, data):
    crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def png(depth, colour, interlace, idat, padding=0, palette=False):
    header = struct.pack(">IIBBBBB", SIDE, SIDE, depth, colour, 0, 0, interlace)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    if palette:
        out += chunk(b"PLTE", bytes([0, 0, 0, 255, 255, 255]))
    if padding:
        out += chunk(b"juNk", bytes(padding))  # an ancillary chunk of zeros
    return out + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def random_bytes(count):
    return bytes(random.getrandbits(8) for _ in range(count))


def stored_rows(rows, width):
    """A zlib stream of stored blocks holding `rows` filtered rows, not ended."""
    raw = b"".join(b"\0" + random_bytes(width) for _ in range(rows))
    out = b"\x78\x01"
    for at in range(0, len(raw), 65535):
        piece = raw[at:at + 65535]
        out += struct.pack("<BHH", 0, len(piece), len(piece) ^ 0xFFFF) + piece
    return out


def tiff(width, height, bits, compression, strip, strip_bytes):
    """Little-endian classic TIFF, one strip, which may claim more bytes than it has."""
    entries = [
        (256, 4, width), (257, 4, height), (258, 3, bits), (259, 3, compression),
        (262, 3, 0 if bits == 1 else 1), (273, 4, 0), (277, 3, 1), (278, 4, height),
        (279, 4, strip_bytes),
    ]
    directory_size = 2 + 12 * len(entries) + 4
    strip_at = 8 + directory_size
    out = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        if tag == 273:
            value = strip_at
        out += struct.pack("<HHII", tag, kind, 1, value) if kind == 4 else \
            struct.pack("<HHIHH", tag, kind, 1, value, 0)
    return out + struct.pack("<I", 0) + strip


tiny_idat = zlib.compress(bytes(4096))[:50]
junk_deflate = b"\x78\x01" + random_bytes(MEGABYTE)
files = {
    "padded.png": png(8, 0, 0, tiny_idat, MEGABYTE),
    "padded_interlaced.png": png(8, 0, 1, tiny_idat, MEGABYTE),
    "padded_palette.png": png(1, 3, 0, tiny_idat, MEGABYTE, palette=True),
    "junk_data.png": png(8, 0, 0, junk_deflate),
    "junk_data_interlaced.png": png(8, 0, 1, junk_deflate),
    "junk_data_16bit.png": png(16, 0, 0, junk_deflate),
    "rows_then_end.png": png(8, 0, 0, stored_rows(34, SIDE)),
    "claims.pgm": b"P5\n%d %d\n255\n" % (SIDE, SIDE) + random_bytes(MEGABYTE),
    "claims.pbm": b"P4\n%d %d\n" % (SIDE, SIDE) + random_bytes(MEGABYTE),
    "claims_plain.pgm": b"P2\n%d %d\n255\n" % (SIDE, SIDE) + b"0 " * (MEGABYTE // 2),
    "strip_beyond_end.tif": tiff(SIDE, SIDE, 8, 1, random_bytes(1000), SIDE * SIDE),
    "junk_fax.tif": tiff(SIDE, SIDE, 1, 4, random_bytes(MEGABYTE), MEGABYTE),
}
for name, data in files.items():
    with open(name, "wb") as out:
        out.write(data)
