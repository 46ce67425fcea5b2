#include "platform/ui/Font.h"
#include "platform/ui/ImageContext.h"

#include <gtest/gtest.h>

namespace pf {
namespace {

// A 10 x 10 mask: opaque on the left half, clear on the right.
std::shared_ptr<Image> halfMask()
{
    ImageContext mask({ 10, 10 }, false, 1);
    mask.context().setFillColor(Color::white());
    mask.context().fillRect({ 0, 0, 5, 10 });
    return mask.image();
}

TEST(ClipToMaskTest, DrawingShowsOnlyWhereTheMaskIsOpaqueUntilRestored)
{
    ImageContext canvas({ 40, 20 }, false, 1);
    GraphicsContext& g = canvas.context();
    g.saveGState();
    g.clipToMask({ 0, 0, 20, 20 }, halfMask()); // stretched: opaque on x < 10
    g.setFillColor(Color::red());
    g.fillRect({ 0, 0, 40, 20 });
    g.restoreGState();
    // After the restore the mask no longer applies.
    g.setFillColor(Color::blue());
    g.fillRect({ 30, 0, 10, 20 });
    auto image = canvas.image();
    EXPECT_EQ(image->pixelAt(3, 10), Color::red());
    EXPECT_EQ(image->pixelAt(15, 10).a, 0);   // masked away
    EXPECT_EQ(image->pixelAt(25, 10).a, 0);   // outside the mask's rectangle
    EXPECT_EQ(image->pixelAt(35, 10), Color::blue());
}

TEST(CapHeightTest, CapitalsStandBelowTheAscenderAndScaleWithTheSize)
{
    const Font small = Font::systemFontOfSize(12), large = Font::systemFontOfSize(24);
    EXPECT_GT(small.capHeight(), 12 * 0.5);
    EXPECT_LT(small.capHeight(), small.ascender());
    EXPECT_NEAR(large.capHeight(), 2 * small.capHeight(), 0.5);
}

} // namespace
} // namespace pf
