#!/usr/bin/env python3
"""Writes icon_refresh.gif, the choose page's refresh icon: a circular arrow in
the page's blue that turns once, clockwise, in twelve steps of 40 ms and stops
where it started (the last frame is the first). 32 x 32 pixels, drawn at half
that size on the page; the edges are blended with the facts panel's
background and everything outside the arrow is transparent. Plain GIF89a with
8-bit LZW codes (a clear code every 125 pixels), so no imaging library is
needed."""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gif_lzw  # noqa: E402

W = H = 32
STEPS = 12
BLUE = (0x4D, 0xA8, 0xF7)
PANEL = (0xF7, 0xF9, 0xFC)
LEVELS = 8  # coverage levels 1..8; index 0 is transparent
SAMPLES = 4


def palette():
    pal = [PANEL]
    for i in range(1, LEVELS + 1):
        t = i / LEVELS
        pal.append(tuple(int(round(p + (b - p) * t)) for p, b in zip(PANEL, BLUE)))
    return pal + [(0, 0, 0)] * (128 - len(pal))


def inside(x, y, turn):
    """Whether the point lies on the arrow turned by `turn` radians."""
    cx = cy = W / 2
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    ang = (math.atan2(dy, dx) - turn) % (2 * math.pi)
    # The ring: radius 8.5 to 12, leaving a gap of 70 degrees before the head.
    if 8.5 <= r <= 12 and ang <= math.radians(290):
        return True
    # The head: a triangle at the ring's end, pointing clockwise.
    end = math.radians(290) + turn
    ex, ey = cx + 10.25 * math.cos(end), cy + 10.25 * math.sin(end)
    tx, ty = -math.sin(end), math.cos(end)  # clockwise tangent
    nx, ny = math.cos(end), math.sin(end)   # outward normal
    px, py = x - ex, y - ey
    along, across = px * tx + py * ty, px * nx + py * ny
    return 0 <= along <= 6 and abs(across) <= 6 * (1 - along / 6)


def frame(k):
    turn = 2 * math.pi * k / STEPS
    px = []
    for y in range(H):
        for x in range(W):
            hits = sum(inside(x + (i + 0.5) / SAMPLES, y + (j + 0.5) / SAMPLES, turn)
                       for i in range(SAMPLES) for j in range(SAMPLES))
            px.append(int(round(hits * LEVELS / (SAMPLES * SAMPLES))))
    return px




def main():
    g = b"GIF89a" + struct.pack("<HHBBB", W, H, 0xF6, 0, 0) + b"".join(bytes(c) for c in palette())
    for k in range(STEPS + 1):
        # Disposal 2 (back to the background), transparent index 0, 40 ms.
        g += b"\x21\xF9\x04\x09" + struct.pack("<H", 4) + b"\x00\x00"
        g += b"\x2C" + struct.pack("<HHHHB", 0, 0, W, H, 0) + gif_lzw.encode(frame(k), 7, 125)
    g += b"\x3B"
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "icon_refresh.gif"), "wb") as f:
        f.write(g)


if __name__ == "__main__":
    main()
