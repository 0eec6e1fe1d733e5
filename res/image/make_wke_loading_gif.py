#!/usr/bin/env python3
"""Writes wke_loading.gif, the web-page dialog's loading spinner: eight dots on
a ring above the centre (the text "加载中..." sits below it), twelve frames of
80 ms, looping. Plain GIF89a with 9-bit LZW codes (a clear code every 254
pixels keeps the table from growing), so no imaging library is needed."""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gif_lzw  # noqa: E402

W = H = 64
FRAMES = 12
BLUE = (0x2F, 0x7B, 0xF5)


def palette():
    pal = [(255, 255, 255)]
    for i in range(1, 9):
        t = i / 8.0
        pal.append(tuple(int(255 - (255 - c) * t) for c in BLUE))
    return pal + [(0, 0, 0)] * (256 - len(pal))


def frame(k):
    px = [0] * (W * H)
    for d in range(8):
        ang = 2 * math.pi * (d / 8.0) - 2 * math.pi * k / FRAMES
        cx, cy = W / 2 + 11 * math.cos(ang), 24 + 11 * math.sin(ang)
        r = 3.6 - d * 0.2
        for y in range(H):
            for x in range(W):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    px[y * W + x] = 8 - d
    return px




def main():
    g = b"GIF89a" + struct.pack("<HHBBB", W, H, 0xF7, 0, 0) + b"".join(bytes(c) for c in palette())
    g += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for k in range(FRAMES):
        g += b"\x21\xF9\x04\x09" + struct.pack("<H", 8) + b"\x00\x00"
        g += b"\x2C" + struct.pack("<HHHHB", 0, 0, W, H, 0) + gif_lzw.encode(frame(k), 8, 254)
    g += b"\x3B"
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "wke_loading.gif"), "wb") as f:
        f.write(g)


if __name__ == "__main__":
    main()
