#!/usr/bin/env python3
"""Draws the Penwold icon (a pen nib on a teal tile) at every size the host
ships, with nothing but the standard library: PNGs, an .ico and an .icns
holding the same PNGs. Run from anywhere; it writes next to itself."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TEAL = (30, 111, 104)
CREAM = (250, 247, 240)


def coverage(size, inside, samples=4):
    """Anti-aliased coverage of `inside(x, y)` over a size x size grid in [-1, 1]."""
    rows = []
    step = 2.0 / size
    for py in range(size):
        row = []
        for px in range(size):
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = -1 + (px + (sx + 0.5) / samples) * step
                    y = -1 + (py + (sy + 0.5) / samples) * step
                    hits += inside(x, y)
            row.append(hits / (samples * samples))
        rows.append(row)
    return rows


def tile(x, y):
    # A rounded square with a small margin.
    half, radius = 0.9, 0.32
    dx, dy = max(abs(x) - (half - radius), 0), max(abs(y) - (half - radius), 0)
    return abs(x) <= half and abs(y) <= half and dx * dx + dy * dy <= radius * radius


def nib(x, y):
    # A lens between two circles, pointed at top and bottom, with the ink
    # slit and the breather hole cut out.
    offset, radius = 0.34, 0.62
    in_lens = (x - offset) ** 2 + (y + 0.05) ** 2 <= radius ** 2 and (x + offset) ** 2 + (y + 0.05) ** 2 <= radius ** 2
    if not in_lens or y > 0.38:
        return False
    if (x * x + (y - 0.12) ** 2) <= 0.075 ** 2:
        return False
    if abs(x) <= 0.025 and y < 0.12:
        return False
    return True


def render(size):
    back = coverage(size, tile)
    front = coverage(size, nib)
    pixels = []
    for y in range(size):
        row = bytearray([0])  # filter type 0
        for x in range(size):
            a, f = back[y][x], front[y][x] * back[y][x]
            colour = [round(TEAL[i] * (1 - f) + CREAM[i] * f) for i in range(3)]
            row += bytes(colour + [round(255 * a)])
        pixels.append(bytes(row))
    return png(size, b"".join(pixels))


def png(size, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    entries, data = b"", b""
    offset = 6 + 16 * len(images)
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        data += image
        offset += len(image)
    return struct.pack("<HHH", 0, 1, len(images)) + entries + data


def icns(images):
    body = b"".join(kind + struct.pack(">I", 8 + len(image)) + image for kind, image in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    drawn = {size: render(size) for size in (16, 32, 48, 128, 256)}
    files = {
        "32x32.png": drawn[32],
        "128x128.png": drawn[128],
        "128x128@2x.png": drawn[256],
        "icon.ico": ico([(16, drawn[16]), (32, drawn[32]), (48, drawn[48]), (256, drawn[256])]),
        "icon.icns": icns([(b"icp4", drawn[16]), (b"icp5", drawn[32]), (b"ic07", drawn[128]), (b"ic08", drawn[256])]),
    }
    for name, content in files.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(content)


if __name__ == "__main__":
    main()
