"""Writes the two WinPE desktop backgrounds (PNG): a blue and a teal gradient.

Usage: make_pe_wallpapers.py <first.png> <second.png>
"""
import struct
import sys
import zlib

WIDTH, HEIGHT = 320, 180


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def gradient(top, bottom):
    rows = []
    for y in range(HEIGHT):
        t = y / (HEIGHT - 1)
        pixel = bytes(int(a + (b - a) * t) for a, b in zip(top, bottom))
        rows.append(b"\x00" + pixel * WIDTH)
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
            + chunk(b"IEND", b""))


def main():
    with open(sys.argv[1], "wb") as f:
        f.write(gradient((24, 78, 170), (8, 28, 70)))
    with open(sys.argv[2], "wb") as f:
        f.write(gradient((20, 140, 130), (6, 50, 60)))


if __name__ == "__main__":
    main()
