"""SVG bodies of the window pictures drawn from our own shapes: the caption's
window buttons, the navigation column, the boot-key table's tabs, the check
box, the logos and the marks of the message and tip boxes and of the error
pages. make_pictures.py renders each at 100 % and 150 %.

Image lists are strips of equal frames side by side, in the toolkit's state
order (normal, hover, pushed, disabled; a second run of four for the checked
forms where a control has them). A frame never paints outside its own box,
so that no state shows at the edge of another at any scale."""
import icon_art as A

BLUE = "#4DA8F7"
BLUE_PUSHED = "#428FD2"
GREY = "#999999"
WHITE = "#FFFFFF"
RED = "#F25C54"
RED_DARK = "#DE3F37"


def rrect(x0, y0, x1, y1, r, fill, opacity=1.0):
    return A.rect(x0, y0, x1 - x0, y1 - y0, r, fill, 'fill-opacity="%g"' % opacity if opacity < 1 else "")


def polyline(points, width, color, opacity=1.0):
    """A stroke through the points with round ends and joins."""
    d = " ".join("%s %g %g" % ("M" if i == 0 else "L", x, y) for i, (x, y) in enumerate(points))
    return ('<path d="%s" fill="none" stroke="%s" stroke-width="%g" stroke-linecap="round" '
            'stroke-linejoin="round" stroke-opacity="%g"/>' % (d, color, width, opacity))


def polygon(points, fill, opacity=1.0):
    return '<polygon points="%s" fill="%s" fill-opacity="%g"/>' % (
        " ".join("%g,%g" % p for p in points), fill, opacity)


def frame(index, width, height, body):
    """One frame of a strip: its body moved into place and cut to its box."""
    x = index * width
    return ('<svg x="%g" y="0" width="%g" height="%g" viewBox="0 0 %g %g" overflow="hidden">%s</svg>'
            % (x, width, height, width, height, body))


def strip(width, height, bodies):
    """(total width, height, body) of the frames side by side."""
    return (width * len(bodies), height, "".join(frame(i, width, height, b) for i, b in enumerate(bodies)))


# ---- the caption's window buttons: normal, hover, pushed ----

CAPTION = 32  # the buttons' size in the caption layout


# Straight strokes lie on pixel middles at 100 % and cover whole pixels at 150 %.
def caption_glyph_min(color):
    return polyline([(9.5, 16.5), (22.5, 16.5)], 1.8, color)


def caption_glyph_max(color):
    return polyline([(10.5, 10.5), (21.5, 10.5), (21.5, 21.5), (10.5, 21.5), (10.5, 10.5)], 1.8, color)


def caption_glyph_close(color):
    return polyline([(10.5, 10.5), (21.5, 21.5)], 1.8, color) + polyline([(21.5, 10.5), (10.5, 21.5)], 1.8, color)


def caption_glyph_menu(color):
    return "".join(polyline([(9.5, y), (22.5, y)], 1.8, color) for y in (10.5, 16.5, 22.5))


def caption_button(glyph):
    bodies = []
    for state in range(3):
        body = ""
        if state:
            # The caption's own hover and pressed looks (white over the blue bar).
            body += rrect(0, 0, CAPTION, CAPTION, 4, WHITE, 0.15 if state == 1 else 0.25)
        bodies.append(body + glyph(WHITE))
    return strip(CAPTION, CAPTION, bodies)


# ---- the navigation column: 8 states of 130 x 96 ----

def nav_monitor(cx, cy, color):
    return (rrect(cx - 15, cy - 13, cx + 15, cy + 8, 2.5, color) + rrect(cx - 12, cy - 10, cx + 12, cy + 5, 1, WHITE) +
            polyline([(cx - 5, cy + 1), (cx + 4, cy - 6)], 2.2, color) +
            polyline([(cx, cy - 6), (cx + 4, cy - 6), (cx + 4, cy - 2)], 2.2, color) +
            rrect(cx - 2, cy + 8, cx + 2, cy + 12, 0, color) + rrect(cx - 8, cy + 12, cx + 8, cy + 14.5, 1, color))


def nav_usb(cx, cy, color):
    return (rrect(cx - 7, cy - 16, cx + 7, cy - 6, 1, color) + rrect(cx - 4, cy - 13, cx - 1, cy - 10, 0, WHITE) +
            rrect(cx + 1, cy - 13, cx + 4, cy - 10, 0, WHITE) + rrect(cx - 10, cy - 6, cx + 10, cy + 15, 4, color) +
            polyline([(cx - 4, cy + 4), (cx + 4, cy + 4)], 2.2, WHITE))


def nav_grid(cx, cy, color):
    return "".join(rrect(cx + dx, cy + dy, cx + dx + 12, cy + dy + 12, 3, color) for dx in (-14, 2) for dy in (-14, 2))


def nav_button(draw):
    bodies = []
    for checked in (False, True):
        for state in range(4):
            body = ""
            if checked:
                body += rrect(0, 0, 130, 96, 0, "#EAF4FE") + rrect(0, 0, 3, 96, 0, BLUE)
            elif state in (1, 2):
                body += rrect(0, 0, 130, 96, 0, "#F5F9FE")
            bodies.append(body + draw(65, 34, BLUE if (checked or state in (1, 2)) else GREY))
    return strip(130, 96, bodies)


# ---- the boot-key table's tabs: 8 states of 120 x 40 ----

def tab_board(cx, cy, color):
    body = polyline([(cx - 8, cy - 8), (cx + 8, cy - 8), (cx + 8, cy + 8), (cx - 8, cy + 8), (cx - 8, cy - 8)], 1.6, color)
    body += rrect(cx - 3.5, cy - 3.5, cx + 3.5, cy + 3.5, 1, color)
    for d in (-4, 0, 4):
        body += polyline([(cx + d, cy - 11), (cx + d, cy - 8)], 1.2, color)
        body += polyline([(cx + d, cy + 8), (cx + d, cy + 11)], 1.2, color)
    return body


def tab_laptop(cx, cy, color):
    return (polyline([(cx - 7, cy + 4), (cx - 7, cy - 7), (cx + 7, cy - 7), (cx + 7, cy + 4)], 1.6, color) +
            rrect(cx - 10, cy + 4, cx + 10, cy + 7, 1.2, color))


def tab_desktop(cx, cy, color):
    return (polyline([(cx - 9, cy - 8), (cx + 9, cy - 8), (cx + 9, cy + 4), (cx - 9, cy + 4), (cx - 9, cy - 8)], 1.6,
                     color) +
            polyline([(cx, cy + 4), (cx, cy + 8)], 1.6, color) + polyline([(cx - 5, cy + 8.5), (cx + 5, cy + 8.5)], 1.6, color))


def tab_button(draw, cx=34):
    """The tab's icon is centred at cx, 20 px before the start of its text
    (the layout's left padding), so that every tab keeps one gap."""
    bodies = []
    for checked in (False, True):
        for state in range(4):
            if state in (1, 2):
                body = rrect(0, 0, 120, 40, 4, BLUE if state == 1 else BLUE_PUSHED)
                color = WHITE
            elif checked:
                body = rrect(0, 0, 120, 40, 4, BLUE) + rrect(1, 1, 119, 39, 3.2, "#E6F2FE")
                color = BLUE
            else:
                body = rrect(0, 0, 120, 40, 4, "#F2F4F7")
                color = GREY
            bodies.append(body + draw(cx, 20, color))
    return strip(120, 40, bodies)


# ---- the check box: 8 states of 16 x 16 ----

def check_box():
    bodies = []
    for checked in (False, True):
        for state in range(4):
            edge = BLUE if state == 1 else "#DDDDDD" if state == 3 else "#C0C4CC"
            if checked:
                body = rrect(1, 1, 15, 15, 2.5, BLUE if state != 3 else "#C2E1FC")
                body += polyline([(4.2, 8.2), (7, 11), (12, 5.2)], 1.8, WHITE)
            else:
                body = rrect(1, 1, 15, 15, 2.5, edge) + rrect(2, 2, 14, 14, 1.8, WHITE if state != 3 else "#F5F5F5")
            bodies.append(body)
    return strip(16, 16, bodies)


# ---- single pictures ----

def disc_mark(size, top, bottom, mark):
    """A disc with a gradient and a white mark: "!", "x", "i", "?" or "v"."""
    s = size / 32.0
    body = A.gradient("bg", top, bottom) + A.circle(size / 2.0, size / 2.0, size / 2.0, "url(#bg)")
    if mark == "!":
        body += rrect(14.4 * s, 7.5 * s, 17.6 * s, 19 * s, 1.6 * s, WHITE) + A.circle(16 * s, 23.3 * s, 2 * s, WHITE)
    elif mark == "i":
        body += A.circle(16 * s, 9.2 * s, 2 * s, WHITE) + rrect(14.4 * s, 13 * s, 17.6 * s, 24.5 * s, 1.6 * s, WHITE)
    elif mark == "x":
        w = 3.0 * s
        body += polyline([(11 * s, 11 * s), (21 * s, 21 * s)], w, WHITE) + polyline([(21 * s, 11 * s), (11 * s, 21 * s)], w, WHITE)
    elif mark == "?":
        w = 3.0 * s
        body += ('<path d="M %g %g C %g %g %g %g %g %g C %g %g %g %g %g %g L %g %g" fill="none" stroke="%s" '
                 'stroke-width="%g" stroke-linecap="round" stroke-linejoin="round"/>'
                 % (11.5 * s, 12.5 * s, 11.5 * s, 6.5 * s, 20.5 * s, 6.5 * s, 20.5 * s, 12.2 * s,
                    20.5 * s, 15.5 * s, 16 * s, 15.8 * s, 16 * s, 19.2 * s, 16 * s, 19.6 * s, WHITE, w))
        body += A.circle(16 * s, 24.2 * s, 1.9 * s, WHITE)
    elif mark == "v":
        body += polyline([(9.5 * s, 16.5 * s), (14 * s, 21 * s), (23 * s, 11.5 * s)], 3.0 * s, WHITE)
    return body


def logo(size, bg, fg):
    """The "V" with the ball above the end of its right arm, the ball clear of
    the arm so that it still reads as a ball at 28 pixels."""
    s = size / 64.0
    return (rrect(0, 0, size, size, size * 0.22, bg) +
            polyline([(16 * s, 18 * s), (32 * s, 48 * s), (45 * s, 24 * s)], 7 * s, fg) +
            A.circle(50 * s, 13 * s, 5 * s, fg))


def tip_bubble():
    dark = "#333333"
    return rrect(0, 0, 109, 27, 4, dark, 0.92) + polygon([(14, 26.5), (26, 26.5), (20, 33)], dark, 0.92)


# name: (width, height, body)
def pictures():
    blue_top, blue_bottom = "#6CBBFA", "#2F8BEA"
    red_top, red_bottom = "#FF7A72", RED_DARK
    out = {
        "btn_min_white": caption_button(caption_glyph_min),
        "btn_max_white": caption_button(caption_glyph_max),
        "btn_close_white": caption_button(caption_glyph_close),
        "btn_menu_white": caption_button(caption_glyph_menu),
        "nav_online": nav_button(nav_monitor),
        "nav_udisk": nav_button(nav_usb),
        "nav_toolbox": nav_button(nav_grid),
        "tab_computer_diy": tab_button(tab_board),
        "tab_notebook": tab_button(tab_laptop, 28),  # its longer text starts at 48
        "tab_brand_computer": tab_button(tab_desktop),
        "chkbox_protocol": check_box(),
        "logo_main": (64, 64, logo(64, WHITE, BLUE)),
        "logo32": (28, 28, logo(28, BLUE, WHITE)),
        "protocol_tip": (109, 34, tip_bubble()),
        # The confirmation's heading mark and the success dialog's tick.
        "ic_tip": (20, 20, disc_mark(20, blue_top, blue_bottom, "!")),
        "install_success": (30, 30, disc_mark(30, "#45CF89", "#1FA363", "v")),
        # The online error page's mark beside its message.
        "error_mark": (20, 20, disc_mark(20, red_top, red_bottom, "x")),
        # The marks of the message and tip boxes, by the box's kind.
        "mark_info": (32, 32, disc_mark(32, blue_top, blue_bottom, "i")),
        "mark_question": (32, 32, disc_mark(32, blue_top, blue_bottom, "?")),
        "mark_error": (32, 32, disc_mark(32, red_top, red_bottom, "x")),
        "mark_success": (32, 32, disc_mark(32, "#45CF89", "#1FA363", "v")),
    }
    return out
