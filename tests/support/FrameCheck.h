#pragma once

#include "platform/host/HeadlessHost.h"
#include "platform/ui/Image.h"
#include "platform/ui/ScreenUpdates.h"

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace tk::test {

// Frames the host draws over `seconds` of virtual time (HeadlessHost::setDrawsFrames on).
inline std::uint64_t framesOver(pf::HeadlessHost& host, double seconds)
{
    const std::uint64_t before = pf::ScreenUpdates::framesDrawn();
    host.advance(seconds);
    return pf::ScreenUpdates::framesDrawn() - before;
}

// "" when the host's last frame shows, pixel for pixel, what a fresh drawing of the screen shows
// now (nothing on the screen is stale); otherwise where it differs first.
inline std::string staleInLastFrame(const pf::HeadlessHost& host)
{
    const auto& shown = host.lastFrame();
    if (!shown)
        return "no frame drawn";
    auto fresh = host.snapshot();
    if (shown->pixelWidth() != fresh->pixelWidth() || shown->pixelHeight() != fresh->pixelHeight())
        return "the frame's size differs";
    cairo_surface_flush(shown->surface());
    cairo_surface_flush(fresh->surface());
    const unsigned char* a = cairo_image_surface_get_data(shown->surface());
    const unsigned char* b = cairo_image_surface_get_data(fresh->surface());
    const int strideA = cairo_image_surface_get_stride(shown->surface()), strideB = cairo_image_surface_get_stride(fresh->surface());
    for (int y = 0; y < shown->pixelHeight(); ++y) {
        for (int x = 0; x < shown->pixelWidth(); ++x) {
            if (std::memcmp(a + y * strideA + x * 4, b + y * strideB + x * 4, 4) != 0)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
        }
    }
    return "";
}

} // namespace tk::test
