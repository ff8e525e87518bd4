#!/usr/bin/python3
"""Draws every picture embedded in Vantoro.exe and checks the result.

Run from anywhere:  /usr/bin/python3 scripts/draw_images.py [--preview PATH]

Needs Debian's Python with Pillow and its libraqm text layout (python3-pil) and the
Lato typeface (fonts-lato):
    apt-get install -y --no-install-recommends python3-pil fonts-lato
Only someone changing the artwork runs this; the build embeds the committed files.

Everything is drawn at several times the final size and scaled down with a Lanczos
filter, so edges are anti-aliased and the alpha channel carries the soft edges.
The output is deterministic: no timestamps or text chunks are written, and the
same inputs give byte-identical files.

Writes into resources/:
    logo_light.png, logo_dark.png          216 x 72   header logos
    buttons_{normal,hover,pressed,disabled}.png
                                           196 x 44   two 98 x 44 cells: 0 Start, 1 Stop
    pin.png                                32 x 16    two 16 x 16 cells: 0 red (on top), 1 grey
    vantoro.ico                            16, 32, 64, 128 px, 32-bit, PNG-compressed
and the same logos, button strips and pins drawn again at twice the size, named with
Qt's "@2x" (logo_light@2x.png, 432 x 144, ...), which the Linux window shows on screens
with two device pixels per pixel; the Windows exe carries only the first ones.
After writing, every file is read back and verified (sizes, 8-bit RGBA, transparent
button corners, the dominant colour of each button cell, the icon directory).
"""

import argparse
import math
import os
import struct
import sys
from collections import Counter

from PIL import Image, ImageDraw, ImageFont, features

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources")
FONT_DIR = "/usr/share/fonts/truetype/lato"

LOGO_SIZE = (216, 72)
BUTTON_CELL = (98, 44)
PIN_CELL = 16
ICON_SIZES = (16, 32, 64, 128)

# Button fills by state: (Start, Stop). These exact colours must be the most common
# opaque colour of each cell, so the button body is one flat colour.
BUTTON_FILLS = {
    "normal": ((40, 191, 98), (245, 61, 60)),
    "hover": ((18, 206, 91), (255, 44, 43)),
    "pressed": ((62, 173, 107), (216, 77, 77)),
    "disabled": ((123, 123, 123), (123, 123, 123)),
}

# What the pictures are shown on, used only for the preview sheet.
BACKDROPS = {
    "light header": (233, 245, 250),
    "dark header": (112, 114, 122),
    "light server card": (243, 251, 244),
    "dark server card": (108, 86, 92),
}


# ----------------------------------------------------------------------------
# Drawing helpers
# ----------------------------------------------------------------------------

def font(weight, px):
    path = os.path.join(FONT_DIR, "Lato-%s.ttf" % weight)
    if not os.path.exists(path):
        sys.exit("missing %s: apt-get install fonts-lato" % path)
    # libraqm applies the font's own kerning ("Va" in the wordmark); the basic
    # layout would space the letters differently and change the output.
    return ImageFont.truetype(path, px, layout_engine=ImageFont.Layout.RAQM)


class Canvas:
    """An RGBA picture drawn at `ss` times its final size.

    With `scale` 2 the picture comes out twice as large in each direction (the HiDPI
    copy), drawn from the same coordinates: everything is drawn at `ss * scale`.
    All coordinates given to the methods are in final pixels (floats allowed),
    optionally through a unit box set with `box()`. Every shape is painted on its
    own layer and alpha-composited, so translucent shapes blend instead of
    replacing what is underneath.
    """

    def __init__(self, w, h, ss, scale=1):
        self.w, self.h, self.ss = w * scale, h * scale, ss * scale
        self.img = Image.new("RGBA", (w * self.ss, h * self.ss), (0, 0, 0, 0))
        self.ox, self.oy, self.k = 0.0, 0.0, 1.0

    def box(self, x, y, size, units=100.0):
        """Map a square of `units` x `units` onto (x, y, size) in final pixels."""
        self.ox, self.oy, self.k = x, y, size / units

    def p(self, x, y):
        return ((self.ox + x * self.k) * self.ss, (self.oy + y * self.k) * self.ss)

    def d(self, v):
        return v * self.k * self.ss

    def _mask(self):
        return Image.new("L", self.img.size, 0)

    def paint(self, mask, fill):
        """Composite `fill` (a colour or an RGBA image) through `mask`."""
        if isinstance(fill, Image.Image):
            layer = fill.copy()
        else:
            layer = Image.new("RGBA", self.img.size, tuple(fill[:3]) + (255,))
            if len(fill) == 4:
                mask = mask.point(lambda v, a=fill[3]: v * a // 255)
        alpha = layer.getchannel("A")
        layer.putalpha(Image.composite(alpha, Image.new("L", self.img.size, 0), mask))
        self.img.alpha_composite(layer)

    # Shape masks --------------------------------------------------------------
    def rrect_mask(self, x0, y0, x1, y1, r, grow=0.0):
        m = self._mask()
        a, b = self.p(x0 - grow, y0 - grow)
        c, e = self.p(x1 + grow, y1 + grow)
        ImageDraw.Draw(m).rounded_rectangle((a, b, c, e), radius=self.d(r + grow), fill=255)
        return m

    def ellipse_mask(self, cx, cy, rx, ry, grow=0.0):
        m = self._mask()
        a, b = self.p(cx - rx - grow, cy - ry - grow)
        c, e = self.p(cx + rx + grow, cy + ry + grow)
        ImageDraw.Draw(m).ellipse((a, b, c, e), fill=255)
        return m

    def polygon_mask(self, pts):
        m = self._mask()
        ImageDraw.Draw(m).polygon([self.p(x, y) for x, y in pts], fill=255)
        return m

    def stroke_mask(self, pts, width, grow=0.0):
        """A polyline with round caps and joins."""
        m = self._mask()
        dr = ImageDraw.Draw(m)
        w = self.d(width + 2 * grow)
        sp = [self.p(x, y) for x, y in pts]
        dr.line(sp, fill=255, width=max(1, round(w)), joint="curve")
        for x, y in (sp[0], sp[-1]):
            dr.ellipse((x - w / 2, y - w / 2, x + w / 2, y + w / 2), fill=255)
        return m

    def arc_mask(self, cx, cy, r, start, end, width):
        """An arc with round ends; angles in degrees, clockwise from 3 o'clock."""
        m = self._mask()
        dr = ImageDraw.Draw(m)
        w = self.d(width)
        a, b = self.p(cx - r - width / 2, cy - r - width / 2)
        c, e = self.p(cx + r + width / 2, cy + r + width / 2)
        dr.arc((a, b, c, e), start, end, fill=255, width=max(1, round(w)))
        for ang in (start, end):
            x, y = self.p(cx + r * math.cos(math.radians(ang)), cy + r * math.sin(math.radians(ang)))
            dr.ellipse((x - w / 2, y - w / 2, x + w / 2, y + w / 2), fill=255)
        return m

    def text_mask(self, x, y, text, fnt):
        """Text whose ink box starts at (x, y) in final pixels (font sized for ss)."""
        m = self._mask()
        l, t, _, _ = fnt.getbbox(text)
        ImageDraw.Draw(m).text((x * self.ss - l, y * self.ss - t), text, font=fnt, fill=255)
        return m

    def vgradient(self, top, bottom, y0, y1):
        """A vertical gradient from `top` at y0 to `bottom` at y1 (final pixels, no box)."""
        col = Image.new("RGBA", (1, self.img.height))
        py0, py1 = y0 * self.ss, y1 * self.ss
        for py in range(self.img.height):
            t = min(1.0, max(0.0, (py - py0) / max(1.0, py1 - py0)))
            col.putpixel((0, py), tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,))
        return col.resize(self.img.size, Image.NEAREST)

    def result(self):
        small = self.img.resize((self.w, self.h), Image.LANCZOS)
        return clean(small)


def clean(img):
    """Zero the colour of fully transparent pixels so files are small and stable."""
    px = img.load()
    for y in range(img.height):
        for x in range(img.width):
            if px[x, y][3] == 0:
                px[x, y] = (0, 0, 0, 0)
    return img


def mix(c, other, t):
    return tuple(round(a + (b - a) * t) for a, b in zip(c, other))


# ----------------------------------------------------------------------------
# The mascot: a smiling phone that waves, with a signal above its shoulder
# ----------------------------------------------------------------------------

LIGHT = {
    "body_top": (126, 205, 245), "body_bottom": (64, 163, 226),
    "outline": (27, 96, 152), "screen": (243, 251, 255), "screen_edge": (196, 230, 248),
    "face": (20, 50, 82), "cheek": (255, 128, 150, 150), "waves": (52, 150, 214),
    "word_top": (30, 122, 196), "word_bottom": (18, 92, 160),
    "tagline": (58, 120, 160),
}
DARK = {
    "body_top": (196, 164, 250), "body_bottom": (138, 96, 224),
    "outline": (40, 20, 78), "screen": (247, 242, 255), "screen_edge": (214, 196, 246),
    "face": (52, 26, 96), "cheek": (255, 128, 184, 150), "waves": (190, 158, 248),
    "word_top": (244, 236, 255), "word_bottom": (206, 182, 255),
    "tagline": (200, 182, 240),
    "backdrop": (38, 26, 60, 200), "backdrop_edge": (170, 140, 230, 110),
}


def draw_mascot(cv, pal, detail):
    """Draw the mascot in the current unit box (100 x 100 units).

    detail "full": waving arm and signal waves; "mark": only the phone and its face,
    made chunkier so that it still reads at 16 and 32 pixels.
    """
    ow = 3.6 if detail == "full" else 6.5           # outline width in units
    k = cv.k                                          # final pixels per unit
    if detail == "full":
        bx0, by0, bx1, by1, br = 24, 8, 76, 94, 13
    else:
        bx0, by0, bx1, by1, br = 10, 4, 90, 96, 20

    grad = cv.vgradient(pal["body_top"], pal["body_bottom"],
                        cv.oy + by0 * k, cv.oy + by1 * k)

    if detail == "full":
        # Waving arm behind the body, so the body's outline covers its root.
        arm = [(27, 60), (16, 52), (11, 41)]
        hand = (10, 36, 6.0)
        cv.paint(cv.stroke_mask(arm, 7.0, grow=ow), pal["outline"])
        cv.paint(cv.ellipse_mask(*hand, hand[2], grow=ow), pal["outline"])
        cv.paint(cv.stroke_mask(arm, 7.0), grad)
        cv.paint(cv.ellipse_mask(*hand, hand[2]), grad)
        # Signal waves up and to the right of the head.
        for r in (10, 18):
            cv.paint(cv.arc_mask(76, 18, r, 292, 338, 4.2), pal["waves"])

    # Body.
    cv.paint(cv.rrect_mask(bx0, by0, bx1, by1, br, grow=ow), pal["outline"])
    cv.paint(cv.rrect_mask(bx0, by0, bx1, by1, br), grad)

    if detail == "full":
        sx0, sy0, sx1, sy1, sr = 31, 20, 69, 76, 7
    else:
        sx0, sy0, sx1, sy1, sr = 20, 18, 80, 82, 11
    # Screen with a thin inner rim.
    cv.paint(cv.rrect_mask(sx0, sy0, sx1, sy1, sr, grow=1.6 if detail == "full" else 0), pal["screen_edge"])
    cv.paint(cv.rrect_mask(sx0, sy0, sx1, sy1, sr), pal["screen"])

    cx = (sx0 + sx1) / 2
    if detail == "full":
        # Earpiece slot and home button.
        cv.paint(cv.rrect_mask(43, 12.2, 57, 15.4, 1.6), pal["outline"])
        cv.paint(cv.ellipse_mask(50, 85, 3.6, 3.6), pal["outline"])
        eye_y, eye_dx, erx, ery = 42, 8.5, 4.3, 5.6
        smile_r, smile_y, smile_w = 8.0, 50, 3.4
        cheek_y, cheek_dx, crx, cry = 55, 13.0, 4.2, 2.6
    else:
        eye_y, eye_dx, erx, ery = 41, 13, 7.5, 9.5
        smile_r, smile_y, smile_w = 13.0, 52, 7.0
        cheek_y, cheek_dx, crx, cry = 0, 0, 0, 0

    for sgn in (-1, 1):
        cv.paint(cv.ellipse_mask(cx + sgn * eye_dx, eye_y, erx, ery), pal["face"])
        if detail == "full":
            cv.paint(cv.ellipse_mask(cx + sgn * eye_dx + 1.4, eye_y - 2.0, 1.5, 1.5), (255, 255, 255))
        if crx:
            cv.paint(cv.ellipse_mask(cx + sgn * cheek_dx, cheek_y, crx, cry), pal["cheek"])
    cv.paint(cv.arc_mask(cx, smile_y, smile_r, 28, 152, smile_w), pal["face"])


# ----------------------------------------------------------------------------
# Logos
# ----------------------------------------------------------------------------

def draw_logo(pal, dark, scale=1):
    w, h = LOGO_SIZE
    cv = Canvas(w, h, 4, scale)
    ss = cv.ss
    if dark:
        # A dark, partly transparent plate so the purple mascot and the pale
        # wordmark keep their contrast on the grey header band.
        cv.paint(cv.rrect_mask(0.5, 0.5, w - 0.5, h - 0.5, 16), pal["backdrop_edge"])
        cv.paint(cv.rrect_mask(1.5, 1.5, w - 1.5, h - 1.5, 15), pal["backdrop"])

    cv.box(2, 5, 62)
    draw_mascot(cv, pal, "full")
    cv.box(0, 0, 100)

    word = "Vantoro"
    fw = font("Black", 35 * ss)
    l, t, r, b = fw.getbbox(word)
    ww, wh = (r - l) / ss, (b - t) / ss
    tag = "type from your phone"
    ft = font("Bold", 11 * ss)
    tl, tt, tr, tb = ft.getbbox(tag)
    tw, th = (tr - tl) / ss, (tb - tt) / ss

    x0 = 68.0
    gap = 7.0
    top = (h - (wh + gap + th)) / 2 - 1
    mask = cv.text_mask(x0, top, word, fw)
    if dark:
        # A soft drop shadow lifts the pale letters off the plate.
        shadow = mask.transform(mask.size, Image.AFFINE, (1, 0, -ss, 0, 1, -ss * 1.5))
        cv.paint(shadow, (0, 0, 0, 90))
    cv.paint(mask, cv.vgradient(pal["word_top"], pal["word_bottom"], top, top + wh))
    # Tagline centred under the wordmark.
    cv.paint(cv.text_mask(x0 + (ww - tw) / 2, top + wh + gap, tag, ft), pal["tagline"])
    return cv.result()


# ----------------------------------------------------------------------------
# Start / Stop buttons
# ----------------------------------------------------------------------------

def draw_button(fill, kind, state, scale=1):
    """One 98 x 44 cell (times scale). kind "start" or "stop"."""
    w, h = BUTTON_CELL
    cv = Canvas(w, h, 4, scale)
    ss = cv.ss
    radius = 10
    pressed = state == "pressed"
    disabled = state == "disabled"
    lip = 0 if pressed or disabled else 2   # darker bottom edge of a raised key

    ink = (255, 255, 255) if not disabled else (222, 222, 222)
    body_top = h - lip if not pressed else h
    body_y0 = 0 if not pressed else 2

    if lip:
        cv.paint(cv.rrect_mask(0, 0, w, h, radius), mix(fill, (0, 0, 0), 0.28))
    cv.paint(cv.rrect_mask(0, body_y0, w, body_top, radius), fill)

    # Composition: glyph, divider, word, centred as one group.
    fw = font("Black", 16 * ss)
    word = "Start" if kind == "start" else "Stop"
    # Centre on the cap height, so "Stop"'s descender does not lift it.
    cap_l, cap_t, cap_r, cap_b = fw.getbbox("S")
    l, t, r, b = fw.getbbox(word)
    ww = (r - l) / ss
    cap_h = (cap_b - cap_t) / ss
    glyph_w = 12.0
    gap = 8.5
    total = glyph_w + gap + 1 + gap + ww
    x = (w - total) / 2
    cy = body_y0 + (body_top - body_y0) / 2

    if kind == "start":
        gh = 14.0
        # Optical centring: a triangle looks left-heavy when its box is centred.
        pts = [(x + 1, cy - gh / 2), (x + 1 + glyph_w, cy), (x + 1, cy + gh / 2)]
        m = cv.polygon_mask(pts)
        # Round the corners slightly with a thin stroke along the outline.
        m2 = cv.stroke_mask(pts + [pts[0]], 1.6)
        m.paste(255, (0, 0), m2)
        cv.paint(m, ink)
    else:
        s = 11.5
        gx = x + (glyph_w - s) / 2
        cv.paint(cv.rrect_mask(gx, cy - s / 2, gx + s, cy + s / 2, 2.2), ink)

    dx = x + glyph_w + gap
    cv.paint(cv.rrect_mask(dx, cy - 10, dx + 1, cy + 10, 0.5), ink + (120,))

    tx = dx + 1 + gap
    cv.paint(cv.text_mask(tx, cy - cap_h / 2 + (t - cap_t) / ss, word, fw), ink)
    return cv.result()


def draw_button_strip(state, scale=1):
    start_fill, stop_fill = BUTTON_FILLS[state]
    cw, ch = BUTTON_CELL[0] * scale, BUTTON_CELL[1] * scale
    strip = Image.new("RGBA", (cw * 2, ch), (0, 0, 0, 0))
    strip.paste(draw_button(start_fill, "start", state, scale), (0, 0))
    strip.paste(draw_button(stop_fill, "stop", state, scale), (cw, 0))
    return strip


# ----------------------------------------------------------------------------
# Push pins
# ----------------------------------------------------------------------------

def draw_pin(on, scale=1):
    """A 16 x 16 push pin (times scale): red and upright when on, grey and tilted when off."""
    n = PIN_CELL
    cv = Canvas(n, n, 16, scale)
    ss = cv.ss
    if on:
        head, shade, edge = (232, 52, 52), (178, 22, 30), (110, 12, 18)
    else:
        head, shade, edge = (178, 180, 186), (136, 138, 146), (66, 68, 76)
    metal, metal_edge = (150, 152, 160), (70, 72, 80)
    ow = 1.0

    def parts(g):
        # Knob on top, a narrower neck, a wide collar, then the needle.
        return [
            cv.rrect_mask(4.6, 0.9, 11.4, 5.6, 1.9, grow=g),
            cv.rrect_mask(6.0, 4.6, 10.0, 8.6, 0.6, grow=g),
            cv.rrect_mask(2.6, 8.0, 13.4, 10.6, 1.2, grow=g),
        ]

    cv.paint(cv.stroke_mask([(8, 10), (8, 15.2)], 1.3, grow=0.55), metal_edge)
    cv.paint(cv.stroke_mask([(8, 10), (8, 15.2)], 1.3), metal)
    for m in parts(ow):
        cv.paint(m, edge)
    for m in parts(0):
        cv.paint(m, cv.vgradient(head, shade, 1, 10.6))
    # Highlight on the knob.
    cv.paint(cv.rrect_mask(6.0, 1.9, 7.4, 4.6, 0.7), (255, 255, 255, 150 if on else 120))

    if not on:
        cv.img = cv.img.rotate(40, resample=Image.BICUBIC, center=(n * ss / 2, n * ss / 2))
    return cv.result()


def draw_pins(scale=1):
    n = PIN_CELL * scale
    strip = Image.new("RGBA", (n * 2, n), (0, 0, 0, 0))
    strip.paste(draw_pin(True, scale), (0, 0))
    strip.paste(draw_pin(False, scale), (n, 0))
    return strip


# ----------------------------------------------------------------------------
# Program icon
# ----------------------------------------------------------------------------

def draw_icon(size):
    ss = 8 if size <= 32 else 4
    cv = Canvas(size, size, ss)
    if size <= 32:
        cv.box(0, 0, size)
        draw_mascot(cv, LIGHT, "mark")
    else:
        cv.box(size * 0.02, size * 0.02, size * 0.96)
        draw_mascot(cv, LIGHT, "full")
    return cv.result()


# ----------------------------------------------------------------------------
# Output and self-check
# ----------------------------------------------------------------------------

def save_png(img, name):
    path = os.path.join(OUT, name)
    img.save(path, format="PNG", optimize=True)
    return path


def save_ico(images, name):
    path = os.path.join(OUT, name)
    base = images[-1]
    base.save(path, format="ICO", sizes=[im.size for im in images],
              append_images=images[:-1])
    return path


def png_header(path):
    with open(path, "rb") as f:
        data = f.read(33)
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise AssertionError("%s is not a PNG" % path)
    w, h, depth, ctype = struct.unpack(">IIBB", data[16:26])
    return w, h, depth, ctype


def check(cond, msg):
    if not cond:
        raise AssertionError(msg)


def verify_png(path, size):
    w, h, depth, ctype = png_header(path)
    check((w, h) == size, "%s: size %dx%d, want %dx%d" % (path, w, h, *size))
    check(depth == 8 and ctype == 6, "%s: not 8-bit RGBA (depth %d, colour type %d)" % (path, depth, ctype))
    img = Image.open(path)
    img.load()
    check(img.mode == "RGBA", "%s: mode %s" % (path, img.mode))
    alphas = set(img.getchannel("A").getdata())
    check(0 in alphas and 255 in alphas and len(alphas) > 2,
          "%s: alpha is not per-pixel (values %s)" % (path, sorted(alphas)[:5]))
    return img


def dominant_opaque(cell):
    counts = Counter(p[:3] for p in cell.getdata() if p[3] == 255)
    return counts.most_common(1)[0][0]


def verify_strip(path, state, scale=1):
    cw, ch = BUTTON_CELL[0] * scale, BUTTON_CELL[1] * scale
    img = verify_png(path, (cw * 2, ch))
    for i, want in enumerate(BUTTON_FILLS[state]):
        cell = img.crop((i * cw, 0, (i + 1) * cw, ch))
        for corner in ((0, 0), (cw - 1, 0), (0, ch - 1), (cw - 1, ch - 1)):
            check(cell.getpixel(corner)[3] == 0, "%s cell %d: corner %s not transparent" % (path, i, corner))
        check(cell.getpixel((cw // 2, ch // 2))[3] == 255, "%s cell %d: centre not opaque" % (path, i))
        got = dominant_opaque(cell)
        check(got == want, "%s cell %d: dominant colour %s, want %s" % (path, i, got, want))
        # Some white (or light) ink must be there: the glyph and the word.
        light = sum(1 for p in cell.getdata() if p[3] == 255 and min(p[:3]) >= 215)
        check(light > 150 * scale * scale, "%s cell %d: only %d light pixels for glyph and word" % (path, i, light))


def verify_pins(path, scale=1):
    n = PIN_CELL * scale
    img = verify_png(path, (n * 2, n))
    for i in range(2):
        cell = img.crop((i * n, 0, (i + 1) * n, n))
        check(cell.getpixel((0, n - 1))[3] == 0, "%s cell %d: corner not transparent" % (path, i))
        opaque = [p for p in cell.getdata() if p[3] > 200]
        check(len(opaque) > 30 * scale * scale, "%s cell %d: pin too faint" % (path, i))
        reddish = sum(1 for r, g, b, _ in opaque if r > g + 80 and r > b + 80)
        if i == 0:
            check(reddish > 20 * scale * scale, "%s: cell 0 is not a red pin" % path)
        else:
            check(reddish == 0, "%s: cell 1 is not a grey pin" % path)


def verify_ico(path):
    with open(path, "rb") as f:
        data = f.read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    check(reserved == 0 and kind == 1, "%s: not an icon file" % path)
    check(count == len(ICON_SIZES), "%s: %d images, want %d" % (path, count, len(ICON_SIZES)))
    seen = []
    for i in range(count):
        bw, bh, colors, _, planes, bits, nbytes, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        w, h = bw or 256, bh or 256
        check(bits == 32, "%s: image %d has %d bits per pixel" % (path, i, bits))
        blob = data[offset:offset + nbytes]
        check(len(blob) == nbytes, "%s: image %d truncated" % (path, i))
        check(blob[:8] == b"\x89PNG\r\n\x1a\n", "%s: image %d is not PNG-compressed" % (path, i))
        pw, ph, depth, ctype = struct.unpack(">IIBB", blob[16:26])
        check((pw, ph) == (w, h), "%s: image %d directory says %dx%d, PNG is %dx%d" % (path, i, w, h, pw, ph))
        check(depth == 8 and ctype == 6, "%s: image %d is not 8-bit RGBA" % (path, i))
        seen.append(w)
    check(sorted(seen) == list(ICON_SIZES), "%s: sizes %s, want %s" % (path, sorted(seen), ICON_SIZES))


# ----------------------------------------------------------------------------
# Preview sheet (not part of the build): every picture enlarged on its backgrounds
# ----------------------------------------------------------------------------

def write_preview(path, images):
    zoom = 3
    pad = 12
    label_font = ImageFont.truetype(os.path.join(FONT_DIR, "Lato-Regular.ttf"), 14)
    rows = []
    for name, img, backs in images:
        tiles = []
        for bname in backs:
            bg = BACKDROPS[bname]
            for z in (1, zoom):
                tile = Image.new("RGBA", (img.width * z + 2 * pad, img.height * z + 2 * pad), bg + (255,))
                big = img.resize((img.width * z, img.height * z), Image.NEAREST)
                tile.alpha_composite(big, (pad, pad))
                tiles.append(tile)
        rw = sum(t.width for t in tiles) + 4 * len(tiles)
        rh = max(t.height for t in tiles) + 20
        row = Image.new("RGBA", (rw, rh), (255, 255, 255, 255))
        ImageDraw.Draw(row).text((2, 2), name + "  on " + ", ".join(backs), font=label_font, fill=(0, 0, 0))
        x = 0
        for t in tiles:
            row.alpha_composite(t, (x, 20))
            x += t.width + 4
        rows.append(row)
    sheet = Image.new("RGBA", (max(r.width for r in rows), sum(r.height + 6 for r in rows)), (255, 255, 255, 255))
    y = 0
    for r in rows:
        sheet.alpha_composite(r, (0, y))
        y += r.height + 6
    sheet.convert("RGB").save(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--preview", help="also write a preview sheet PNG to this path")
    args = ap.parse_args()
    if not features.check("raqm"):
        sys.exit("Pillow lacks libraqm text layout (Debian's python3-pil has it)")

    os.makedirs(OUT, exist_ok=True)
    logo_light = draw_logo(LIGHT, dark=False)
    logo_dark = draw_logo(DARK, dark=True)
    strips = {s: draw_button_strip(s) for s in BUTTON_FILLS}
    pins = draw_pins()
    icons = [draw_icon(s) for s in ICON_SIZES]

    verify_png(save_png(logo_light, "logo_light.png"), LOGO_SIZE)
    verify_png(save_png(logo_dark, "logo_dark.png"), LOGO_SIZE)
    for state, img in strips.items():
        verify_strip(save_png(img, "buttons_%s.png" % state), state)
    verify_pins(save_png(pins, "pin.png"))
    verify_ico(save_ico(icons, "vantoro.ico"))

    # The HiDPI copies: every picture the window shows, drawn at twice the size.
    double = (LOGO_SIZE[0] * 2, LOGO_SIZE[1] * 2)
    verify_png(save_png(draw_logo(LIGHT, dark=False, scale=2), "logo_light@2x.png"), double)
    verify_png(save_png(draw_logo(DARK, dark=True, scale=2), "logo_dark@2x.png"), double)
    for state in BUTTON_FILLS:
        verify_strip(save_png(draw_button_strip(state, scale=2), "buttons_%s@2x.png" % state), state, scale=2)
    verify_pins(save_png(draw_pins(scale=2), "pin@2x.png"), scale=2)
    print("wrote and verified 15 files in %s" % OUT)

    if args.preview:
        entries = [
            ("logo_light", logo_light, ["light header"]),
            ("logo_dark", logo_dark, ["dark header"]),
        ]
        for state, img in strips.items():
            entries.append(("buttons_" + state, img, ["light server card", "dark server card"]))
        entries.append(("pin", pins, ["light header", "dark header"]))
        for s, im in zip(ICON_SIZES, icons):
            entries.append(("icon %d" % s, im, ["light header", "dark header"]))
        write_preview(args.preview, entries)
        print("preview: %s" % args.preview)


if __name__ == "__main__":
    main()
