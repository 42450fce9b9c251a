#!/usr/bin/env python3
"""Draws the application icon: assets/icon.png (256 x 256) and assets/icon.icns,
the macOS icon set holding the same PNG. Standard library only; run again after
changing the drawing and commit both files."""
import os
import struct
import zlib

SIZE = 256
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

BLUE = (44, 95, 138)
PAPER = (255, 255, 255)
FOLD = (214, 226, 238)
INK = (120, 136, 152)
ACCENT = (232, 168, 56)


def inside_rounded(x, y, left, top, right, bottom, radius):
    if x < left or x >= right or y < top or y >= bottom:
        return False
    cx = min(max(x, left + radius), right - radius - 1)
    cy = min(max(y, top + radius), bottom - radius - 1)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def pixel(x, y):
    if not inside_rounded(x, y, 8, 8, 248, 248, 44):
        return (0, 0, 0, 0)
    # The page with its top-right corner folded.
    left, top, right, bottom, fold = 70, 44, 186, 212, 36
    if left <= x < right and top <= y < bottom:
        from_corner = (right - x) + (y - top)
        if from_corner < fold:
            return BLUE + (255,)
        if from_corner < fold + 2 or (x >= right - fold and y < top + fold):
            return FOLD + (255,)
        for line_top, line_right in ((96, 164), (116, 164), (136, 150), (156, 164)):
            if line_top <= y < line_top + 7 and 90 <= x < line_right:
                return INK + (255,)
        if 180 <= y < 188 and 110 <= x < 166:
            return ACCENT + (255,)
        return PAPER + (255,)
    return BLUE + (255,)


def png():
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)
        for x in range(SIZE):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
            chunk(b"IEND", b""))


def icns(png_bytes):
    entry = b"ic08" + struct.pack(">I", 8 + len(png_bytes)) + png_bytes
    return b"icns" + struct.pack(">I", 8 + len(entry)) + entry


def main():
    data = png()
    with open(os.path.join(ROOT, "assets", "icon.png"), "wb") as f:
        f.write(data)
    with open(os.path.join(ROOT, "assets", "icon.icns"), "wb") as f:
        f.write(icns(data))


if __name__ == "__main__":
    main()
