#!/usr/bin/python3
"""Draws the game's images into resources/ with Cairo.

Every image is drawn once as a function of its size in points and written twice: "name.png" at
1 pixel per point and "name@2x.png" at 2. The palette is ink on rice paper with a vermilion seal
colour, jade for actions and gold for coins. Run from anywhere; change a drawing and run again.

Usage: tools/make-art.py [--out DIR]
"""

import argparse
import math
import os
import struct
import zlib

import cairo

# Palette (red, green, blue in 0-255).
PAPER = (244, 238, 225)
PAPER_DEEP = (230, 220, 198)
INK = (46, 42, 38)
INK_SOFT = (98, 90, 80)
MIST = (201, 194, 180)
SEAL = (184, 69, 47)
SEAL_DEEP = (140, 48, 32)
JADE = (79, 138, 107)
JADE_DEEP = (56, 104, 79)
GOLD = (222, 172, 74)
GOLD_DEEP = (169, 124, 38)
WHITE = (255, 255, 255)
SLATE = (122, 128, 136)
SLATE_DEEP = (90, 95, 102)

SERIF = "Noto Serif CJK SC"


def rgb(ctx, colour, alpha=1.0):
    ctx.set_source_rgba(colour[0] / 255, colour[1] / 255, colour[2] / 255, alpha)


def mix(a, b, t):
    """The colour t of the way from a to b."""
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def rounded(ctx, x, y, w, h, r):
    r = min(r, w / 2, h / 2)
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    ctx.close_path()


def vertical(ctx, y0, y1, top, bottom, alpha=1.0):
    g = cairo.LinearGradient(0, y0, 0, y1)
    g.add_color_stop_rgba(0, *(c / 255 for c in top), alpha)
    g.add_color_stop_rgba(1, *(c / 255 for c in bottom), alpha)
    ctx.set_source(g)


def raised(ctx, w, h, face, edge, radius, pressed=False):
    """A button face on a darker lip, with a soft gradient and a thin highlight on top.
    Pressed, the face sits down on its lip and is a little darker."""
    lip = max(2, round(h * 0.06))
    top, bottom = (lip, h - 0.5) if pressed else (0.5, h - lip - 0.5)
    if not pressed:
        rounded(ctx, 0.5, lip, w - 1, h - lip - 0.5, radius)
        rgb(ctx, edge)
        ctx.fill()
    body = mix(face, INK, 0.12) if pressed else face
    rounded(ctx, 0.5, top, w - 1, bottom - top, radius)
    vertical(ctx, top, bottom, mix(body, WHITE, 0.18), body)
    ctx.fill_preserve()
    rgb(ctx, edge, 0.9)
    ctx.set_line_width(1)
    ctx.stroke()
    if not pressed:
        rounded(ctx, 1.5, 1.5, w - 3, bottom - 2.5, max(radius - 1, 0))
        rgb(ctx, WHITE, 0.22)
        ctx.stroke()


def paper_tile(ctx, w, h, radius, border):
    rounded(ctx, 1, 1, w - 2, h - 2, radius)
    vertical(ctx, 0, h, mix(PAPER, WHITE, 0.5), PAPER)
    ctx.fill_preserve()
    rgb(ctx, border)
    ctx.set_line_width(1.5)
    ctx.stroke()


def rice_grid(ctx, w, h, inset):
    """The practice grid of calligraphy: a frame, a cross and both diagonals, in faint vermilion."""
    x0, y0, x1, y1 = inset, inset, w - inset, h - inset
    rgb(ctx, SEAL, 0.55)
    ctx.set_line_width(1)
    ctx.rectangle(x0, y0, x1 - x0, y1 - y0)
    ctx.stroke()
    rgb(ctx, SEAL, 0.28)
    ctx.set_dash([4, 3])
    for ax, ay, bx, by in ((x0, (y0 + y1) / 2, x1, (y0 + y1) / 2), ((x0 + x1) / 2, y0, (x0 + x1) / 2, y1),
                           (x0, y0, x1, y1), (x1, y0, x0, y1)):
        ctx.move_to(ax, ay)
        ctx.line_to(bx, by)
    ctx.stroke()
    ctx.set_dash([])


def star(ctx, cx, cy, outer, inner, points=5):
    for i in range(points * 2):
        r = outer if i % 2 == 0 else inner
        a = -math.pi / 2 + i * math.pi / points
        (ctx.move_to if i == 0 else ctx.line_to)(cx + r * math.cos(a), cy + r * math.sin(a))
    ctx.close_path()


def text(ctx, s, size, cx, cy, colour, bold=True, family=SERIF):
    ctx.select_font_face(family, cairo.FONT_SLANT_NORMAL,
                         cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(size)
    ext = ctx.text_extents(s)
    ctx.move_to(cx - ext.x_advance / 2, cy - (ext.y_bearing + ext.height / 2))
    rgb(ctx, colour)
    ctx.show_text(s)


def seal(ctx, x, y, size, s):
    """A square vermilion seal with a character cut out in paper colour."""
    rounded(ctx, x, y, size, size, size * 0.12)
    rgb(ctx, SEAL)
    ctx.fill()
    text(ctx, s, size * 0.7, x + size / 2, y + size / 2, PAPER)


def ink_hills(ctx, w, h, base, alpha):
    """Two soft ranges of ink-wash hills along the bottom of a background."""
    for layer, (height, shade, phase) in enumerate(((0.20, 0.10, 0.3), (0.12, 0.18, 1.7))):
        ctx.move_to(0, h)
        steps = 32
        for i in range(steps + 1):
            x = w * i / steps
            y = base - h * height * (0.55 + 0.25 * math.sin(i / steps * 5.1 + phase)
                                     + 0.20 * math.sin(i / steps * 11.3 + phase * 2))
            ctx.line_to(x, y + layer * h * 0.06)
        ctx.line_to(w, h)
        ctx.close_path()
        vertical(ctx, base - h * height, h, mix(PAPER, INK, shade), PAPER, alpha)
        ctx.fill()


# ---- the images ------------------------------------------------------------------------------

def font_bg(ctx, w, h):  # the character's practice tile behind the 145-point character
    paper_tile(ctx, w, h, 10, MIST)
    rice_grid(ctx, w, h, 10)


def done_font_bg(ctx, w, h):  # the solved character's tile on the done card
    paper_tile(ctx, w, h, 8, MIST)
    rice_grid(ctx, w, h, 7)


def key_letter(ctx, w, h):
    raised(ctx, w, h, mix(PAPER, WHITE, 0.4), MIST, 6)


def key_clear(ctx, w, h):
    raised(ctx, w, h, SEAL, SEAL_DEEP, 6)
    # An erase mark: a tag pointing left with a cross in it.
    cx, cy, s = w / 2, h / 2 - 1, w * 0.26
    ctx.move_to(cx - s * 1.25, cy)
    ctx.line_to(cx - s * 0.45, cy - s * 0.8)
    ctx.line_to(cx + s * 1.1, cy - s * 0.8)
    ctx.line_to(cx + s * 1.1, cy + s * 0.8)
    ctx.line_to(cx - s * 0.45, cy + s * 0.8)
    ctx.close_path()
    rgb(ctx, WHITE)
    ctx.set_line_width(1.6)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.stroke()
    d = s * 0.38
    for sx in (-1, 1):
        ctx.move_to(cx + 0.3 * s - d, cy - d * sx)
        ctx.line_to(cx + 0.3 * s + d, cy + d * sx)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.stroke()


def key_null(ctx, w, h):  # an empty answer slot
    rounded(ctx, 1, 1, w - 2, h - 2, 6)
    rgb(ctx, WHITE, 0.85)
    ctx.fill_preserve()
    rgb(ctx, MIST)
    ctx.set_line_width(1.5)
    ctx.stroke()
    ctx.move_to(w * 0.3, h - 4.5)
    ctx.line_to(w * 0.7, h - 4.5)
    rgb(ctx, INK_SOFT, 0.45)
    ctx.set_line_width(1.5)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.stroke()


def button(face, edge, radius=8, pressed=False):
    return lambda ctx, w, h: raised(ctx, w, h, face, edge, radius, pressed)


def background(ctx, w, h, hills):
    vertical(ctx, 0, h, mix(PAPER, WHITE, 0.35), PAPER_DEEP)
    ctx.paint()
    # A pale sun of vermilion wash, high on the right.
    g = cairo.RadialGradient(w * 0.78, h * 0.16, 0, w * 0.78, h * 0.16, w * 0.22)
    g.add_color_stop_rgba(0, *(c / 255 for c in SEAL), 0.16)
    g.add_color_stop_rgba(1, *(c / 255 for c in SEAL), 0)
    ctx.set_source(g)
    ctx.paint()
    if hills:
        ink_hills(ctx, w, h, h * 0.93, 1.0)


def home_bg(ctx, w, h):
    background(ctx, w, h, True)


def play_bg(ctx, w, h):
    background(ctx, w, h, False)
    ink_hills(ctx, w, h, h * 0.97, 0.5)


def logo(ctx, w, h):
    text(ctx, "墨韵乐园", h * 0.5, w / 2 - h * 0.2, h / 2, INK)
    seal(ctx, w - h * 0.42, h * 0.52, h * 0.36, "字")


def label_bg(ctx, w, h):  # the pill behind the level and coin labels
    rounded(ctx, 0.5, 0.5, w - 1, h - 1, h / 2)
    rgb(ctx, INK, 0.55)
    ctx.fill_preserve()
    rgb(ctx, WHITE, 0.35)
    ctx.set_line_width(1)
    ctx.stroke()


def coin(ctx, w, h):
    cx, cy, r = w / 2, h / 2, min(w, h) / 2 - 1
    ctx.arc(cx, cy, r, 0, 2 * math.pi)
    vertical(ctx, 0, h, mix(GOLD, WHITE, 0.35), GOLD)
    ctx.fill_preserve()
    rgb(ctx, GOLD_DEEP)
    ctx.set_line_width(1.2)
    ctx.stroke()
    # The square hole of an old coin.
    s = r * 0.5
    ctx.rectangle(cx - s / 2, cy - s / 2, s, s)
    rgb(ctx, GOLD_DEEP)
    ctx.set_line_width(max(1.0, r * 0.14))
    ctx.stroke()


def round_icon(draw_symbol, face=JADE, edge=JADE_DEEP):
    def draw(ctx, w, h):
        cx, cy, r = w / 2, h / 2, min(w, h) / 2 - 1
        ctx.arc(cx, cy + 1, r, 0, 2 * math.pi)
        rgb(ctx, edge)
        ctx.fill()
        ctx.arc(cx, cy, r, 0, 2 * math.pi)
        vertical(ctx, 0, h, mix(face, WHITE, 0.18), face)
        ctx.fill()
        rgb(ctx, WHITE)
        ctx.set_line_width(max(1.5, r * 0.13))
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        ctx.set_line_join(cairo.LINE_JOIN_ROUND)
        draw_symbol(ctx, cx, cy, r)
    return draw


def symbol_back(ctx, cx, cy, r):
    s = r * 0.42
    ctx.move_to(cx + s * 0.3, cy - s)
    ctx.line_to(cx - s * 0.7, cy)
    ctx.line_to(cx + s * 0.3, cy + s)
    ctx.stroke()


def symbol_tips(ctx, cx, cy, r):  # a light bulb
    s = r * 0.36
    ctx.arc(cx, cy - s * 0.35, s, math.pi * 0.8, math.pi * 2.2)
    ctx.line_to(cx + s * 0.45, cy + s * 0.95)
    ctx.line_to(cx - s * 0.45, cy + s * 0.95)
    ctx.close_path()
    ctx.stroke()
    ctx.move_to(cx - s * 0.4, cy + s * 1.45)
    ctx.line_to(cx + s * 0.4, cy + s * 1.45)
    ctx.stroke()


def symbol_help(ctx, cx, cy, r):  # a speech bubble with a question mark
    s = r * 0.48
    rounded(ctx, cx - s, cy - s * 0.8, s * 2, s * 1.4, s * 0.45)
    ctx.stroke()
    ctx.move_to(cx - s * 0.35, cy + s * 0.6)
    ctx.line_to(cx - s * 0.55, cy + s * 1.05)
    ctx.line_to(cx + s * 0.05, cy + s * 0.6)
    ctx.stroke()
    text(ctx, "?", s * 1.1, cx, cy - s * 0.1, WHITE, family="Noto Sans CJK SC")


def symbol_add(ctx, cx, cy, r):
    s = r * 0.5
    ctx.move_to(cx - s, cy)
    ctx.line_to(cx + s, cy)
    ctx.move_to(cx, cy - s)
    ctx.line_to(cx, cy + s)
    ctx.stroke()


def symbol_voice(ctx, cx, cy, r):  # a speaker with two sound waves
    s = r * 0.32
    ctx.move_to(cx - s * 1.5, cy - s * 0.5)
    ctx.line_to(cx - s * 0.8, cy - s * 0.5)
    ctx.line_to(cx, cy - s * 1.2)
    ctx.line_to(cx, cy + s * 1.2)
    ctx.line_to(cx - s * 0.8, cy + s * 0.5)
    ctx.line_to(cx - s * 1.5, cy + s * 0.5)
    ctx.close_path()
    ctx.fill()
    for k in (0.8, 1.5):
        ctx.new_sub_path()
        ctx.arc(cx + s * 0.2, cy, s * k, -math.pi / 4, math.pi / 4)
        ctx.stroke()


def badge(ctx, w, h):  # a gold star of the done card
    cx, cy, r = w / 2, h / 2 + 1, min(w, h) / 2 - 2
    star(ctx, cx, cy + 1, r, r * 0.48)
    rgb(ctx, GOLD_DEEP)
    ctx.fill()
    star(ctx, cx, cy, r, r * 0.48)
    vertical(ctx, cy - r, cy + r, mix(GOLD, WHITE, 0.45), GOLD)
    ctx.fill_preserve()
    rgb(ctx, GOLD_DEEP)
    ctx.set_line_width(1)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.stroke()


def done_card(ctx, w, h):
    rounded(ctx, 1, 1, w - 2, h - 2, 14)
    vertical(ctx, 0, h, mix(PAPER, WHITE, 0.4), PAPER)
    ctx.fill_preserve()
    rgb(ctx, GOLD_DEEP, 0.8)
    ctx.set_line_width(2)
    ctx.stroke()
    rounded(ctx, 6, 6, w - 12, h - 12, 10)
    rgb(ctx, GOLD, 0.5)
    ctx.set_line_width(1)
    ctx.stroke()
    seal(ctx, w - 40, h - 40, 24, "过")


def app_icon(ctx, w, h):
    rounded(ctx, 0, 0, w, h, w * 0.18)
    vertical(ctx, 0, h, mix(PAPER, WHITE, 0.4), PAPER_DEEP)
    ctx.fill()
    rice_grid(ctx, w, h, w * 0.1)
    text(ctx, "韵", w * 0.62, w / 2, h / 2, INK)


def launch(ctx, w, h):  # the launch picture, also the placeholder of pictures still loading
    background(ctx, w, h, True)
    logo_w, logo_h = w * 0.75, w * 0.3
    ctx.save()
    ctx.translate((w - logo_w) / 2, h * 0.36)
    logo(ctx, logo_w, logo_h)
    ctx.restore()


def alert_button(face, edge, pressed):
    return lambda ctx, w, h: raised(ctx, w, h, face, edge, 6, pressed)


# name -> (width, height in points, drawing)
IMAGES = {
    # game screen
    "font-bg": (180, 180, font_bg),
    "key1": (33, 33, key_letter),
    "key3": (33, 33, key_clear),
    "key_null": (40, 40, key_null),
    "play-bg": (320, 568, play_bg),
    "label-bg": (90, 28, label_bg),
    "icon-coin": (24, 24, coin),
    "icon-back": (36, 36, round_icon(symbol_back)),
    "icon-tips": (36, 36, round_icon(symbol_tips, GOLD, GOLD_DEEP)),
    "icon-help": (36, 36, round_icon(symbol_help)),
    "icon-add": (24, 24, round_icon(symbol_add, GOLD, GOLD_DEEP)),
    # level-done card
    "done-card": (280, 330, done_card),
    "done-font-bg": (109, 109, done_font_bg),
    "badge": (40, 40, badge),
    "btn-voice": (40, 40, round_icon(symbol_voice)),
    # buttons with a title: primary (vermilion), action (jade), quiet (slate)
    "mbtn1": (200, 50, button(SEAL, SEAL_DEEP, 10)),
    "mbtn2": (80, 35, button(JADE, JADE_DEEP)),
    "mbtn3": (86, 40, button(JADE, JADE_DEEP)),
    "mbtn4": (180, 40, button(JADE, JADE_DEEP)),
    # home screen
    "home-bg": (320, 568, home_bg),
    "logo": (240, 96, logo),
    # the application icon the share kit registers
    "Icon": (57, 57, app_icon),
    # the launch picture
    "Default": (320, 480, launch),
}

# Dialog buttons: stretched with caps of half their size, so 21 x 45 leaves a 1-point middle.
for kind, face, edge in (("default", WHITE, MIST), ("destructive", SEAL, SEAL_DEEP),
                         ("green", JADE, JADE_DEEP), ("cancel", mix(PAPER, MIST, 0.5), MIST)):
    IMAGES[f"AlertPanel.bundle/button-{kind}"] = (21, 45, alert_button(face, edge, False))
    IMAGES[f"AlertPanel.bundle/button-{kind}-d"] = (21, 45, alert_button(face, edge, True))


def render(out, name, w, h, draw):
    for scale, suffix in ((1, ""), (2, "@2x")):
        surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w * scale, h * scale)
        ctx = cairo.Context(surface)
        fo = cairo.FontOptions()
        fo.set_hint_style(cairo.HINT_STYLE_NONE)
        fo.set_hint_metrics(cairo.HINT_METRICS_OFF)
        ctx.set_font_options(fo)
        ctx.scale(scale, scale)
        draw(ctx, w, h)
        path = os.path.join(out, f"{name}{suffix}.png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_png(surface, path)


def write_png(surface, path):
    """Writes the image as Cairo's writer would (8-bit RGB when fully opaque, else RGBA without
    premultiplied alpha: the same pixels come back), but with every row unfiltered, which the game
    decodes in one cheap pass at start; deflated, the files are about as small."""
    surface.flush()
    w, h, stride = surface.get_width(), surface.get_height(), surface.get_stride()
    data = bytes(surface.get_data())
    rows = [data[y * stride:y * stride + 4 * w] for y in range(h)]  # B, G, R, A in memory
    opaque = all(row[3::4].count(255) == w for row in rows)
    raw = bytearray()
    for row in rows:
        if opaque:
            pixels = bytearray(3 * w)
            pixels[0::3], pixels[1::3], pixels[2::3] = row[2::4], row[1::4], row[0::4]
        else:
            pixels = bytearray(4 * w)
            pixels[0::4], pixels[1::4], pixels[2::4], pixels[3::4] = row[2::4], row[1::4], row[0::4], row[3::4]
            for i in range(0, 4 * w, 4):
                alpha = pixels[i + 3]
                if alpha == 0:
                    pixels[i:i + 3] = b"\0\0\0"
                elif alpha != 255:
                    for c in range(i, i + 3):
                        pixels[c] = (pixels[c] * 255 + alpha // 2) // alpha
        raw += b"\0" + pixels

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", w, h, 8, 2 if opaque else 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "resources"))
    args = parser.parse_args()
    for name, (w, h, draw) in IMAGES.items():
        render(args.out, name, w, h, draw)
        print(f"{name}.png {w}x{h}")


if __name__ == "__main__":
    main()
