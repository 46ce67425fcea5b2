/*
 * Draws test pictures with ImageContext and checks how Image resizes, encodes and loads them.
 * Stretchable and resizable images must keep their caps, and a tiled middle must repeat. Cap
 * insets that reach past a tiny image must not read outside its pixels, which sit just before an
 * unreadable page. PNG and JPEG data must round-trip, and bad data must be refused with a
 * "pf.Image" error. imageNamed must prefer the @2x file, return the cached object on a repeat, and
 * resolve bundle paths, names without an extension and the TK_RESOURCES_DIR directory.
 */
#include "platform/ui/ImageContext.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/mman.h>
#include <unistd.h>

using namespace pf;

namespace {

// Each channel, alpha included, may differ by at most tolerance; a tolerance of 0 demands an exact
// match.
bool near(const Color& a, const Color& b, double tolerance = 0.02)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance
        && std::abs(a.a - b.a) <= tolerance;
}

// A w x h image (in points at the scale): red left of x = cap, green in the one-point column
// at x = cap, blue right of it.
std::shared_ptr<Image> capImage(double w, double h, double cap, double scale)
{
    // Sizes are in points, and the pixels are points times scale.
    ImageContext ic({ w, h }, false, scale);
    GraphicsContext& g = ic.context();
    g.setFillColor(Color::red());
    // For capImage(21, 10, 10, s): red covers 0..10, green 10..11 and blue 11..21.
    g.fillRect({ 0, 0, cap, h });
    g.setFillColor(Color::green());
    g.fillRect({ cap, 0, 1, h });
    g.setFillColor(Color::blue());
    g.fillRect({ cap + 1, 0, w - cap - 1, h });
    return ic.image();
}

// The image is drawn stretched over the whole new context of the given size.
std::shared_ptr<Image> draw(const Image& image, Size size, double scale)
{
    ImageContext ic(size, false, scale);
    ic.context().drawImage(image, { { 0, 0 }, size });
    return ic.image();
}

TEST(ImageTest, StretchedImagesKeepTheirCaps)
{
    for (double scale : { 1.0, 2.0 }) {
        SCOPED_TRACE(scale);
        auto source = capImage(21, 10, 10, scale);
        EXPECT_EQ(source->size(), (Size { 21, 10 }));
        // The right cap is width - left - 1 = 21 - 10 - 1 = 10, leaving a one-point middle, which
        // is why the insets are {0, 10, 0, 10}.
        auto stretchable = source->stretchableImageWithLeftCapWidth_topCapHeight(10, 0);
        EXPECT_EQ(stretchable->leftCapWidth(), 10);
        EXPECT_EQ(stretchable->capInsets(), (EdgeInsets { 0, 10, 0, 10 }));
        auto resizable = source->resizableImageWithCapInsets({ 0, 10, 0, 10 }, Image::ResizingMode::Stretch);
        for (const auto& image : { stretchable, resizable }) {
            // At 100 points wide the caps keep their 10 points, so red ends at 10 and blue starts
            // at 90; the probes at 9.5 and 90.5 sit just inside each edge.
            auto out = draw(*image, { 100, 10 }, scale);
            struct Probe {
                double x;
                Color expected;
            } probes[] = { { 1, Color::red() }, { 9.5, Color::red() }, { 11, Color::green() }, { 50, Color::green() },
                           { 88.5, Color::green() }, { 90.5, Color::blue() }, { 99.5, Color::blue() } };
            for (const Probe& p : probes)
                EXPECT_TRUE(near(out->pixelAt(int(p.x * scale), int(5 * scale)), p.expected)) << p.x;
        }
        // Without caps the whole image stretches: red now reaches well past 10 points.
        auto plain = draw(*source, { 100, 10 }, scale);
        // Stretched plainly, red spans 10 * 100 / 21, about 47.6 points, so 40 points in is still
        // red.
        EXPECT_TRUE(near(plain->pixelAt(int(40 * scale), 5), Color::red()));
    }
}

TEST(ImageTest, TiledMiddleRepeatsThePattern)
{
    // Caps of 2 points, a middle of red and blue halves; tiled to 12 points the middle repeats.
    ImageContext ic({ 8, 4 }, false, 1);
    ic.context().setFillColor(Color::black());
    ic.context().fillRect({ 0, 0, 8, 4 });
    ic.context().setFillColor(Color::red());
    ic.context().fillRect({ 2, 0, 2, 4 });
    ic.context().setFillColor(Color::blue());
    ic.context().fillRect({ 4, 0, 2, 4 });
    // Insets of 2 leave a 4-point middle; drawn 12 wide, it fills 2..10 twice (red, blue, red,
    // blue) before the black right cap at 10..12.
    auto tiled = ic.image()->resizableImageWithCapInsets({ 0, 2, 0, 2 });
    auto out = draw(*tiled, { 12, 4 }, 1);
    EXPECT_TRUE(near(out->pixelAt(2, 1), Color::red()));
    EXPECT_TRUE(near(out->pixelAt(4, 1), Color::blue()));
    EXPECT_TRUE(near(out->pixelAt(6, 1), Color::red()));
    EXPECT_TRUE(near(out->pixelAt(8, 1), Color::blue()));
    EXPECT_TRUE(near(out->pixelAt(11, 1), Color::black()));
}

// A red w x h RGB24 image whose pixels end exactly where an unreadable page begins: any read
// past its last pixel faults at once instead of passing unnoticed.
class GuardedImage {
public:
    // Maps two pages, then makes the second one inaccessible, so that the pixels can end right at
    // the boundary.
    GuardedImage(int w, int h)
    {
        page_ = size_t(::sysconf(_SC_PAGESIZE));
        mapping_ = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(mapping_, MAP_FAILED);
        ::mprotect(static_cast<unsigned char*>(mapping_) + page_, page_, PROT_NONE);
        int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
        size_t bytes = size_t(stride) * size_t(h);
        EXPECT_LE(bytes, page_);
        // The pixels start bytes before the guard page; they must fit in one page, which the check
        // above demands.
        auto* pixels = static_cast<unsigned char*>(mapping_) + page_ - bytes;
        // In RGB24 red is bits 16..23 of each word; bytes is a multiple of 4 because the stride
        // is.
        for (size_t i = 0; i < bytes / 4; ++i)
            reinterpret_cast<std::uint32_t*>(pixels)[i] = 0xffff0000u;
        // The surface wraps the mapped memory, so the mapping must outlive the image.
        image = Image::imageWithSurface(cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, w, h, stride), 1);
    }
    ~GuardedImage()
    {
        // The image is released before the memory under it is unmapped.
        image.reset();
        ::munmap(mapping_, 2 * page_);
    }
    std::shared_ptr<Image> image;

private:
    void* mapping_ = nullptr;
    size_t page_ = 0;
};

TEST(ImageTest, CapsLargerThanTheImageDrawOnlyItsPixels)
{
    // One-pixel rows and columns (as a decoded JPEG one pixel high), and a single pixel: the caps
    // asked for reach past the image, which still fills the rectangle without reading outside it.
    const int page = int(::sysconf(_SC_PAGESIZE));
    struct Case {
        int width, height, leftCap, topCap;
        EdgeInsets caps;
    } cases[] = {
        { page / 4, 1, 2, 2, { 0, 2, 0, double(page / 4 - 3) } },
        { 1, page / 4, 2, 2, { 2, 0, double(page / 4 - 3), 0 } },
        { 1, 1, 5, 5, {} },
        { 3, 3, 3, 1, { 1, 2, 1, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        GuardedImage source(c.width, c.height);
        auto stretchable = source.image->stretchableImageWithLeftCapWidth_topCapHeight(c.leftCap, c.topCap);
        EXPECT_EQ(stretchable->capInsets(), c.caps);
        // The source is all red, so every probed point of the 8 x 8 drawing must be red.
        auto out = draw(*stretchable, { 8, 8 }, 1);
        for (int y : { 0, 4, 7 })
            for (int x : { 0, 4, 7 })
                EXPECT_TRUE(near(out->pixelAt(x, y), Color::red())) << x << "," << y;
    }
}

TEST(ImageTest, EncodesAndDecodesPNGAndJPEG)
{
    auto source = capImage(21, 10, 10, 1);
    Error error;
    // PNG is lossless, so the pixel must match exactly.
    auto png = Image::imageWithData(source->PNGRepresentation(), 1, &error);
    ASSERT_TRUE(png) << error.localizedDescription();
    EXPECT_EQ(png->pixelWidth(), 21);
    EXPECT_TRUE(near(png->pixelAt(3, 3), Color::red(), 0));
    // Read back at scale 2, 21 x 10 pixels are 10.5 x 5 points; JPEG is lossy, so a tolerance of
    // 0.1 is allowed.
    auto jpeg = Image::imageWithData(source->JPEGRepresentation(0.9), 2, &error);
    ASSERT_TRUE(jpeg) << error.localizedDescription();
    EXPECT_EQ(jpeg->size(), (Size { 10.5, 5 }));
    EXPECT_TRUE(near(jpeg->pixelAt(3, 3), Color::red(), 0.1));
    EXPECT_TRUE(near(jpeg->pixelAt(18, 3), Color::blue(), 0.1));

    Data pngBytes = source->PNGRepresentation(), jpegBytes = source->JPEGRepresentation(0.5);
    struct Bad {
        const char* what;
        Data bytes;
    } bad[] = {
        { "empty", {} },
        { "text", dataFromString("hello") },
        { "truncated PNG", Data(pngBytes.begin(), pngBytes.begin() + 40) },
        { "truncated JPEG", Data(jpegBytes.begin(), jpegBytes.begin() + 30) },
        { "PNG claiming a huge size", [&] {
             Data d = pngBytes;
             // Byte 16 is the top byte of IHDR's big-endian width.
             d[16] = 0x7f; // width 2^30 and more
             return d;
         }() },
    };
    for (const Bad& b : bad) {
        Error e;
        EXPECT_EQ(Image::imageWithData(b.bytes, 1, &e), nullptr) << b.what;
        EXPECT_EQ(e.domain, "pf.Image") << b.what;
        EXPECT_FALSE(e.localizedDescription().empty());
    }
}

TEST(ImageTest, NamedImagesPreferTheDoubleScaleVariant)
{
    // The directory is named by process id, so separate test processes do not share it.
    auto dir = std::filesystem::temp_directory_path() / ("pf-ui-images-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "AlertPanel.bundle");
    ASSERT_TRUE(capImage(4, 4, 1, 1)->writePNG((dir / "key1.png").string()));
    // Drawn at scale 2, the @2x file is 8 x 8 pixels, which reads back as 4 x 4 points at scale 2.
    ASSERT_TRUE(capImage(4, 4, 1, 2)->writePNG((dir / "key1@2x.png").string()));
    ASSERT_TRUE(capImage(6, 2, 1, 1)->writePNG((dir / "AlertPanel.bundle/button-default.png").string()));
    {
        std::ofstream jpg(dir / "photo.jpg", std::ios::binary);
        Data bytes = capImage(4, 4, 1, 1)->JPEGRepresentation(0.8);
        jpg.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    auto at2 = Image::imageNamed("key1.png", dir.string(), 2);
    ASSERT_TRUE(at2);
    EXPECT_EQ(at2->scale(), 2);
    EXPECT_EQ(at2->size(), (Size { 4, 4 }));
    auto at1 = Image::imageNamed("key1.png", dir.string(), 1);
    ASSERT_TRUE(at1);
    EXPECT_EQ(at1->scale(), 1);
    // The same object comes back, so repeat lookups are served from a cache.
    EXPECT_EQ(Image::imageNamed("key1.png", dir.string(), 2), at2); // loaded once
    auto button = Image::imageNamed("AlertPanel.bundle/button-default", dir.string());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->scale(), 1); // no @2x file: the plain one
    EXPECT_EQ(button->size(), (Size { 6, 2 }));
    // A name without an extension still finds photo.jpg.
    EXPECT_TRUE(Image::imageNamed("photo", dir.string()));
    EXPECT_EQ(Image::imageNamed("missing", dir.string()), nullptr);
    // By name alone: the main bundle's resources.
    ::setenv("TK_RESOURCES_DIR", dir.string().c_str(), 1);
    // With only a name, the lookup uses TK_RESOURCES_DIR and must return the very object already
    // cached as at2.
    EXPECT_EQ(Image::imageNamed("key1.png"), at2);
    ::unsetenv("TK_RESOURCES_DIR");
    Error error;
    EXPECT_EQ(Image::imageWithContentsOfFile((dir / "nothing.png").string(), &error), nullptr);
    // The error text must name the missing file.
    EXPECT_NE(error.localizedDescription().find("nothing.png"), std::string::npos);
    std::filesystem::remove_all(dir);
}

} // namespace
