/*
 * Checks that LMLViewerIcons::pngData gives, for each of six LMLViewerIcon values, PNG data that
 * pf::ImageSource decodes to a 36 x 36 first image with more than 40 mostly opaque pixels, and
 * that no two icons have the same bytes.
 */
#include "offerwall/SharedLibrary/LMLViewerIcons.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageSource.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Each of the six icons is a 36 x 36 PNG picture with something drawn on it, and no two are alike.
TEST(LMLViewerIconsTest, EveryIconDecodesTo36By36PNG)
{
    // Holds each icon's bytes; a failed insert means this icon repeats an earlier one.
    std::set<pf::Data> seen;
    for (auto icon : { LMLViewerIcon::ZoomIn, LMLViewerIcon::ZoomOut, LMLViewerIcon::Switch, LMLViewerIcon::Operation,
                       LMLViewerIcon::Close, LMLViewerIcon::Download }) {
        SCOPED_TRACE(int(icon));
        auto data = LMLViewerIcons::pngData(icon);
        ASSERT_TRUE(data);
        auto source = pf::ImageSource::createWithData(*data);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->type(), pf::ImageSource::kTypePNG);
        auto image = source->imageAtIndex(0);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), 36);
        EXPECT_EQ(image->pixelHeight(), 36);
        int opaque = 0;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 36; ++x)
                opaque += image->pixelAt(x, y).a > 0.5;
        // Counts pixels whose alpha is above one half; more than 40 of the 1296 pixels rules out a
        // blank or nearly transparent picture.
        EXPECT_GT(opaque, 40);
        EXPECT_TRUE(seen.insert(*data).second);
    }
}

} // namespace
