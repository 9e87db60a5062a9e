#!/usr/bin/env python3
"""Draws VexUtil's artwork as PNG files (standard library only).

    python3 Utility/VexUtil/art/make_art.py   # rewrites the PNGs beside this script

icon.png    icon 128 (32x32): a card with a sound wave
banner.png  bitmap 129 (270x93): colour bars over a wave, the dialog's banner
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, w, h, pixel):
    rows = b""
    for y in range(h):
        rows += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(w))
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


BARS = [(191, 191, 191), (191, 191, 0), (0, 191, 191), (0, 191, 0),
        (191, 0, 191), (191, 0, 0), (0, 0, 191)]


def icon(x, y):
    if 3 <= x <= 28 and 6 <= y <= 25:
        if x in (3, 28) or y in (6, 25):
            return (20, 40, 90, 255)
        wave = 16 + round(6 * math.sin((x - 4) / 24 * 2 * math.pi * 2))
        if abs(y - wave) <= 1:
            return (255, 220, 60, 255)
        return (40, 90, 170, 255)
    return (0, 0, 0, 0)


def banner(x, y, w=270, h=93):
    if y < 52:
        r, g, b = BARS[x * len(BARS) // w]
        return (r, g, b, 255)
    wave = 72 + round(12 * math.sin(x / w * 2 * math.pi * 5) * math.sin(x / w * math.pi))
    if abs(y - wave) <= 1:
        return (255, 220, 60, 255)
    shade = 30 + (y - 52) * 2
    return (10, 20, shade, 255)


write_png(os.path.join(HERE, "icon.png"), 32, 32, icon)
write_png(os.path.join(HERE, "banner.png"), 270, 93, banner)
