#!/usr/bin/python3
"""Writes the icon font "Setup" of the busy indicators: every code point of
U+E052..U+E0CB and U+E100..U+E176 is one frame of a spinner, a ring with a dot
that goes once round the ring over its range.

Usage: make_setup_font.py OUT.ttf
"""
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPM = 1000
RANGES = [(0xE052, 0xE0CB), (0xE100, 0xE176)]


def circle(pen, cx, cy, r, clockwise, sides=24):
    points = []
    for k in range(sides):
        a = 2 * math.pi * k / sides
        points.append((round(cx + r * math.cos(a)), round(cy + r * math.sin(a))))
    if clockwise:
        points.reverse()
    pen.moveTo(points[0])
    for p in points[1:]:
        pen.lineTo(p)
    pen.closePath()


def frame(index, count):
    pen = TTGlyphPen(None)
    cx, cy = 500, 380
    # The ring: outer contour clockwise, inner one the other way (a hole).
    circle(pen, cx, cy, 400, True, 48)
    circle(pen, cx, cy, 340, False, 48)
    # The dot, starting at the top and turning clockwise.
    a = math.pi / 2 - 2 * math.pi * index / count
    circle(pen, cx + 370 * math.cos(a), cy + 370 * math.sin(a), 110, True)
    return pen.glyph()


def notdef():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, 700))
    pen.lineTo((900, 700))
    pen.lineTo((900, 0))
    pen.closePath()
    return pen.glyph()


def main(out):
    order = [".notdef", "space"]
    glyphs = {".notdef": notdef(), "space": TTGlyphPen(None).glyph()}
    cmap = {0x20: "space"}
    for first, last in RANGES:
        count = last - first + 1
        for i, cp in enumerate(range(first, last + 1)):
            name = "uni%04X" % cp
            order.append(name)
            glyphs[name] = frame(i, count)
            cmap[cp] = name
    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({name: (1000, 0) for name in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Setup", "styleName": "Regular", "uniqueFontIdentifier": "Setup Regular",
                       "fullName": "Setup", "psName": "Setup-Regular", "version": "Version 1.0"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200, fsType=0)
    fb.setupPost()
    fb.save(out)


if __name__ == "__main__":
    main(sys.argv[1])
