#!/usr/bin/env python3
"""Draws the main window's and the small dialogs' pictures (check box,
tip bubble, logos, navigation icons, caption and bottom-bar glyphs, result
and network-driver icons, the two fallback promotion panels) as PNG files
beside this script. Shapes are sampled 4 x 4 per pixel; the PNG writer is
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
GREEN = (0x64, 0xC2, 0x3A)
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


def checkbox():
    frames = []
    for checked in (False, True):
        for state in range(4):  # normal, hover, pushed, disabled
            c = Canvas(16, 16)
            edge = (0xC0, 0xC4, 0xCC) if state != 1 else BLUE
            if state == 3:
                edge = (0xDD, 0xDD, 0xDD)
            if checked:
                fill = BLUE if state != 3 else (0xA6, 0xD3, 0xFB)
                c.rrect(1, 1, 15, 15, 2.5, fill)
                c.line([(4.2, 8.2), (7, 11), (12, 5.2)], 1.8, WHITE)
            else:
                c.rrect(1, 1, 15, 15, 2.5, edge)
                c.rrect(2, 2, 14, 14, 1.8, WHITE if state != 3 else (0xF5, 0xF5, 0xF5))
            frames.append(c)
    strip(frames).save("chkbox_protocol.png")


def tip_bubble():
    c = Canvas(109, 34)
    dark = (0x33, 0x33, 0x33, 235)
    c.rrect(0, 0, 109, 27, 4, dark)
    c.poly([(14, 26), (26, 26), (20, 33)], dark)
    c.save("protocol_tip.png")


def info_icon(name, size, color, mark="!"):
    c = Canvas(size, size)
    r = size / 2.0
    c.circle(r, r, r - 0.5, color)
    if mark == "!":
        c.line([(r, size * 0.25), (r, size * 0.58)], size * 0.12, WHITE)
        c.circle(r, size * 0.74, size * 0.07, WHITE)
    else:
        c.line([(size * 0.27, size * 0.52), (size * 0.44, size * 0.68), (size * 0.74, size * 0.34)], size * 0.1, WHITE)
    c.save(name)


def logo(name, size, bg, fg):
    c = Canvas(size, size)
    c.rrect(0, 0, size, size, size * 0.22, bg)
    s = size / 64.0
    c.line([(16 * s, 18 * s), (32 * s, 48 * s), (48 * s, 18 * s)], 7 * s, fg)
    c.circle(48 * s, 14 * s, 4 * s, fg)
    c.save(name)


def nav(name, draw):
    frames = []
    for checked in (False, True):
        for state in range(4):
            c = Canvas(130, 96)
            if checked:
                c.rrect(0, 0, 130, 96, 0, (0xEA, 0xF4, 0xFE))
                c.rrect(0, 0, 3, 96, 0, BLUE)
            elif state in (1, 2):
                c.rrect(0, 0, 130, 96, 0, (0xF5, 0xF9, 0xFE))
            color = BLUE if (checked or state in (1, 2)) else GREY
            draw(c, 65, 34, color)
            frames.append(c)
    strip(frames).save(name)


def draw_monitor(c, cx, cy, color):
    c.rrect(cx - 15, cy - 13, cx + 15, cy + 8, 2.5, color)
    c.rrect(cx - 12, cy - 10, cx + 12, cy + 5, 1, WHITE)
    c.line([(cx - 5, cy + 1), (cx + 4, cy - 6)], 2.2, color)
    c.line([(cx, cy - 6), (cx + 4, cy - 6), (cx + 4, cy - 2)], 2.2, color)
    c.rrect(cx - 2, cy + 8, cx + 2, cy + 12, 0, color)
    c.rrect(cx - 8, cy + 12, cx + 8, cy + 14.5, 1, color)


def draw_usb(c, cx, cy, color):
    c.rrect(cx - 7, cy - 16, cx + 7, cy - 6, 1, color)
    c.rrect(cx - 4, cy - 13, cx - 1, cy - 10, 0, WHITE)
    c.rrect(cx + 1, cy - 13, cx + 4, cy - 10, 0, WHITE)
    c.rrect(cx - 10, cy - 6, cx + 10, cy + 15, 4, color)
    c.line([(cx - 4, cy + 4), (cx + 4, cy + 4)], 2.2, WHITE)


def draw_grid(c, cx, cy, color):
    for dx in (-14, 2):
        for dy in (-14, 2):
            c.rrect(cx + dx, cy + dy, cx + dx + 12, cy + dy + 12, 3, color)


def glyphs(name, draw, color, hover_bg):
    frames = []
    for state in range(3):  # normal, hover, pushed
        c = Canvas(26, 26)
        if state:
            c.rrect(0, 0, 26, 26, 4, hover_bg if state == 1 else tuple(list(hover_bg[:3]) + [hover_bg[3] + 30]))
        draw(c, color)
        frames.append(c)
    strip(frames).save(name)


def glyph_min(c, color):
    c.line([(7, 13), (19, 13)], 1.6, color)


def glyph_max(c, color):
    c.line([(7.5, 7.5), (18.5, 7.5), (18.5, 18.5), (7.5, 18.5), (7.5, 7.5)], 1.6, color)


def glyph_close(c, color):
    c.line([(8, 8), (18, 18)], 1.6, color)
    c.line([(18, 8), (8, 18)], 1.6, color)


def glyph_menu(c, color):
    for y in (8.5, 13, 17.5):
        c.line([(7, y), (19, y)], 1.6, color)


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


def tab_button(name, draw):
    frames = []
    for checked in (False, True):
        for state in range(4):  # normal, hover, pushed, disabled
            c = Canvas(120, 40)
            if state in (1, 2):
                c.rrect(0, 0, 120, 40, 4, BLUE if state == 1 else (0x2E, 0x95, 0xEE))
                color = WHITE
            elif checked:
                c.rrect(0, 0, 120, 40, 4, BLUE)
                c.rrect(1, 1, 119, 39, 3.2, (0xE6, 0xF2, 0xFE))
                color = BLUE
            else:
                c.rrect(0, 0, 120, 40, 4, (0xF2, 0xF4, 0xF7))
                color = GREY
            draw(c, 34, 20, color)
            frames.append(c)
    strip(frames).save(name)


def draw_board(c, cx, cy, color):
    c.line([(cx - 8, cy - 8), (cx + 8, cy - 8), (cx + 8, cy + 8), (cx - 8, cy + 8), (cx - 8, cy - 8)], 1.6, color)
    c.rrect(cx - 3.5, cy - 3.5, cx + 3.5, cy + 3.5, 1, color)
    for d in (-4, 0, 4):
        c.line([(cx + d, cy - 11), (cx + d, cy - 8)], 1.2, color)
        c.line([(cx + d, cy + 8), (cx + d, cy + 11)], 1.2, color)


def draw_laptop(c, cx, cy, color):
    c.line([(cx - 7, cy + 4), (cx - 7, cy - 7), (cx + 7, cy - 7), (cx + 7, cy + 4)], 1.6, color)
    c.rrect(cx - 10, cy + 4, cx + 10, cy + 7, 1.2, color)


def draw_desktop(c, cx, cy, color):
    c.line([(cx - 9, cy - 8), (cx + 9, cy - 8), (cx + 9, cy + 4), (cx - 9, cy + 4), (cx - 9, cy - 8)], 1.6, color)
    c.line([(cx, cy + 4), (cx, cy + 8)], 1.6, color)
    c.line([(cx - 5, cy + 8.5), (cx + 5, cy + 8.5)], 1.6, color)


def main():
    checkbox()
    tip_bubble()
    info_icon("ic_tip.png", 20, BLUE)
    info_icon("install_success.png", 30, GREEN, mark="v")
    logo("logo_main.png", 64, WHITE, BLUE)
    logo("logo32.png", 28, BLUE, WHITE)
    nav("nav_online.png", draw_monitor)
    nav("nav_udisk.png", draw_usb)
    nav("nav_toolbox.png", draw_grid)
    hover = (255, 255, 255, 50)
    glyphs("btn_min_white.png", glyph_min, WHITE, hover)
    glyphs("btn_max_white.png", glyph_max, WHITE, hover)
    glyphs("btn_close_white.png", glyph_close, WHITE, hover)
    glyphs("btn_menu_white.png", glyph_menu, WHITE, hover)
    bottom_icon("icon_website.png", icon_globe)
    bottom_icon("icon_kefu.png", icon_headset)
    bottom_icon("icon_download.png", icon_download)
    tab_button("tab_computer_diy.png", draw_board)
    tab_button("tab_notebook.png", draw_laptop)
    tab_button("tab_brand_computer.png", draw_desktop)
    arrow_icon()
    network_icon()
    qr_code()
    ad_panel("success_ad1.png", (0x4D, 0xA8, 0xF7), (0x2E, 0x6F, 0xD8), ad_driver)
    ad_panel("success_ad2.png", (0x36, 0xC6, 0x9A), (0x1F, 0x93, 0x7A), ad_master)


if __name__ == "__main__":
    main()
