#!/usr/bin/env python3
"""Renders the program's pictures drawn from vectors (icon_art.py) into the
build folder, each at 100 % and 150 % ("<name>.png" and "<name>_150.png",
animations "<name>.gif" and "<name>_150.gif"), and writes "pictures.rc",
their resource lines (type PNG or GIF, names IMG_<NAME> and IMG_<NAME>_150),
which the program's resource script includes.

Usage: make_pictures.py <output folder>
       make_pictures.py --list        (the files it makes, one a line)"""
import math
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gif_lzw  # noqa: E402
import icon_art as A  # noqa: E402
import ui_glyphs  # noqa: E402

BLUE = "#4DA8F7"
BLUE_DARK = "#2F8BEA"
GREEN = "#33C27A"
GREEN_DARK = "#1FA363"
RED = "#F25C54"
RED_DARK = "#DE3F37"
WHITE = "#FFFFFF"
SCALES = ((1.0, ""), (1.5, "_150"))


def tile(size, top, bottom, glyph, glyph_size, radius=None, glyph_color=WHITE):
    """A rounded tile with a top-to-bottom gradient and a glyph in its middle."""
    r = size * 0.25 if radius is None else radius
    off = (size - glyph_size) / 2.0
    return (A.gradient("bg", top, bottom) + A.rect(0, 0, size, size, r, "url(#bg)") +
            A.glyph(glyph, off, off, glyph_size, glyph_color))


def disc(size, top, bottom, inner):
    return A.gradient("bg", top, bottom) + A.circle(size / 2.0, size / 2.0, size / 2.0, "url(#bg)") + inner


def check_mark(size, color=WHITE, width=None):
    w = width or size * 0.11
    s = size / 64.0
    return ('<path d="M %g %g L %g %g L %g %g" fill="none" stroke="%s" stroke-width="%g" '
            'stroke-linecap="round" stroke-linejoin="round"/>'
            % (19 * s, 33 * s, 28.5 * s, 42.5 * s, 46 * s, 23 * s, color, w))


def exclamation(size, color=WHITE):
    s = size / 64.0
    return (A.rect(28.5 * s, 15 * s, 7 * s, 24 * s, 3.5 * s, color) + A.circle(32 * s, 47 * s, 4 * s, color))


def edition(size, top, bottom, label, grey=False):
    """An image family or edition tile: gradient, a monitor glyph and a word."""
    if grey:
        top, bottom = "#D5DAE3", "#BCC3CF"
    body = A.gradient("bg", top, bottom) + A.rect(0, 0, size, size, size * 0.22, "url(#bg)")
    body += A.glyph("video-display", size * 0.27, size * 0.14, size * 0.46, WHITE, 0.95)
    body += A.text(size / 2.0, size * 0.86, size * 0.2, WHITE, label)
    return body


def status(size, ring, glyph, color):
    """A pale disc with a glyph: the lists' empty, loading and failure states."""
    body = A.circle(size / 2.0, size / 2.0, size / 2.0, ring)
    g = size * 0.46
    return body + A.glyph(glyph, (size - g) / 2, (size - g) / 2, g, color)


def tool_tile(name, top, bottom, glyph):
    """A small-tool tile of the USB page, 150 x 56 in four states (normal,
    hover, pushed, disabled): the tile's face with the tool's icon on its left,
    greyed on the disabled face; the button's text sits right of the icon."""
    faces = ("#F5F7FA", "#E9F1FE", "#DCE8FC", "#F5F5F5")
    bodies = []
    for state, face in enumerate(faces):
        gid = "bg_%s_%s" % (name, "off" if state == 3 else "on")
        a, b = ("#D5DAE3", "#BCC3CF") if state == 3 else (top, bottom)
        bodies.append(A.rect(0, 0, 150, 56, 6, face) + A.gradient(gid, a, b) +
                      A.rect(16, 14, 28, 28, 7, "url(#%s)" % gid) + A.glyph(glyph, 22, 20, 16, WHITE))
    return ui_glyphs.strip(150, 56, bodies)


# name: (width, height, body)
PICTURES = {
    # The download and environment rows: the resources, the system image, a finished row.
    "download_file": (48, 48, lambda: tile(48, "#6CBBFA", BLUE_DARK, "folder-download", 24)),
    "download_system": (48, 48, lambda: tile(48, "#57D693", GREEN_DARK, "media-optical", 26)),
    "download_success": (22, 22, lambda: disc(22, "#45CF89", GREEN_DARK, check_mark(22, width=2.6))),
    # The caption's head picture before the account's own picture loads.
    "caption_head": (28, 28, lambda: A.circle(14, 14, 14, "#E6F2FE") +
                     A.glyph("avatar-default", 6, 6, 16, BLUE)),
    # The online start page's notice mark and its "reinstall at the next start" mark.
    "notice_warning": (20, 20, lambda: disc(20, "#FFA940", "#F07C0C", exclamation(20))),
    "notice_auto": (16, 16, lambda: disc(16, "#C4C9D1", "#A6ADB8", check_mark(16, width=2.2))),
    # The USB making page's results: finished, failed.
    "result_success": (64, 64, lambda: disc(64, "#45CF89", GREEN_DARK, check_mark(64))),
    "result_error": (64, 64, lambda: disc(64, "#FF7A72", RED_DARK, exclamation(64))),
    # The image chooser's edition and family tiles, and their restricted (grey) forms.
    "system_professional": (66, 66, lambda: edition(66, "#6CBBFA", BLUE_DARK, "PRO")),
    "system_home": (66, 66, lambda: edition(66, "#57D693", GREEN_DARK, "HOME")),
    "system_enterprise": (66, 66, lambda: edition(66, "#B07CD6", "#8549B8", "ENT")),
    "system_education": (66, 66, lambda: edition(66, "#F8AE5E", "#E5822A", "EDU")),
    "system_ultimate": (66, 66, lambda: edition(66, "#F0736B", "#C9403A", "ULT")),
    "system_win7": (66, 66, lambda: edition(66, "#5C9BE6", "#2D6FC6", "7")),
    "system_win8": (66, 66, lambda: edition(66, "#4CC4EA", "#1598C8", "8.1")),
    "system_win10": (66, 66, lambda: edition(66, "#4AA3F0", "#1E78D2", "10")),
    "system_win11": (66, 66, lambda: edition(66, "#7D8CF2", "#4B5CE0", "11")),
}
# The restricted (grey) forms of the chooser's tiles.
for _name, _label in (("professional", "PRO"), ("home", "HOME"), ("enterprise", "ENT"), ("education", "EDU"),
                      ("ultimate", "ULT"), ("win7", "7"), ("win8", "8.1"), ("win10", "10"), ("win11", "11")):
    PICTURES["system_%s_disable" % _name] = (66, 66, lambda label=_label: edition(66, "", "", label, grey=True))
PICTURES.update({
    # The image chooser's list states.
    "status_loading": (80, 80, lambda: status(80, "#EAF4FE", "content-loading", BLUE)),
    "status_empty": (80, 80, lambda: status(80, "#F0F2F5", "folder-open", "#A8B0BD")),
    "status_offline": (80, 80, lambda: status(80, "#FEF1E8", "network-wired-disconnected", "#F08A24")),
    "status_failed": (80, 80, lambda: status(80, "#FDECEB", "dialog-warning", RED)),
    # The toolbox page's list states, larger.
    "toolbox_empty": (128, 128, lambda: status(128, "#F0F2F5", "folder-open", "#A8B0BD")),
    "toolbox_offline": (128, 128, lambda: status(128, "#FEF1E8", "network-wired-disconnected", "#F08A24")),
    "toolbox_failed": (128, 128, lambda: status(128, "#FDECEB", "dialog-warning", RED)),
    # The hardware dialog's rows.
    "hw_system": (28, 28, lambda: tile(28, "#6CBBFA", BLUE_DARK, "computer", 16, 7)),
    "hw_main_board": (28, 28, lambda: tile(28, "#57D693", GREEN_DARK, "applications-engineering", 16, 7)),
    "hw_bios_date": (28, 28, lambda: tile(28, "#B07CD6", "#8549B8", "x-office-calendar", 16, 7)),
    "hw_computer": (28, 28, lambda: tile(28, "#4FD1C0", "#17A393", "video-display", 16, 7)),
    "hw_cpu": (28, 28, lambda: tile(28, "#F8AE5E", "#E5822A", "system-run", 16, 7)),
    "hw_bios_version": (28, 28, lambda: tile(28, "#C18BE0", "#9A5CC4", "application-x-firmware", 16, 7)),
    "hw_mem": (28, 28, lambda: tile(28, "#5EA8E6", "#2F7BC4", "media-flash", 16, 7)),
    "hw_gpu": (28, 28, lambda: tile(28, "#F0736B", "#C9403A", "video-joined-displays", 16, 7)),
    "hw_network_card": (28, 28, lambda: tile(28, "#4FD6B4", "#1AAF8A", "network-wired", 16, 7)),
    "hw_disk": (28, 28, lambda: tile(28, "#9EA9B3", "#76838F", "drive-harddisk", 16, 7)),    # The USB page's small tools.
    "tool_udisk_clean": (600, 56, lambda: tool_tile("clean", "#F0736B", "#C9403A", "user-trash")),
    "tool_boot_keys": (600, 56, lambda: tool_tile("keys", "#6CBBFA", BLUE_DARK, "input-keyboard")),
    "tool_bcdedit": (600, 56, lambda: tool_tile("bcd", "#57D693", GREEN_DARK, "view-list-bullet")),
})
# The window pictures of our own shapes (caption buttons, navigation, tabs,
# check box, logos, the boxes' and error pages' marks).
for _name, (_w, _h, _body) in ui_glyphs.pictures().items():
    PICTURES[_name] = (_w, _h, lambda body=_body: body)

# The USB making page's animation: a USB drive in a pale disc with a blue arc
# running round it, one turn a second.
MAKING_FRAMES = 24


def making_frame(k):
    size = 80
    body = A.circle(40, 40, 40, "#EAF4FE") + A.circle(40, 40, 33, "none", 'stroke="#D3E7FC" stroke-width="5"')
    body += A.arc(40, 40, 33, k * 360.0 / MAKING_FRAMES, 100, BLUE, 5)
    body += A.glyph("drive-harddisk-usb", 24, 24, 32, BLUE)
    return A.document(size, size, body)


def png_pixels(path):
    """RGBA rows of an 8-bit RGBA PNG (what rsvg-convert writes)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, w, h = 8, b"", 0, 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", chunk[:10])
            if depth != 8 or ctype != 6:
                raise ValueError("%s: not 8-bit RGBA" % path)
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + n
    raw = zlib.decompress(idat)
    rows, prev, stride = [], bytearray(w * 4), w * 4
    for y in range(h):
        ftype, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 255
            elif ftype == 2:
                line[i] = (line[i] + b) & 255
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, rows


def gif(frames, w, h, delay_cs, out):
    """An animated GIF of RGB frames on white, looping; the palette holds the
    255 most used colours, other colours take their nearest."""
    counts = {}
    for px in frames:
        for p in px:
            counts[p] = counts.get(p, 0) + 1
    palette = [c for c, _ in sorted(counts.items(), key=lambda kv: -kv[1])[:255]]
    index = {c: i for i, c in enumerate(palette)}

    def nearest(c):
        if c not in index:
            index[c] = min(range(len(palette)),
                           key=lambda i: sum((palette[i][j] - c[j]) ** 2 for j in range(3)))
        return index[c]


    pal = palette + [(0, 0, 0)] * (256 - len(palette))
    g = b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF7, 0, 0) + b"".join(bytes(c) for c in pal)
    g += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for px in frames:
        g += b"\x21\xF9\x04\x08" + struct.pack("<H", delay_cs) + b"\x00\x00"
        g += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0) + gif_lzw.encode([nearest(p) for p in px], 8, 254)
    g += b"\x3B"
    with open(out, "wb") as f:
        f.write(g)


def making_animation(folder, scale, suffix):
    frames, w, h = [], 0, 0
    for k in range(MAKING_FRAMES):
        png = os.path.join(folder, "making_frame.png")
        A.render(making_frame(k), png, scale)
        w, h, rows = png_pixels(png)
        px = []
        for row in rows:
            for i in range(0, len(row), 4):
                r, g, b, a = row[i:i + 4]
                # Flattened on the page's white.
                px.append(tuple((v * a + 255 * (255 - a)) // 255 for v in (r, g, b)))
        frames.append(px)
        os.remove(png)
    gif(frames, w, h, 4, os.path.join(folder, "making%s.gif" % suffix))


def outputs():
    files = [name + suffix + ".png" for name in PICTURES for _, suffix in SCALES]
    files += ["making%s.gif" % suffix for _, suffix in SCALES]
    return files + ["pictures.rc"]


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(outputs()))
        return
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    lines = []
    for name, (w, h, body) in PICTURES.items():
        for scale, suffix in SCALES:
            out = os.path.join(folder, name + suffix + ".png")
            A.render(A.document(w, h, body()), out, scale)
            lines.append('IMG_%s%s PNG "%s"' % (name.upper(), suffix.upper(), out))
    for scale, suffix in SCALES:
        making_animation(folder, scale, suffix)
        lines.append('IMG_MAKING%s GIF "%s"' % (suffix.upper(), os.path.join(folder, "making%s.gif" % suffix)))
    with open(os.path.join(folder, "pictures.rc"), "w", encoding="utf-8") as f:
        f.write("// Generated by res/image/make_pictures.py.\n" + "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
