#!/usr/bin/python3
"""Draws the offer-wall in-app browser's images and writes them as Base64 text.

The browser carries four PNG images in the program: the back and forward arrows of its toolbar
(16 x 19 pixels, white on transparent ground, as the black bar shows them) and the floating
button's home and close images (60 x 60 pixels, drawn at twice the 30-point button: a dark round
disc with a white house or cross). This script draws them with Cairo and writes
offerwall/SharedLibrary/LMLWebViewImages.cpp, where each is one Base64 string decoded at run time
by LMLDataToolkit::base64DataFromNString. Change a drawing and run again.

Usage: tools/make-webview-images.py [--out FILE] [--png-dir DIR]
"""

import argparse
import math
import os

import cairo

from base64_png_source import write_source


def arrow(ctx, pointing_left):
    # A filled triangle, 16 wide and 19 high, its point at the side it goes to.
    if pointing_left:
        ctx.move_to(2, 9.5)
        ctx.line_to(14, 2)
        ctx.line_to(14, 17)
    else:
        ctx.move_to(14, 9.5)
        ctx.line_to(2, 2)
        ctx.line_to(2, 17)
    ctx.close_path()
    ctx.set_source_rgba(1, 1, 1, 1)
    ctx.fill()


def back(ctx):
    arrow(ctx, True)


def forward(ctx):
    arrow(ctx, False)


def disc(ctx):
    ctx.arc(30, 30, 28, 0, 2 * math.pi)
    ctx.set_source_rgba(0, 0, 0, 0.7)
    ctx.fill_preserve()
    ctx.set_source_rgba(1, 1, 1, 0.9)
    ctx.set_line_width(3)
    ctx.stroke()


def white_line(ctx, width):
    ctx.set_source_rgba(1, 1, 1, 1)
    ctx.set_line_width(width)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.stroke()


def home(ctx):
    disc(ctx)
    # Roof, then walls with a door.
    ctx.move_to(15, 30)
    ctx.line_to(30, 16)
    ctx.line_to(45, 30)
    white_line(ctx, 4)
    ctx.move_to(20, 28)
    ctx.line_to(20, 44)
    ctx.line_to(40, 44)
    ctx.line_to(40, 28)
    white_line(ctx, 4)
    ctx.rectangle(27, 35, 6, 9)
    ctx.set_source_rgba(1, 1, 1, 1)
    ctx.fill()


def close(ctx):
    disc(ctx)
    ctx.move_to(21, 21)
    ctx.line_to(39, 39)
    ctx.move_to(39, 21)
    ctx.line_to(21, 39)
    white_line(ctx, 5)


# Order and names as in LMLWebViewImages.h, with their sizes.
IMAGES = [
    ("Back", back, 16, 19),
    ("Forward", forward, 16, 19),
    ("Home", home, 60, 60),
    ("Close", close, 60, 60),
]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(root, "offerwall/SharedLibrary/LMLWebViewImages.cpp"))
    parser.add_argument("--png-dir", help="also write each image as NAME.png here, to look at")
    args = parser.parse_args()
    write_source(args.out, "tools/make-webview-images.py", "offerwall/SharedLibrary/LMLWebViewImages.h",
                 "LMLWebViewImages", "LMLWebViewImage", "image", IMAGES, args.png_dir)


if __name__ == "__main__":
    main()
