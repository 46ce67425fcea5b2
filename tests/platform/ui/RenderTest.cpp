#include "platform/foundation/Clock.h"
#include "platform/ui/Animator.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace pf;

namespace {

bool near(const Color& a, const Color& b, double tolerance = 0.03)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance
        && std::abs(a.a - b.a) <= tolerance;
}

// The dimming background: clear in the middle, darker towards the edges.
class DimmingView : public View {
public:
    using View::View;
    void drawRect(GraphicsContext& g, const Rect&) override
    {
        ++draws;
        Rect b = bounds();
        Gradient gradient({ Color::black().withAlpha(0), Color::black().withAlpha(0.75) }, { 0, 1 });
        g.drawRadialGradient(gradient, b.center(), 0, b.center(), std::min(b.width(), b.height()),
                             Gradient::DrawsAfterEndLocation);
    }
    int draws = 0;
};

class TextView : public View {
public:
    using View::View;
    void drawRect(GraphicsContext& g, const Rect&) override
    {
        g.drawText(text, bounds(), TextStyle { Font::systemFontOfSize(60), LineBreakMode::Clip, TextAlignment::Center, 1 },
                   Color::black());
    }
    std::string text = "讷丑";
};

TEST(RenderTest, TreeWithChineseTextAndRadialGradientIsDrawn)
{
    auto root = std::make_shared<View>(Rect { 0, 0, 200, 200 });
    root->setBackgroundColor(Color::white());
    auto dim = std::make_shared<DimmingView>(Rect { 0, 0, 200, 200 });
    auto label = std::make_shared<TextView>(Rect { 20, 60, 160, 80 });
    root->addSubview(dim);
    root->addSubview(label);

    auto dir = std::filesystem::temp_directory_path() / ("pf-ui-render-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string path = (dir / "tree.png").string();
    ASSERT_TRUE(Renderer::renderView(*root, 2)->writePNG(path));
    auto image = Image::imageWithContentsOfFile(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 400);

    // The gradient: black at alpha 0.75 × distance / 200 over white. 55 points from the centre
    // it is light; at the corner (141 points) dark.
    Color corner = image->pixelAt(2, 2), nearCentre = image->pixelAt(200, 90);
    EXPECT_NEAR(corner.r, 1 - 0.75 * 141.4 / 200, 0.03);
    EXPECT_NEAR(nearCentre.r, 1 - 0.75 * 55.0 / 200, 0.03);

    // The characters: dark ink in each half of the label, in glyph shapes (not a solid box).
    auto inkIn = [&](int x0, int x1) {
        int dark = 0, total = 0;
        for (int y = 120; y < 280; y += 2)
            for (int x = x0; x < x1; x += 2, ++total)
                dark += image->pixelAt(x, y).r < 0.3;
        return double(dark) / total;
    };
    double left = inkIn(80, 200), right = inkIn(200, 320);
    EXPECT_GT(left, 0.05);
    EXPECT_GT(right, 0.05);
    EXPECT_LT(left, 0.7);
    EXPECT_LT(right, 0.7);
    std::filesystem::remove_all(dir);

    // Drawn content is kept until the view asks for display again.
    int draws = dim->draws;
    Renderer::renderView(*root, 2);
    EXPECT_EQ(dim->draws, draws);
    dim->setNeedsDisplay();
    Renderer::renderView(*root, 2);
    EXPECT_EQ(dim->draws, draws + 1);
}

// A red square where it is told, nothing else.
class SquareView : public View {
public:
    using View::View;
    void drawRect(GraphicsContext& g, const Rect&) override
    {
        g.setFillColor(Color::red());
        g.fillRect(square);
    }
    Rect square;
};

// A view redrawn at the same pixel size is drawn into the bitmap it had, cleared first; a new size
// or scale gets a new one; a bitmap held elsewhere is left as it is.
TEST(RenderTest, RedrawnContentShowsOnlyTheNewDrawingAtAnySizeAndScale)
{
    auto root = std::make_shared<View>(Rect { 0, 0, 40, 40 });
    root->setBackgroundColor(Color::white());
    auto view = std::make_shared<SquareView>(Rect { 0, 0, 40, 40 });
    root->addSubview(view);
    struct Case {
        const char* what;
        Rect frame;
        double scale;
        Rect square;
        bool sameBitmap;
    } cases[] = {
        { "first drawing", { 0, 0, 40, 40 }, 2, { 0, 0, 20, 20 }, false },
        { "redrawn at the same size", { 0, 0, 40, 40 }, 2, { 20, 20, 10, 10 }, true },
        { "moved", { 5, 5, 40, 40 }, 2, { 0, 30, 10, 10 }, true },
        { "narrower", { 0, 0, 35, 40 }, 2, { 30, 0, 10, 10 }, false },
        { "shrunk", { 0, 0, 30, 30 }, 2, { 0, 0, 40, 40 }, false },
        { "grown", { 0, 0, 40, 40 }, 2, { 10, 10, 5, 5 }, false },
        { "scale changed", { 0, 0, 40, 40 }, 1, { 0, 0, 10, 40 }, false },
        { "same again at the new scale", { 0, 0, 40, 40 }, 1, { 0, 35, 40, 5 }, true },
    };
    std::weak_ptr<Image> bitmap;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->setFrame(c.frame);
        view->square = c.square;
        view->setNeedsDisplay();
        auto image = Renderer::renderView(*root, c.scale);
        ASSERT_TRUE(view->layer()->backingStore);
        EXPECT_EQ(view->layer()->backingStore == bitmap.lock(), c.sameBitmap);
        bitmap = view->layer()->backingStore;
        Rect red = c.square.offsetBy(c.frame.x(), c.frame.y()).intersection(c.frame);
        for (int y = 0; y < image->pixelHeight(); ++y)
            for (int x = 0; x < image->pixelWidth(); ++x) {
                bool inside = red.containsPoint({ (x + 0.5) / c.scale, (y + 0.5) / c.scale });
                ASSERT_TRUE(near(image->pixelAt(x, y), inside ? Color::red() : Color::white())) << x << "," << y;
            }
    }

    // A bitmap someone still holds is not drawn over.
    auto held = view->layer()->backingStore;
    view->square = { 0, 0, 40, 40 };
    view->setNeedsDisplay();
    auto image = Renderer::renderView(*root, 1);
    EXPECT_NE(view->layer()->backingStore, held);
    EXPECT_TRUE(near(held->pixelAt(5, 5), Color::clear()));
    EXPECT_TRUE(near(held->pixelAt(5, 37), Color::red()));
    EXPECT_TRUE(near(image->pixelAt(5, 5), Color::red()));
}

TEST(RenderTest, StyleAlphaTransformAndClippingShowOnScreen)
{
    auto root = std::make_shared<View>(Rect { 0, 0, 100, 100 });
    root->setBackgroundColor(Color::white());
    auto box = std::make_shared<View>(Rect { 20, 20, 40, 40 });
    box->setBackgroundColor(Color::red());
    root->addSubview(box);
    auto inner = std::make_shared<View>(Rect { 30, 30, 40, 40 }); // sticks out of the box
    inner->setBackgroundColor(Color::blue());
    box->addSubview(inner);

    struct Case {
        const char* what;
        std::function<void()> setUp;
        Point probe;
        Color expected;
    } cases[] = {
        { "plain", [] { }, { 30, 30 }, Color::red() },
        { "subview drawn over, even outside", [] { }, { 75, 75 }, Color::blue() },
        { "clipping", [&] { box->setClipsToBounds(true); }, { 75, 75 }, Color::white() },
        { "rounded corner", [&] { box->layer()->setCornerRadius(15); }, { 21, 21 }, Color::white() },
        { "border", [&] {
             box->layer()->setBorderWidth(4);
             box->layer()->setBorderColor(Color::green());
         }, { 21, 40 }, Color::green() },
        { "alpha", [&] { box->setAlpha(0.5); }, { 30, 30 }, Color::rgba(1, 0.5, 0.5) },
        { "hidden", [&] { box->setHidden(true); }, { 30, 30 }, Color::white() },
        { "transform", [&] { box->setTransform(AffineTransform::makeScale(1.4, 1.4)); }, { 17, 40 }, Color::red() },
        { "contents image", [&] {
             auto red = Renderer::renderView(*std::make_shared<View>(Rect { 0, 0, 4, 4 }), 1, Color::green());
             box->layer()->setContents(red);
         }, { 30, 30 }, Color::green() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box->setClipsToBounds(false);
        box->layer()->setCornerRadius(0);
        box->layer()->setBorderWidth(0);
        box->layer()->setContents(nullptr);
        box->setAlpha(1);
        box->setHidden(false);
        box->setTransform({});
        c.setUp();
        for (double scale : { 1.0, 2.0 }) {
            auto image = Renderer::renderView(*root, scale);
            Color got = image->pixelAt(int(c.probe.x * scale), int(c.probe.y * scale));
            EXPECT_TRUE(near(got, c.expected)) << "scale " << scale << ": " << got.r << " " << got.g << " " << got.b;
        }
    }
}

TEST(RenderTest, RenderingShowsInFlightValuesAndRunsPendingLayout)
{
    Clock::useVirtualTime();
    auto root = std::make_shared<View>(Rect { 0, 0, 100, 100 });
    root->setBackgroundColor(Color::white());
    auto box = std::make_shared<View>(Rect { 0, 0, 100, 100 });
    box->setBackgroundColor(Color::black());
    root->addSubview(box);
    View::animateWithDuration(1.0, 0, AnimationOptionCurveLinear, [&] { box->setAlpha(0); }, nullptr);
    Clock::advance(0.5);
    EXPECT_NEAR(Renderer::renderView(*root, 1)->pixelAt(50, 50).r, 0.5, 0.02);
    EXPECT_EQ(box->alpha(), 0);
    Clock::advance(0.5);
    EXPECT_NEAR(Renderer::renderView(*root, 1)->pixelAt(50, 50).r, 1.0, 0.02);
    Animator::shared().tick();
    Clock::useRealTime();
}

TEST(RenderTest, ShadowsFallOutsideTheShape)
{
    auto root = std::make_shared<View>(Rect { 0, 0, 100, 100 });
    root->setBackgroundColor(Color::white());
    auto card = std::make_shared<View>(Rect { 30, 30, 40, 40 });
    card->setBackgroundColor(Color::white());
    card->layer()->setShadowOpacity(0.5);
    card->layer()->setShadowRadius(8);
    card->layer()->setShadowOffset({ 0, 0 });
    root->addSubview(card);
    auto image = Renderer::renderView(*root, 2);
    double justOutside = image->pixelAt(2 * 50, 2 * 72).r, farOutside = image->pixelAt(2 * 50, 2 * 95).r;
    EXPECT_LT(justOutside, 0.95);
    EXPECT_GT(farOutside, 0.99);
    EXPECT_GT(image->pixelAt(100, 100).r, 0.99); // the card itself stays white
}

// Stripes of partly transparent colours, a different drawing each time it is drawn.
class StripesView : public View {
public:
    using View::View;
    void drawRect(GraphicsContext& g, const Rect&) override
    {
        ++draws;
        for (int i = 0; i < 10; ++i) {
            g.setFillColor(Color::rgba(0.1 * i, 0.3 + 0.05 * draws, 1 - 0.1 * i, 0.35 + 0.06 * i));
            g.fillRect({ 3.0 * i, 0, 3, bounds().height() });
        }
    }
    int draws = 0;
};

// Content whose rectangle's edges fall between device pixels is kept as it lands on whole pixels
// (the edges partly covered) and laid there again while it stays: every frame is the same, byte
// for byte, as one that composites the content through its rectangle directly. Drawn again, the
// content is placed again; moved by whole pixels, the kept copy moves with it; moved within a
// pixel, it is composited directly that frame (it may be moving) and kept again once it stays.
TEST(RenderTest, ContentBetweenPixelsIsKeptAsItLandsAndDrawsTheSamePixels)
{
    const double scale = 2;
    auto root = std::make_shared<View>(Rect { 0, 0, 60, 60 });
    root->setBackgroundColor(Color::rgba(0.9, 0.8, 0.7, 1));
    auto view = std::make_shared<StripesView>(Rect { 0, 0, 30, 20 });
    root->addSubview(view);
    // The frame with the content composited directly into its rectangle.
    auto direct = [&] {
        view->setHidden(true);
        auto background = Renderer::renderView(*root, scale);
        view->setHidden(false);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, background->pixelWidth(), background->pixelHeight());
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_surface(cr, background->surface(), 0, 0);
        cairo_paint(cr);
        cairo_scale(cr, scale, scale);
        cairo_translate(cr, view->frame().x(), view->frame().y());
        {
            GraphicsContext g(cr, scale);
            const auto& store = *view->layer()->backingStore;
            store.drawInRect(g, { 0, 0, store.pixelWidth() / scale, store.pixelHeight() / scale });
        }
        cairo_destroy(cr);
        return Image::imageWithSurface(surface, scale)->PNGRepresentation();
    };
    enum class Kept { New, Same, None };
    struct Step {
        const char* what;
        Point origin;
        bool drawnAgain;
        Kept kept;
    } steps[] = {
        { "first frame between pixels", { 10.25, 20.375 }, false, Kept::New },
        { "the same again", { 10.25, 20.375 }, false, Kept::Same },
        { "drawn again", { 10.25, 20.375 }, true, Kept::New },
        { "moved by whole pixels", { 10.75, 21.875 }, false, Kept::Same },
        { "moved within a pixel", { 10.125, 21.875 }, false, Kept::None },
        { "staying there", { 10.125, 21.875 }, false, Kept::New },
        { "on whole pixels", { 10, 21 }, false, Kept::None },
        { "between pixels across only", { 10, 21.25 }, false, Kept::None },
        { "staying there too", { 10, 21.25 }, false, Kept::New },
    };
    std::shared_ptr<Image> kept;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        view->setFrame({ step.origin, view->frame().size });
        if (step.drawnAgain)
            view->setNeedsDisplay();
        auto frame = Renderer::renderView(*root, scale)->PNGRepresentation();
        const auto& now = view->layer()->placedContent;
        switch (step.kept) {
        case Kept::New:
            EXPECT_TRUE(now && now != kept);
            break;
        case Kept::Same:
            EXPECT_TRUE(now && now == kept);
            break;
        case Kept::None:
            EXPECT_FALSE(now);
            break;
        }
        kept = now;
        EXPECT_TRUE(frame == direct());
    }
    EXPECT_EQ(view->draws, 2);
}

} // namespace

// An image view places a 4 x 2 point red image in its 20 x 10 bounds by its content mode: which
// points come out red tells where the image went.
TEST(RenderTest, ImageViewPlacesItsImageByTheContentMode)
{
    ImageContext drawing({ 4, 2 }, true, 1);
    drawing.context().setFillColor((Color { 1, 0, 0, 1 }));
    drawing.context().fillRect({ 0, 0, 4, 2 });
    auto red = drawing.image();

    struct Case {
        ContentMode mode;
        Rect expected;  // where the red lands, in points
    };
    const Case cases[] = {
        { ContentMode::ScaleToFill, { 0, 0, 20, 10 } },
        { ContentMode::ScaleAspectFit, { 0, 0, 20, 10 } },  // same aspect: fills
        { ContentMode::Center, { 8, 4, 4, 2 } },
        { ContentMode::TopLeft, { 0, 0, 4, 2 } },
        { ContentMode::Top, { 8, 0, 4, 2 } },
        { ContentMode::BottomRight, { 16, 8, 4, 2 } },
        { ContentMode::Left, { 0, 4, 4, 2 } },
        { ContentMode::Bottom, { 8, 8, 4, 2 } },
    };
    for (const auto& c : cases) {
        auto view = std::make_shared<ImageView>(Rect(0, 0, 20, 10));
        view->setImage(red);
        view->setContentMode(c.mode);
        auto image = Renderer::renderView(*view, 1, Color::white());
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                bool inside = c.expected.containsPoint({ x + 0.5, y + 0.5 });
                ASSERT_EQ(near(image->pixelAt(x, y), (Color { 1, 0, 0, 1 })), inside)
                    << "mode " << int(c.mode) << " at " << x << "," << y;
            }
    }

    // Aspect fit and fill of a square image in a wide view: fit is centred at the view's height,
    // fill spans its width and overflows above and below (clipped by the rendered area).
    ImageContext squareDrawing({ 2, 2 }, true, 1);
    squareDrawing.context().setFillColor((Color { 1, 0, 0, 1 }));
    squareDrawing.context().fillRect({ 0, 0, 2, 2 });
    EXPECT_EQ(rectForContentMode(ContentMode::ScaleAspectFit, { 2, 2 }, { 0, 0, 20, 10 }), Rect(5, 0, 10, 10));
    EXPECT_EQ(rectForContentMode(ContentMode::ScaleAspectFill, { 2, 2 }, { 0, 0, 20, 10 }), Rect(0, -5, 20, 20));
    auto fit = std::make_shared<ImageView>(Rect(0, 0, 20, 10));
    fit->setImage(squareDrawing.image());
    fit->setContentMode(ContentMode::ScaleAspectFit);
    auto fitted = Renderer::renderView(*fit, 1, Color::white());
    EXPECT_TRUE(near(fitted->pixelAt(2, 5), Color::white()));
    EXPECT_TRUE(near(fitted->pixelAt(10, 5), (Color { 1, 0, 0, 1 })));
    EXPECT_TRUE(near(fitted->pixelAt(17, 5), Color::white()));
    // An empty image leaves the view as it is.
    EXPECT_TRUE(rectForContentMode(ContentMode::ScaleAspectFit, { 0, 0 }, { 0, 0, 20, 10 }).isEmpty());
}
