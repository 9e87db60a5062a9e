#!/usr/bin/env python3
"""Draws the language modules' artwork as PNG files (standard library only).

    python3 lang/art/make_art.py      # rewrites the PNGs beside this script

main_toolbar.png      bitmap 147: twelve 16x15 button images side by side
playback_toolbar.png  bitmap 132: the playback toolbar's ten button images
app.png               icon 128 (32x32)
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def dot(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.dot(x, y0, c)
            self.dot(x, y1, c)
        for y in range(y0, y1 + 1):
            self.dot(x0, y, c)
            self.dot(x1, y, c)

    def polygon(self, pts, c):
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        for y in range(int(min(ys)), int(max(ys)) + 1):
            for x in range(int(min(xs)), int(max(xs)) + 1):
                if inside(x + 0.5, y + 0.5, pts):
                    self.dot(x, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r), int(cy + r) + 2):
            for x in range(int(cx - r), int(cx + r) + 2):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.dot(x, y, c)

    def blit(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                if other.px[y][x][3]:
                    self.dot(ox + x, oy + y, other.px[y][x])

    def png(self, path):
        raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in self.px)

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data +
                    struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                    chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def inside(x, y, pts):
    result = False
    j = len(pts) - 1
    for i in range(len(pts)):
        (xi, yi), (xj, yj) = pts[i], pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


INK = (40, 48, 64, 255)
BLUE = (36, 104, 196, 255)
GREEN = (40, 150, 70, 255)
RED = (210, 40, 40, 255)
GREY = (120, 128, 140, 255)
WHITE = (255, 255, 255, 255)
AMBER = (230, 160, 30, 255)


def button(draw):
    c = Canvas(16, 15)
    draw(c)
    return c


def screen(c):  # the picture alone, filling the screen
    c.frame(1, 2, 14, 12, INK)
    c.rect(2, 3, 13, 11, BLUE)
    for (x, y) in ((3, 4), (12, 4), (3, 10), (12, 10)):
        c.dot(x, y, WHITE)


def play(c):
    c.polygon([(4, 2), (13, 7.5), (4, 13)], GREEN)


def pause(c):
    c.rect(4, 3, 6, 12, INK)
    c.rect(9, 3, 11, 12, INK)


def stop(c):
    c.rect(3, 3, 12, 12, INK)


def record(c):
    c.disc(8, 7.5, 5, RED)


def gear(c):
    c.disc(8, 7.5, 6, GREY)
    for (x0, y0, x1, y1) in ((7, 0, 8, 2), (7, 13, 8, 15), (0, 7, 2, 8), (13, 7, 15, 8)):
        c.rect(x0, y0, x1, y1, GREY)
    c.disc(8, 7.5, 2.5, (0, 0, 0, 0))


def camera(c):
    c.rect(1, 4, 14, 12, INK)
    c.rect(5, 2, 9, 4, INK)
    c.disc(7.5, 8, 3, WHITE)
    c.disc(7.5, 8, 1.8, BLUE)
    c.dot(12, 6, AMBER)


def step(c):
    c.polygon([(3, 3), (10, 7.5), (3, 12)], GREEN)
    c.rect(11, 3, 12, 12, INK)


def half(c):
    c.frame(1, 1, 14, 13, GREY)
    c.rect(2, 2, 8, 7, BLUE)
    c.frame(2, 2, 8, 7, INK)


def full(c):
    c.rect(1, 1, 14, 13, BLUE)
    c.frame(1, 1, 14, 13, INK)


def back30(c):
    c.polygon([(8, 3), (1, 7.5), (8, 12)], INK)
    c.polygon([(15, 3), (8, 7.5), (15, 12)], INK)


def forward30(c):
    c.polygon([(0, 3), (7, 7.5), (0, 12)], INK)
    c.polygon([(7, 3), (14, 7.5), (7, 12)], INK)


def blank(c):
    pass


def strip(images, path):
    canvas = Canvas(16 * len(images), 15)
    for i, draw in enumerate(images):
        canvas.blit(button(draw), 16 * i, 0)
    canvas.png(path)


def app_icon(path):
    c = Canvas(32, 32)
    c.rect(2, 6, 29, 25, INK)
    c.rect(4, 8, 27, 23, BLUE)
    c.polygon([(12, 10), (22, 15.5), (12, 21)], WHITE)
    c.disc(26, 9, 4, RED)
    c.rect(12, 26, 19, 27, INK)
    c.rect(8, 28, 23, 29, INK)
    c.png(path)


if __name__ == "__main__":
    # Bitmap 147, in the image order the main toolbar uses.
    strip([screen, play, pause, stop, record, gear, camera, step, half, full, back30,
           forward30], os.path.join(HERE, "main_toolbar.png"))
    # Bitmap 132: the slider's place (hidden behind the slider), then the buttons of
    # toolbar 132 in order.
    strip([blank, play, pause, step, stop, back30, forward30, camera, screen, gear],
          os.path.join(HERE, "playback_toolbar.png"))
    app_icon(os.path.join(HERE, "app.png"))
