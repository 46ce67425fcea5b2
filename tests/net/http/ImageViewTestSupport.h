#pragma once

// Pictures for the image view tests and benchmarks: four coloured quadrants, so that scaling and
// cropping can be told apart by a few pixels.

#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"

#include <cmath>
#include <memory>
#include <string>

namespace tk::test {

inline const pf::Color kTopLeft = pf::Color::rgba(1, 0, 0);
inline const pf::Color kTopRight = pf::Color::rgba(0, 0, 1);
inline const pf::Color kBottomLeft = pf::Color::rgba(0, 1, 0);
inline const pf::Color kBottomRight = pf::Color::rgba(1, 1, 0);

// A width x height picture (1 pixel per point) of the four quadrants.
inline std::shared_ptr<pf::Image> quadrantPicture(int width, int height)
{
    pf::ImageContext context(pf::Size { double(width), double(height) }, true, 1);
    const pf::Color colours[] = { kTopLeft, kTopRight, kBottomLeft, kBottomRight };
    for (int i = 0; i < 4; ++i) {
        context.context().setFillColor(colours[i]);
        context.context().fillRect(pf::Rect((i % 2) * width / 2.0, (i / 2) * height / 2.0, width / 2.0, height / 2.0));
    }
    return context.image();
}

inline std::string bytes(const pf::Data& data) { return std::string(data.begin(), data.end()); }
inline std::string pngBytes(int width, int height) { return bytes(quadrantPicture(width, height)->PNGRepresentation()); }
inline std::string jpegBytes(int width, int height) { return bytes(quadrantPicture(width, height)->JPEGRepresentation(1.0)); }

// Colours equal within what JPEG changes in a flat area.
inline bool near(const pf::Color& a, const pf::Color& b, double tolerance = 0.1)
{
    return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance && std::fabs(a.b - b.b) <= tolerance;
}

} // namespace tk::test
