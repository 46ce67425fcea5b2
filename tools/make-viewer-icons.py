#!/usr/bin/python3
"""Draws the offer-wall viewers' side-bar icons and writes them as Base64 text.

The map viewer and the photo browser carry six 36 x 36 pixel PNG icons in the program: zoom in, zoom
out, switch (map type), operation (open the link), close and download (save to the album). They are
white line drawings on transparent ground, shown on the side bar's dark glass. This script draws them
with Cairo and writes offerwall/SharedLibrary/LMLViewerIcons.cpp, where each is one Base64 string
decoded at run time by LMLDataToolkit::base64DataFromNString. Change a drawing and run again.

Usage: tools/make-viewer-icons.py [--out FILE] [--png-dir DIR]
"""

import argparse
import math
import os

import cairo

from base64_png_source import write_source

SIZE = 36
LINE = 3.0


def stroke_white(ctx, width=LINE):
    ctx.set_source_rgba(1, 1, 1, 1)
    ctx.set_line_width(width)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.stroke()


def magnifier(ctx):
    ctx.arc(15, 15, 9, 0, 2 * math.pi)
    stroke_white(ctx)
    ctx.move_to(22, 22)
    ctx.line_to(30, 30)
    stroke_white(ctx, 4.0)


def zoom_in(ctx):
    magnifier(ctx)
    ctx.move_to(10.5, 15)
    ctx.line_to(19.5, 15)
    ctx.move_to(15, 10.5)
    ctx.line_to(15, 19.5)
    stroke_white(ctx, 2.5)


def zoom_out(ctx):
    magnifier(ctx)
    ctx.move_to(10.5, 15)
    ctx.line_to(19.5, 15)
    stroke_white(ctx, 2.5)


def switch(ctx):
    # Two stacked sheets with arrows turning between them: the map's next type.
    ctx.arc(18, 18, 11, math.radians(200), math.radians(340))
    stroke_white(ctx)
    ctx.move_to(29, 10)
    ctx.line_to(28.5, 15.5)
    ctx.line_to(23.5, 14)
    stroke_white(ctx)
    ctx.arc(18, 18, 11, math.radians(20), math.radians(160))
    stroke_white(ctx)
    ctx.move_to(7, 26)
    ctx.line_to(7.5, 20.5)
    ctx.line_to(12.5, 22)
    stroke_white(ctx)


def operation(ctx):
    # A box with an arrow leaving it: open the link elsewhere.
    ctx.move_to(16, 9)
    ctx.line_to(8, 9)
    ctx.line_to(8, 28)
    ctx.line_to(27, 28)
    ctx.line_to(27, 20)
    stroke_white(ctx)
    ctx.move_to(15, 21)
    ctx.line_to(28, 8)
    stroke_white(ctx)
    ctx.move_to(20, 8)
    ctx.line_to(28, 8)
    ctx.line_to(28, 16)
    stroke_white(ctx)


def close(ctx):
    ctx.arc(18, 18, 13, 0, 2 * math.pi)
    stroke_white(ctx, 2.5)
    ctx.move_to(12.5, 12.5)
    ctx.line_to(23.5, 23.5)
    ctx.move_to(23.5, 12.5)
    ctx.line_to(12.5, 23.5)
    stroke_white(ctx)


def download(ctx):
    ctx.move_to(18, 6)
    ctx.line_to(18, 22)
    stroke_white(ctx)
    ctx.move_to(11, 15)
    ctx.line_to(18, 22)
    ctx.line_to(25, 15)
    stroke_white(ctx)
    ctx.move_to(7, 24)
    ctx.line_to(7, 29)
    ctx.line_to(29, 29)
    ctx.line_to(29, 24)
    stroke_white(ctx)


# Order and names as in LMLViewerIcons.h.
ICONS = [
    ("ZoomIn", zoom_in),
    ("ZoomOut", zoom_out),
    ("Switch", switch),
    ("Operation", operation),
    ("Close", close),
    ("Download", download),
]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(root, "offerwall/SharedLibrary/LMLViewerIcons.cpp"))
    parser.add_argument("--png-dir", help="also write each icon as NAME.png here, to look at")
    args = parser.parse_args()
    images = [(name, draw, SIZE, SIZE) for name, draw in ICONS]
    write_source(args.out, "tools/make-viewer-icons.py", "offerwall/SharedLibrary/LMLViewerIcons.h",
                 "LMLViewerIcons", "LMLViewerIcon", "icon", images, args.png_dir)


if __name__ == "__main__":
    main()
