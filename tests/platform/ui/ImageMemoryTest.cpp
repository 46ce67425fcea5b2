#include "platform/ui/ImageMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace pf;

// Small and large surfaces alike come cleared, with cairo's stride, and take drawing; a large
// one's pixels start on a 2 MB boundary (where huge pages can back them).
TEST(ImageMemoryTest, SurfacesOfEverySizeAreClearedDrawableAndLargeOnesAligned)
{
    struct Case {
        cairo_format_t format;
        int width, height;
        bool large;
    } cases[] = {
        { CAIRO_FORMAT_ARGB32, 1, 1, false },
        { CAIRO_FORMAT_RGB24, 320, 480, false },
        { CAIRO_FORMAT_ARGB32, 640, 819, false }, // just under 2 MB
        { CAIRO_FORMAT_ARGB32, 640, 820, true },
        { CAIRO_FORMAT_RGB24, 640, 1136, true },
        { CAIRO_FORMAT_ARGB32, 2048, 1536, true },
        { CAIRO_FORMAT_ARGB32, 641, 960, true }, // a stride wider than the row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        cairo_surface_t* surface = ImageMemory::createSurface(c.format, c.width, c.height);
        ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_format(surface), c.format);
        EXPECT_EQ(cairo_image_surface_get_width(surface), c.width);
        EXPECT_EQ(cairo_image_surface_get_height(surface), c.height);
        const int stride = cairo_image_surface_get_stride(surface);
        EXPECT_EQ(stride, cairo_format_stride_for_width(c.format, c.width));
        EXPECT_EQ(size_t(stride) * size_t(c.height) >= ImageMemory::kLargeSurfaceBytes, c.large);
        unsigned char* data = cairo_image_surface_get_data(surface);
        if (c.large) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % (2 * 1024 * 1024), 0u);
        }
        int nonZero = 0;
        for (size_t i = 0; i < size_t(stride) * size_t(c.height); ++i)
            nonZero += data[i] != 0;
        EXPECT_EQ(nonZero, 0);
        // A blue square at the far corner lands in the last row's last pixels.
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_rectangle(cr, c.width - 1, c.height - 1, 1, 1);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        auto* last = reinterpret_cast<const std::uint32_t*>(data + size_t(stride) * size_t(c.height - 1));
        EXPECT_EQ(last[c.width - 1] & 0xffffff, 0x0000ffu);
        cairo_surface_destroy(surface);
    }
}

// Sizes cairo refuses are refused the same way (an error surface, no memory of ours).
TEST(ImageMemoryTest, ImpossibleSizesGiveCairosErrorSurface)
{
    for (auto [width, height] : { std::pair { -1, 10 }, std::pair { 40000, 40000 } }) {
        cairo_surface_t* surface = ImageMemory::createSurface(CAIRO_FORMAT_ARGB32, width, height);
        EXPECT_NE(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS) << width << " x " << height;
        cairo_surface_destroy(surface);
    }
}
