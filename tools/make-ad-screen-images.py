#!/usr/bin/python3
"""Draws the banner-ad kit's screen buttons and writes them as Base64 text.

The kit's full-screen screens carry three PNG images in the program, each at single and double
density: the in-app browser's back and forward arrows (27 x 27 and 54 x 54 pixels, white on the
toolbar's black) and the web-app screen's close button (25 x 25 and 50 x 50 pixels: a white cross
in a white-ringed dark disc, seen on any page). This script draws them with Cairo and writes
bannerads/BRXIntrinsicImageData.cpp, where each is one Base64 string; BRXIntrinsicImages decodes
it with the kit's RFC 4648 decoder. Change a drawing and run again.

Usage: tools/make-ad-screen-images.py [--out FILE] [--png-dir DIR]
"""

import argparse
import math
import os

import cairo

from base64_png_source import write_source


def arrow(ctx, pointing_left):
    # A solid triangle in a 27-unit square, as the toolbar's system glyphs are drawn.
    if pointing_left:
        ctx.move_to(7, 13.5)
        ctx.line_to(20, 5.5)
        ctx.line_to(20, 21.5)
    else:
        ctx.move_to(20, 13.5)
        ctx.line_to(7, 5.5)
        ctx.line_to(7, 21.5)
    ctx.close_path()
    ctx.set_source_rgba(1, 1, 1, 1)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.set_line_width(1.5)
    ctx.fill_preserve()
    ctx.stroke()


def back(ctx):
    arrow(ctx, True)


def forward(ctx):
    arrow(ctx, False)


def close(ctx):
    # In a 25-unit square: a dark disc, a white ring and a white cross.
    ctx.arc(12.5, 12.5, 11, 0, 2 * math.pi)
    ctx.set_source_rgba(0, 0, 0, 0.75)
    ctx.fill_preserve()
    ctx.set_source_rgba(1, 1, 1, 1)
    ctx.set_line_width(2)
    ctx.stroke()
    ctx.move_to(8.5, 8.5)
    ctx.line_to(16.5, 16.5)
    ctx.move_to(16.5, 8.5)
    ctx.line_to(8.5, 16.5)
    ctx.set_line_width(2.5)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.stroke()


def scaled(draw, factor):
    def drawing(ctx):
        ctx.scale(factor, factor)
        draw(ctx)
    return drawing


# Order and names as in BRXIntrinsicImageData.h: (name, drawing, size in units).
IMAGES = [
    ("BrowserBack", back, 27),
    ("BrowserForward", forward, 27),
    ("Close", close, 25),
]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(root, "bannerads/BRXIntrinsicImageData.cpp"))
    parser.add_argument("--png-dir", help="also write each image as NAME.png here, to look at")
    args = parser.parse_args()
    images = []
    for name, draw, size in IMAGES:
        images.append((name, scaled(draw, 1), size, size))
        images.append((name + "2x", scaled(draw, 2), 2 * size, 2 * size))
    write_source(args.out, "tools/make-ad-screen-images.py", "bannerads/BRXIntrinsicImageData.h",
                 "BRXIntrinsicImageData", "BRXIntrinsicImage", "image", images, args.png_dir, decoder=None)


if __name__ == "__main__":
    main()
