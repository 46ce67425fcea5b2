/*
 * Writes small GIFs with GifWriter and checks what ImageSource::createWithData makes of them. The
 * frames must be composed with each frame's disposal, so later frames show what the earlier ones
 * left. Delays are read both as written and as shown, along with the loop count. Limits and
 * damaged input must give the expected error codes while keeping frames that did decode, and a PNG
 * written by Cairo must read as a single frame with no GIF timing.
 */
#include "platform/ui/ImageContext.h"
#include "platform/ui/ImageSource.h"
#include "tests/support/GifWriter.h"

#include <gtest/gtest.h>

#include <cairo.h>

namespace pf {
namespace {

using tk_test::GifFrame;
using tk_test::GifWriter;

// Palette: 0 red, 1 blue, 2 green, 3 white.
GifWriter fourByFour()
{
    GifWriter w;
    w.width = 4;
    w.height = 4;
    w.palette = { { 255, 0, 0 }, { 0, 0, 255 }, { 0, 255, 0 }, { 255, 255, 255 } };
    return w;
}

// kClear is only checked by its alpha, in the probe loop below.
const Color kRed = Color::red(), kBlue = Color::blue(), kGreen = Color::green(), kWhite = Color::white(), kClear = Color::clear();

Data bytes(const GifWriter& w) { return w.write(); }

TEST(ImageSourceTest, GifFramesComposeWithTheirDisposalAndDelays)
{
    GifWriter w = fourByFour();
    w.loopCount = 0;
    // Frame 0 paints the whole picture red; 10 centiseconds is the 0.1 s expected below.
    w.frames.push_back(GifFrame::filled(0, 0, 4, 4, 0));
    w.frames.back().delayCentiseconds = 10;
    // Blue over the top-left quarter, cleared to nothing afterwards.
    w.frames.push_back(GifFrame::filled(0, 0, 2, 2, 1));
    // DISPOSE_BACKGROUND makes the blue quarter transparent before frame 2 is drawn, as the probe
    // at (0, 0) of frame 2 shows.
    w.frames.back().disposal = DISPOSE_BACKGROUND;
    w.frames.back().delayCentiseconds = 0;
    // Green in the corner, put back to what was there afterwards.
    w.frames.push_back(GifFrame::filled(3, 3, 1, 1, 2));
    // DISPOSE_PREVIOUS puts back what was under the green pixel, so (3, 3) is red again in frame
    // 3.
    w.frames.back().disposal = DISPOSE_PREVIOUS;
    w.frames.back().delayCentiseconds = 1;
    // White at the bottom left with a transparent pixel beside it (index 0 is transparent).
    GifFrame last { 0, 3, 2, 1, { 3, 0 } };
    // Index 0 is red in the palette but transparent here, so the pixel at (1, 3) keeps the red
    // from frame 0.
    last.transparentIndex = 0;
    last.delayCentiseconds = 250;
    last.interlaced = true;
    w.frames.push_back(last);

    Error error;
    auto source = ImageSource::createWithData(bytes(w), &error);
    ASSERT_TRUE(source) << error.localizedDescription();
    EXPECT_EQ(source->type(), ImageSource::kTypeGIF);
    ASSERT_EQ(source->count(), 4u);
    EXPECT_EQ(source->loopCount(), 0);

    struct Probe {
        size_t frame;
        int x, y;
        Color color;
    };
    // Frame 1's blue covers 0..1 on both axes, so (2, 2) stays red; the quarter cleared after
    // frame 1 is still clear at (1, 1) in frame 3.
    const Probe probes[] = {
        { 0, 0, 0, kRed },   { 0, 3, 3, kRed },
        { 1, 0, 0, kBlue },  { 1, 1, 1, kBlue }, { 1, 2, 2, kRed },
        { 2, 0, 0, kClear }, { 2, 3, 3, kGreen }, { 2, 2, 0, kRed }, // the blue quarter was disposed of
        { 3, 3, 3, kRed },   { 3, 0, 3, kWhite }, { 3, 1, 3, kRed }, { 3, 1, 1, kClear },
    };
    for (const Probe& p : probes) {
        auto image = source->imageAtIndex(p.frame);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), 4);
        Color got = image->pixelAt(p.x, p.y);
        // A transparent pixel's colour channels are not compared, only its alpha.
        if (p.color.a == 0)
            EXPECT_EQ(got.a, 0) << "frame " << p.frame << " at " << p.x << "," << p.y;
        else
            EXPECT_EQ(got, p.color) << "frame " << p.frame << " at " << p.x << "," << p.y;
    }
    // Centiseconds 10, 0, 1 and 250 are read as 0.1, 0, 0.01 and 2.5 s; the delays shown turn 0
    // and 0.01 into 0.1 and keep the rest.
    const double written[] = { 0.1, 0, 0.01, 2.5 }, shown[] = { 0.1, 0.1, 0.1, 2.5 };
    for (size_t i = 0; i < 4; ++i) {
        auto gif = source->gifPropertiesAtIndex(i);
        ASSERT_TRUE(gif);
        EXPECT_DOUBLE_EQ(gif->unclampedDelayTime, written[i]);
        EXPECT_DOUBLE_EQ(gif->delayTime, shown[i]);
    }
    // Index 4 equals the count, so both lookups are out of range and come back empty.
    EXPECT_FALSE(source->imageAtIndex(4));
    EXPECT_FALSE(source->gifPropertiesAtIndex(4));
}

// A frame written without a graphic control block carries no timing: no GIF properties, while a
// block with a zero delay reads as written.
TEST(ImageSourceTest, GifFramesWithoutAControlBlockHaveNoTiming)
{
    GifWriter w = fourByFour();
    w.frames.push_back(GifFrame::filled(0, 0, 4, 4, 0));
    w.frames.back().controlBlock = false;
    w.frames.push_back(GifFrame::filled(0, 0, 4, 4, 1));
    w.frames.back().delayCentiseconds = 0;
    w.frames.push_back(GifFrame::filled(0, 0, 4, 4, 2));
    w.frames.back().controlBlock = false;
    auto source = ImageSource::createWithData(bytes(w), nullptr);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 3u);
    EXPECT_FALSE(source->gifPropertiesAtIndex(0));
    ASSERT_TRUE(source->gifPropertiesAtIndex(1));
    EXPECT_EQ(source->gifPropertiesAtIndex(1)->unclampedDelayTime, 0);
    // A zero delay reads as 0 when unclamped and as 0.1 when shown, as in the test above.
    EXPECT_EQ(source->gifPropertiesAtIndex(1)->delayTime, 0.1);
    EXPECT_FALSE(source->gifPropertiesAtIndex(2)); // the block before does not carry over
    EXPECT_EQ(source->imageAtIndex(2)->pixelAt(0, 0), kGreen);
}

TEST(ImageSourceTest, LimitsRefuseHostileGifs)
{
    ImageSource::Limits limits;
    limits.maxWidth = limits.maxHeight = 256;
    limits.maxFrames = 3;
    // The budget is two full 256 x 256 frames, 131072 pixels; heavy's three frames at the picture
    // size come to 196608, and that is reported as TooManyFrames.
    limits.maxTotalPixels = 256 * 256 * 2;

    GifWriter huge = fourByFour();
    // Only the 30000-pixel width breaks the limits; the one frame is 1 x 1.
    huge.width = 30000;
    huge.height = 10;
    huge.frames.push_back(GifFrame::filled(0, 0, 1, 1, 0));
    // A small picture with a frame that claims to be enormous.
    GifWriter bigFrame = fourByFour();
    bigFrame.frames.push_back(GifFrame::filled(0, 0, 1000, 1, 0));
    // More frames than allowed, and frames of the full size that add up past the pixel budget.
    GifWriter many = fourByFour();
    // Five frames against maxFrames = 3.
    for (int i = 0; i < 5; ++i)
        many.frames.push_back(GifFrame::filled(0, 0, 1, 1, 0));
    GifWriter heavy = fourByFour();
    heavy.width = heavy.height = 256;
    heavy.frames.assign(3, GifFrame::filled(0, 0, 1, 1, 0));

    struct Case {
        const char* name;
        // Refers to the writers above; they outlive the loop.
        const GifWriter& gif;
        long code;
    };
    const Case cases[] = {
        { "huge picture", huge, ImageSource::TooLarge },
        { "huge frame", bigFrame, ImageSource::TooLarge },
        { "many frames", many, ImageSource::TooManyFrames },
        { "pixel budget", heavy, ImageSource::TooManyFrames },
    };
    for (const Case& c : cases) {
        Error error;
        EXPECT_FALSE(ImageSource::createWithData(bytes(c.gif), limits, &error)) << c.name;
        EXPECT_EQ(error.domain, ImageSource::kErrorDomain) << c.name;
        EXPECT_EQ(error.code, c.code) << c.name;
    }
    // Within the limits the same kind of file decodes.
    many.frames.resize(3);
    EXPECT_TRUE(ImageSource::createWithData(bytes(many), limits, nullptr));
}

TEST(ImageSourceTest, DamagedDataKeepsWhatDecodesOrGivesAnError)
{
    GifWriter w = fourByFour();
    w.frames.push_back(GifFrame::filled(0, 0, 4, 4, 1));
    w.frames.push_back(GifFrame::filled(0, 0, 4, 4, 2));
    Data whole = bytes(w);
    // Cut inside the second frame: the first stays.
    Data cut(whole.begin(), whole.end() - 8);
    auto source = ImageSource::createWithData(cut, nullptr);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->count(), 1u);
    EXPECT_EQ(source->imageAtIndex(0)->pixelAt(1, 1), kBlue);

    struct Case {
        const char* name;
        Data data;
        long code;
    };
    const Case cases[] = {
        { "empty", {}, ImageSource::NotAnImage },
        { "text", { 'h', 'e', 'l', 'l', 'o' }, ImageSource::NotAnImage },
        { "header only", Data(whole.begin(), whole.begin() + 13), ImageSource::Malformed },
        { "png signature only", { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' }, ImageSource::Malformed },
    };
    for (const Case& c : cases) {
        Error error;
        EXPECT_FALSE(ImageSource::createWithData(c.data, &error)) << c.name;
        EXPECT_EQ(error.code, c.code) << c.name;
    }
}

TEST(ImageSourceTest, OtherImagesAreOneFrameWithoutGifTiming)
{
    ImageContext context({ 3, 2 }, false, 1);
    context.context().setFillColor(kGreen);
    context.context().fillRect({ 0, 0, 3, 2 });
    Data png;
    // Cairo's stream writer calls this for each chunk, and the chunks are appended into png.
    cairo_surface_write_to_png_stream(
        context.image()->surface(),
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* out = static_cast<Data*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    auto source = ImageSource::createWithData(png, nullptr);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->type(), ImageSource::kTypePNG);
    ASSERT_EQ(source->count(), 1u);
    EXPECT_EQ(source->imageAtIndex(0)->pixelAt(2, 1), kGreen);
    EXPECT_FALSE(source->gifPropertiesAtIndex(0));
    // A PNG has no loop count at all, unlike the GIF above, whose loop count reads as 0.
    EXPECT_FALSE(source->loopCount());
}

} // namespace
} // namespace pf
