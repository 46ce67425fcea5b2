"""Writes PNG images drawn with Cairo into a C++ source file as Base64 text.

The kits keep their small built-in images in the program: each drawing script gives this module
its images (a name, a drawing function and a size in pixels) and the class and enum that name them;
the source it writes holds one Base64 string per image and a `base64Text` lookup, and, for the
offer-wall kit (the default `decoder`), a `pngData` that decodes it with
LMLDataToolkit::base64DataFromNString. With `decoder=None` the class decodes the text itself.
"""

import base64
import io
import os

import cairo


def png_bytes(draw, width, height):
    """The PNG bytes of a transparent width x height picture drawn by draw(ctx)."""
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    ctx = cairo.Context(surface)
    draw(ctx)
    out = io.BytesIO()
    surface.write_to_png(out)
    return out.getvalue()


LML_DECODER = ("offerwall/SharedLibrary/Tool/LMLDataToolkit.h", "LMLDataToolkit::base64DataFromNString")


def write_source(out, script, header, class_name, enum_name, argument, images, png_dir=None, decoder=LML_DECODER):
    """Writes the source file `out` for `images`, a list of (name, draw, width, height).

    `script` names the drawing script in the file's first line, `header` is the include path of the
    class's header and `argument` the name of the lookup functions' parameter. `decoder` is the
    (header, function) of the Base64 decoder behind `pngData`, or None for no `pngData`. With
    `png_dir`, each image is also written there as NAME.png, to look at.
    """
    lines = [
        "// Written by %s: change the drawings there and run it again." % script,
        "#include \"%s\"" % header,
        "",
    ]
    if decoder:
        lines += ["#include \"%s\"" % decoder[0], ""]
    lines += [
        "namespace {",
        "",
    ]
    for name, draw, width, height in images:
        data = png_bytes(draw, width, height)
        if png_dir:
            os.makedirs(png_dir, exist_ok=True)
            with open(os.path.join(png_dir, name + ".png"), "wb") as f:
                f.write(data)
        text = base64.b64encode(data).decode("ascii")
        lines.append("const char k%s[] =" % name)
        for i in range(0, len(text), 96):
            lines.append("    \"%s\"" % text[i:i + 96])
        lines[-1] += ";"
        lines.append("")
    lines += [
        "} // namespace",
        "",
        "std::string_view %s::base64Text(%s %s)" % (class_name, enum_name, argument),
        "{",
        "    switch (%s) {" % argument,
    ]
    for name, _, _, _ in images:
        lines.append("    case %s::%s: return k%s;" % (enum_name, name, name))
    lines += [
        "    }",
        "    return {};",
        "}",
        "",
    ]
    if decoder:
        lines += [
            "std::optional<pf::Data> %s::pngData(%s %s)" % (class_name, enum_name, argument),
            "{",
            "    return %s(base64Text(%s));" % (decoder[1], argument),
            "}",
            "",
        ]
    with open(out, "w") as f:
        f.write("\n".join(lines))
