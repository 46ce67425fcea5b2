#!/usr/bin/python3
"""Draws the offer-wall kit's spot-ad pictures and writes them as Base64 text.

A spot ad carries five PNG pictures in the program: the rewarded spot's background (300 x 280, the
rewarded content size), its top strip (160 x 20, stretched with caps 79 left and 9 top, so only
the column at x = 79 and the row at y = 9 stretch), the close button (36 x 36, shown in a 48 x 48
button with 6 point insets) and the more-points button in its normal and highlighted states
(61 x 30). This script draws them with Cairo and writes offerwall/ads/LMSpotImages.cpp, decoded at
run time by LMLDataToolkit::base64DataFromNString. Change a drawing and run again.

Usage: tools/make-spot-images.py [--out FILE] [--png-dir DIR]
"""

import argparse
import math
import os

import cairo

from base64_png_source import write_source


def rounded(ctx, x, y, w, h, r):
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    ctx.close_path()


def rewarded_background(ctx):
    # A warm gold card with a lighter inner panel where the picture and the points line sit.
    gradient = cairo.LinearGradient(0, 0, 0, 280)
    gradient.add_color_stop_rgb(0, 1.0, 0.84, 0.36)
    gradient.add_color_stop_rgb(1, 0.93, 0.58, 0.16)
    rounded(ctx, 0, 0, 300, 280, 10)
    ctx.set_source(gradient)
    ctx.fill()
    rounded(ctx, 6, 6, 288, 268, 7)
    ctx.set_source_rgba(1, 1, 1, 0.35)
    ctx.fill()


def top_strip(ctx):
    # A ribbon: a red band with a gold seam; the middle column and row stretch.
    rounded(ctx, 0, 2, 160, 16, 6)
    ctx.set_source_rgb(0.79, 0.0, 0.118)
    ctx.fill()
    ctx.rectangle(0, 8, 160, 3)
    ctx.set_source_rgb(1.0, 0.82, 0.3)
    ctx.fill()


def close_button(ctx):
    ctx.arc(18, 18, 16, 0, 2 * math.pi)
    ctx.set_source_rgba(0.1, 0.1, 0.1, 0.85)
    ctx.fill_preserve()
    ctx.set_source_rgb(1, 1, 1)
    ctx.set_line_width(2.5)
    ctx.stroke()
    ctx.move_to(12, 12)
    ctx.line_to(24, 24)
    ctx.move_to(24, 12)
    ctx.line_to(12, 24)
    ctx.set_line_width(3.0)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.stroke()


def more_button(highlighted):
    def draw(ctx):
        rounded(ctx, 1, 3, 59, 24, 12)
        if highlighted:
            ctx.set_source_rgb(0.62, 0.0, 0.09)
        else:
            ctx.set_source_rgb(0.79, 0.0, 0.118)
        ctx.fill()
        # A plus and a coin: more points.
        ctx.set_source_rgb(1, 1, 1)
        ctx.set_line_width(2.5)
        ctx.move_to(15, 15)
        ctx.line_to(25, 15)
        ctx.move_to(20, 10)
        ctx.line_to(20, 20)
        ctx.stroke()
        ctx.arc(40, 15, 7, 0, 2 * math.pi)
        ctx.set_source_rgb(1.0, 0.82, 0.3)
        ctx.fill()
    return draw


# Order and names as in LMSpotImages.h.
IMAGES = [
    ("RewardedBackground", rewarded_background, 300, 280),
    ("TopStrip", top_strip, 160, 20),
    ("CloseButton", close_button, 36, 36),
    ("MoreButton", more_button(False), 61, 30),
    ("MoreButtonHighlighted", more_button(True), 61, 30),
]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(root, "offerwall/ads/LMSpotImages.cpp"))
    parser.add_argument("--png-dir", help="also write each picture as NAME.png here, to look at")
    args = parser.parse_args()
    write_source(args.out, "tools/make-spot-images.py", "offerwall/ads/LMSpotImages.h",
                 "LMSpotImages", "LMSpotImage", "image", IMAGES, args.png_dir)


if __name__ == "__main__":
    main()
