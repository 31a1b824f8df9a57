#!/usr/bin/env python3
"""Draws the Zarvo mark (a white Z on a rounded teal-to-indigo square) into every icon file the
bundle lists. Standard library only; run from anywhere: python3 icons/draw.py"""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4  # per axis, for anti-aliased edges
TOP_LEFT = (43, 195, 164)
BOTTOM_RIGHT = (59, 91, 219)
# The Z as one polygon in unit coordinates, clockwise from the top-left corner.
MARK = [(0.27, 0.26), (0.73, 0.26), (0.73, 0.37), (0.43, 0.63), (0.73, 0.63), (0.73, 0.74),
        (0.27, 0.74), (0.27, 0.63), (0.57, 0.37), (0.27, 0.37)]


def in_rounded_square(x, y, margin=0.03, radius=0.22):
    lo, hi = margin + radius, 1 - margin - radius
    if not (margin <= x <= 1 - margin and margin <= y <= 1 - margin):
        return False
    cx, cy = min(max(x, lo), hi), min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def in_polygon(x, y, points):
    inside = False
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def pixel(px, py, size):
    shape = mark = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if in_rounded_square(x, y):
                shape += 1
                mark += in_polygon(x, y, MARK)
    if not shape:
        return (0, 0, 0, 0)
    t = (px + py) / (2 * (size - 1))
    ground = [a + (b - a) * t for a, b in zip(TOP_LEFT, BOTTOM_RIGHT)]
    white = mark / shape
    rgb = [round(255 * white + c * (1 - white)) for c in ground]
    return (*rgb, round(255 * shape / SAMPLES ** 2))


def png(size):
    rows = b"".join(
        b"\0" + bytes(v for px in range(size) for v in pixel(px, py, size)) for py in range(size))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def icns(images):
    # PNG-backed entries: icp5 32 x 32, ic07 128 x 128, ic08 256 x 256.
    kinds = {32: b"icp5", 128: b"ic07", 256: b"ic08"}
    body = b"".join(kinds[s] + struct.pack(">I", 8 + len(d)) + d for s, d in images.items())
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def ico(images):
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = len(head) + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images.items():
        side = 0 if size == 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return head + entries + blobs


def main():
    images = {size: png(size) for size in (32, 128, 256)}
    files = {
        "32x32.png": images[32],
        "128x128.png": images[128],
        "128x128@2x.png": images[256],
        "icon.icns": icns(images),
        "icon.ico": ico(images),
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
