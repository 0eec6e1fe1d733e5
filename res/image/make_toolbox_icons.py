#!/usr/bin/env python3
"""Draws the toolbox page's three status icons (128 x 128 RGBA PNG): an empty
list, a list that failed to load, and no network.

Usage: make_toolbox_icons.py <output folder>
"""
import math
import os
import struct
import sys
import zlib

SIZE = 128
GREY = (200, 206, 214)
LIGHT = (234, 238, 243)
RED = (240, 90, 80)
WHITE = (255, 255, 255)


def png(pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(sum((list(p) for p in row), [])) for row in pixels)
    ihdr = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def blank():
    return [[(0, 0, 0, 0) for _ in range(SIZE)] for _ in range(SIZE)]


def put(img, x, y, color, alpha=1.0):
    if 0 <= x < SIZE and 0 <= y < SIZE and alpha > 0:
        a = int(255 * min(alpha, 1.0))
        old = img[y][x]
        if old[3] == 0 or a >= old[3]:
            img[y][x] = (color[0], color[1], color[2], max(a, old[3]))


def shape(img, inside, color):
    """Fills where inside(x, y) gives a coverage above 0 (2 x 2 samples a pixel)."""
    for y in range(SIZE):
        for x in range(SIZE):
            c = sum(inside(x + dx, y + dy) for dx in (0.25, 0.75) for dy in (0.25, 0.75)) / 4.0
            if c:
                put(img, x, y, color, c)


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1
    return inside


def document(img):
    shape(img, rounded(28, 14, 100, 114, 10), GREY)
    shape(img, rounded(33, 19, 95, 109, 7), LIGHT)
    for y in (40, 58, 76):
        shape(img, rounded(44, y, 84, y + 7, 3), GREY)


def badge(img, mark):
    shape(img, lambda x, y: (x - 96) ** 2 + (y - 96) ** 2 <= 24 ** 2, RED)
    if mark == "!":
        shape(img, rounded(93, 80, 99, 101, 3), WHITE)
        shape(img, lambda x, y: (x - 96) ** 2 + (y - 108) ** 2 <= 3.5 ** 2, WHITE)
    else:
        def cross(x, y):
            u, v = x - 96, y - 96
            return abs(u) <= 12 and abs(v) <= 12 and (abs(u - v) <= 4 or abs(u + v) <= 4)
        shape(img, cross, WHITE)


def signal(img):
    for r0, r1 in ((44, 54), (28, 38)):
        def arc(x, y, r0=r0, r1=r1):
            d = math.hypot(x - 56, y - 92)
            ang = math.degrees(math.atan2(92 - y, x - 56))
            return r0 <= d <= r1 and 45 <= ang <= 135
        shape(img, arc, GREY)
    shape(img, lambda x, y: (x - 56) ** 2 + (y - 92) ** 2 <= 8 ** 2, GREY)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    empty = blank()
    document(empty)
    failed = blank()
    document(failed)
    badge(failed, "!")
    offline = blank()
    signal(offline)
    badge(offline, "x")
    for name, img in (("toolbox_status_empty.png", empty), ("toolbox_status_failed.png", failed),
                      ("toolbox_status_offline.png", offline)):
        with open(os.path.join(out, name), "wb") as f:
            f.write(png(img))


if __name__ == "__main__":
    main()
