#!/usr/bin/env python3
"""Draws the bottom bar's glyphs, the network-driver notice's icons and QR code
and the two fallback promotion panels as PNG files beside this script (the
window pictures drawn at each scale are ui_glyphs.py's, rendered at build
time). Shapes are sampled 4 x 4 per pixel; the PNG writer is
zlib only, so no imaging library is needed. The network-driver QR code is
the `qrencode` matrix of QR_TEXT, drawn here (Debian package qrencode).

Run again after changing a shape: python3 make_ui_pictures.py"""
import math
import os
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
QR_TEXT = "https://www.velmora.invalid/support/network-driver.html"
BLUE = (0x4D, 0xA8, 0xF7)
GREY = (0x99, 0x99, 0x99)
WHITE = (0xFF, 0xFF, 0xFF)
RED = (0xF4, 0x51, 0x4D)
SS = 4


class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(bg) for _ in range(w * h)]

    def blend(self, x, y, color, cover):
        if cover <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        r, g, b = color[:3]
        a = (color[3] / 255.0 if len(color) > 3 else 1.0) * cover
        p = self.px[y * self.w + x]
        da = p[3] / 255.0
        oa = a + da * (1 - a)
        if oa <= 0:
            return
        for i, c in enumerate((r, g, b)):
            p[i] = (c * a + p[i] * da * (1 - a)) / oa
        p[3] = oa * 255.0

    def shape(self, inside, box, color):
        x0, y0, x1, y1 = [int(v) for v in (math.floor(box[0]), math.floor(box[1]), math.ceil(box[2]), math.ceil(box[3]))]
        for y in range(max(0, y0), min(self.h, y1 + 1)):
            for x in range(max(0, x0), min(self.w, x1 + 1)):
                n = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                            n += 1
                if n:
                    self.blend(x, y, color, n / float(SS * SS))

    def rrect(self, x0, y0, x1, y1, r, color):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = min(max(x, x0 + r), x1 - r)
            cy = min(max(y, y0 + r), y1 - r)
            return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
        self.shape(inside, (x0, y0, x1, y1), color)

    def circle(self, cx, cy, r, color, inner=0):
        self.shape(lambda x, y: inner * inner <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r,
                   (cx - r, cy - r, cx + r, cy + r), color)

    def line(self, pts, width, color):
        hw = width / 2.0
        segs = list(zip(pts, pts[1:]))

        def inside(x, y):
            for (ax, ay), (bx, by) in segs:
                dx, dy = bx - ax, by - ay
                t = 0 if dx == dy == 0 else max(0, min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
                if (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= hw * hw:
                    return True
            return False
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        self.shape(inside, (min(xs) - hw, min(ys) - hw, max(xs) + hw, max(ys) + hw), color)

    def poly(self, pts, color):
        def inside(x, y):
            c = False
            for (ax, ay), (bx, by) in zip(pts, pts[1:] + pts[:1]):
                if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                    c = not c
            return c
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        self.shape(inside, (min(xs), min(ys), max(xs), max(ys)), color)

    def paste(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                p = other.px[y * other.w + x]
                if p[3] > 0:
                    self.blend(ox + x, oy + y, (p[0], p[1], p[2], p[3]), 1.0)

    def save(self, name):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for x in range(self.w):
                raw.extend(int(round(max(0, min(255, v)))) for v in self.px[y * self.w + x])
        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(png)


def strip(frames):
    out = Canvas(sum(f.w for f in frames), frames[0].h)
    x = 0
    for f in frames:
        out.paste(f, x, 0)
        x += f.w
    return out


def bottom_icon(name, draw):
    frames = []
    for color in (GREY, BLUE, BLUE):
        c = Canvas(16, 16)
        draw(c, color)
        frames.append(c)
    strip(frames).save(name)


def icon_globe(c, color):
    c.circle(8, 8, 7, color, inner=5.6)
    c.line([(1.5, 8), (14.5, 8)], 1.2, color)
    c.shape(lambda x, y: 9 <= ((x - 8) / 3.2) ** 2 * 9 + (y - 8) ** 2 <= 49 * 1.0 and abs(x - 8) < 4.2 and
            ((x - 8) / 3.2) ** 2 + ((y - 8) / 7.0) ** 2 >= 0.72 and ((x - 8) / 3.2) ** 2 + ((y - 8) / 7.0) ** 2 <= 1,
            (4, 1, 12, 15), color)


def icon_headset(c, color):
    c.shape(lambda x, y: 30 <= (x - 8) ** 2 + (y - 8.5) ** 2 <= 42 and y <= 9, (1, 1, 15, 10), color)
    c.rrect(1.5, 8, 4.5, 13, 1.2, color)
    c.rrect(11.5, 8, 14.5, 13, 1.2, color)
    c.line([(13, 13), (13, 14.5), (9, 14.5)], 1.2, color)


def icon_download(c, color):
    c.line([(8, 2), (8, 10)], 1.6, color)
    c.line([(4.5, 7), (8, 10.5), (11.5, 7)], 1.6, color)
    c.line([(2.5, 11), (2.5, 14), (13.5, 14), (13.5, 11)], 1.6, color)


def arrow_icon():
    c = Canvas(14, 14)
    c.circle(7, 7, 6.5, (0x93, 0x96, 0x9B))
    c.line([(5.8, 4.2), (8.6, 7), (5.8, 9.8)], 1.4, WHITE)
    c.save("error_network_arrow.png")


def network_icon():
    c = Canvas(50, 50)
    c.circle(25, 25, 24.5, (0xFD, 0xEC, 0xEB))
    for r in (16, 11):
        c.shape(lambda x, y, r=r: (r - 1.6) ** 2 <= (x - 25) ** 2 + (y - 31) ** 2 <= r * r and y < 31 - abs(x - 25) * 0.7,
                (8, 10, 42, 32), RED)
    c.circle(25, 31, 3, RED)
    c.line([(14, 14), (36, 36)], 2.6, RED)
    c.save("error_network_icon.png")


def qr_code():
    text = subprocess.run(["qrencode", "-t", "ASCII", "-m", "0", "-l", "M", QR_TEXT],
                          capture_output=True, text=True, check=True).stdout
    rows = [line[::2] for line in text.splitlines() if line]
    n = len(rows)
    c = Canvas(80, 80, (255, 255, 255, 255))
    scale = 76 // n  # whole pixels per module keep the edges sharp
    off = (80 - scale * n) // 2
    for j, row in enumerate(rows):
        for i, ch in enumerate(row):
            if ch == "#":
                for y in range(off + j * scale, off + (j + 1) * scale):
                    for x in range(off + i * scale, off + (i + 1) * scale):
                        c.px[y * 80 + x] = [0, 0, 0, 255]
    c.save("error_network_qcode.png")


def ad_panel(name, top, bottom, draw):
    c = Canvas(390, 278)
    for y in range(278):
        t = y / 277.0
        col = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3))
        for x in range(390):
            c.px[y * 390 + x] = [col[0], col[1], col[2], 255]
    draw(c)
    c.save(name)


def ad_driver(c):
    c.rrect(135, 60, 255, 180, 14, (255, 255, 255, 60))
    c.rrect(155, 80, 235, 160, 8, WHITE)
    for i in range(5):
        x = 163 + i * 16
        c.line([(x, 60), (x, 80)], 4, WHITE)
        c.line([(x, 160), (x, 180)], 4, WHITE)
    c.line([(175, 122), (190, 137), (218, 104)], 8, BLUE)
    c.rrect(110, 212, 280, 238, 13, (255, 255, 255, 235))


def ad_master(c):
    for i, (dx, dy) in enumerate(((0, 0), (64, 0), (0, 64), (64, 64))):
        c.rrect(133 + dx, 50 + dy, 191 + dx, 108 + dy, 6, (255, 255, 255, 235 - i * 25))
    c.rrect(110, 212, 280, 238, 13, (255, 255, 255, 235))


def main():
    bottom_icon("icon_website.png", icon_globe)
    bottom_icon("icon_kefu.png", icon_headset)
    bottom_icon("icon_download.png", icon_download)
    arrow_icon()
    network_icon()
    qr_code()
    ad_panel("success_ad1.png", (0x4D, 0xA8, 0xF7), (0x2E, 0x6F, 0xD8), ad_driver)
    ad_panel("success_ad2.png", (0x36, 0xC6, 0x9A), (0x1F, 0x93, 0x7A), ad_master)


if __name__ == "__main__":
    main()
