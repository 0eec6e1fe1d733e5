#!/usr/bin/env python3
"""Pictures composed as SVG and rendered by rsvg-convert (Debian package
librsvg2-bin): our own shapes (tiles, discs, rings, gradients) with glyphs of
the Adwaita icon theme's symbolic set (Debian package adwaita-icon-theme,
CC BY-SA 3.0 or LGPL 3, GNOME Project), tinted to one colour each. Every
edge is anti-aliased by the renderer, and a picture is rendered from its
vectors at each scale it is used at, never scaled as pixels.

The program's pictures (make_pictures.py) and the demo catalogue's logos
(testworld/apiserver/make_files.py) are drawn here."""
import os
import subprocess
import xml.etree.ElementTree as ET

ADWAITA = "/usr/share/icons/Adwaita/scalable"
SVG_NS = "http://www.w3.org/2000/svg"
ET.register_namespace("", SVG_NS)
ET.register_namespace("xlink", "http://www.w3.org/1999/xlink")


def glyph_source(name):
    """The path of a symbolic glyph by its Adwaita name (any context folder)."""
    for context in sorted(os.listdir(ADWAITA)):
        path = os.path.join(ADWAITA, context, name + "-symbolic.svg")
        if os.path.isfile(path):
            return path
    raise FileNotFoundError("Adwaita symbolic glyph %s (package adwaita-icon-theme)" % name)


def _glyph_body(name):
    root = ET.parse(glyph_source(name)).getroot()
    view = root.get("viewBox")
    if not view:
        w = float(root.get("width", "16").rstrip("px"))
        h = float(root.get("height", "16").rstrip("px"))
        view = "0 0 %g %g" % (w, h)
    body = "".join(ET.tostring(child, encoding="unicode") for child in root)
    return view, body


_tints = {}


def glyph(name, x, y, size, color, opacity=1.0):
    """Markup of the glyph in a size x size box at x, y, painted in colour:
    the glyph's own shape (its alpha) filled with the colour."""
    view, body = _glyph_body(name)
    tint = "tint%s" % color.lstrip("#").lower()
    _tints[tint] = color
    return ('<g filter="url(#%s)" opacity="%g"><svg x="%g" y="%g" width="%g" height="%g" viewBox="%s">%s</svg></g>'
            % (tint, opacity, x, y, size, size, view, body))


def document(width, height, body):
    """A whole SVG document; the tint filters the glyphs used are defined here."""
    defs = "".join(
        '<filter id="%s" x="0" y="0" width="1" height="1" color-interpolation-filters="sRGB">'
        '<feFlood flood-color="%s"/><feComposite in2="SourceAlpha" operator="in"/></filter>' % (tid, col)
        for tid, col in sorted(_tints.items()))
    return ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
            'width="%g" height="%g" viewBox="0 0 %g %g"><defs>%s</defs>%s</svg>'
            % (width, height, width, height, defs, body))


def gradient(gid, top, bottom, vertical=True):
    end = 'x2="0" y2="1"' if vertical else 'x2="1" y2="1"'
    return ('<linearGradient id="%s" x1="0" y1="0" %s><stop offset="0" stop-color="%s"/>'
            '<stop offset="1" stop-color="%s"/></linearGradient>' % (gid, end, top, bottom))


def rect(x, y, w, h, r, fill, extra=""):
    return '<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s" %s/>' % (x, y, w, h, r, fill, extra)


def circle(cx, cy, r, fill, extra=""):
    return '<circle cx="%g" cy="%g" r="%g" fill="%s" %s/>' % (cx, cy, r, fill, extra)


def arc(cx, cy, r, start_deg, sweep_deg, color, width, cap="round", opacity=1.0):
    """An open arc from start (degrees clockwise from twelve o'clock) over sweep."""
    import math
    a0 = math.radians(start_deg - 90)
    a1 = math.radians(start_deg + sweep_deg - 90)
    x0, y0 = cx + r * math.cos(a0), cy + r * math.sin(a0)
    x1, y1 = cx + r * math.cos(a1), cy + r * math.sin(a1)
    large = 1 if sweep_deg > 180 else 0
    return ('<path d="M %.3f %.3f A %g %g 0 %d 1 %.3f %.3f" fill="none" stroke="%s" stroke-width="%g" '
            'stroke-linecap="%s" opacity="%g"/>' % (x0, y0, r, r, large, x1, y1, color, width, cap, opacity))


def text(x, y, size, color, content, weight="bold", anchor="middle"):
    return ('<text x="%g" y="%g" font-family="DejaVu Sans" font-size="%g" font-weight="%s" fill="%s" '
            'text-anchor="%s">%s</text>' % (x, y, size, weight, color, anchor, content))


def render(svg, out_png, scale=1.0):
    """Renders the document to a PNG at the scale (1.0 = 100 %)."""
    _tints.clear()
    src = out_png + ".svg"
    with open(src, "w", encoding="utf-8") as f:
        f.write(svg)
    subprocess.run(["rsvg-convert", "-z", "%g" % scale, "-f", "png", "-o", out_png, src], check=True)
    os.remove(src)
