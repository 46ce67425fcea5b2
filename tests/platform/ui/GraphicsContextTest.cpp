/*
 * Tests the graphics context by drawing into small image contexts and reading the pixels back. It
 * covers fills under both fill rules, strokes and caps, clips and saved state, the CTM, arcs,
 * ellipses, gradients, clearing, shadows and text alignment. paint gives each drawing a fresh
 * white 40 x 40 canvas with black fill and stroke, and level reads a pixel's red channel, where
 * black is 0 and white is 1. The shadow tests check that shadows stay in place at scale 1 and at
 * scale 2, that blur spreads outwards, and that a kept blurred mask is reused only when everything
 * it is made from is unchanged, counted through shadowMasksFilled.
 */
#include "platform/ui/ImageContext.h"
#include "platform/ui/TextLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

using namespace pf;

namespace {

// Draws on a white 40 x 40 canvas at scale 1 and returns the picture.
std::shared_ptr<Image> paint(const std::function<void(GraphicsContext&)>& draw)
{
    // At scale 1, pixel coordinates equal point coordinates, so the probes can use drawing
    // coordinates directly.
    ImageContext ic({ 40, 40 }, false, 1);
    GraphicsContext& g = ic.context();
    g.setFillColor(Color::white());
    g.fillRect({ 0, 0, 40, 40 });
    g.setFillColor(Color::black());
    g.setStrokeColor(Color::black());
    draw(g);
    return ic.image();
}

// 0 for black, 1 for white.
double level(const std::shared_ptr<Image>& image, int x, int y)
{
    // Only red is read; the drawings probed with level are grey, where red alone gives the level.
    return image->pixelAt(x, y).r;
}

TEST(GraphicsContextTest, FillsStrokesAndClips)
{
    struct Probe {
        int x, y;
        double expected;
    };
    struct Case {
        const char* what;
        std::function<void(GraphicsContext&)> draw;
        std::vector<Probe> probes;
    } cases[] = {
        { "non-zero fill of nested squares fills the hole",
          [](GraphicsContext& g) {
              // The test expects the inner square to wind the same way as the outer one, so under
              // non-zero its area keeps a count of two and stays filled.
              g.addRect({ 5, 5, 30, 30 });
              g.addRect({ 15, 15, 10, 10 });
              g.fillPath();
          },
          { { 20, 20, 0 }, { 7, 7, 0 }, { 2, 2, 1 } } },
        { "even-odd fill leaves it open",
          [](GraphicsContext& g) {
              g.addRect({ 5, 5, 30, 30 });
              g.addRect({ 15, 15, 10, 10 });
              g.fillPath(GraphicsContext::FillRule::EvenOdd);
          },
          { { 20, 20, 1 }, { 7, 7, 0 } } },
        { "stroke width and square caps",
          [](GraphicsContext& g) {
              // Width 6 covers y 17 to 23 around the line at 20, so row 18 is inked and row 24 is
              // not; square caps reach 3 past each end, to x 7 and x 33.
              g.setLineWidth(6);
              g.setLineCap(GraphicsContext::LineCap::Square);
              g.moveToPoint(10, 20);
              g.addLineToPoint(30, 20);
              g.strokePath();
          },
          { { 20, 18, 0 }, { 20, 24, 1 }, { 8, 20, 0 }, { 34, 20, 1 } } },
        { "butt caps end at the end points",
          [](GraphicsContext& g) {
              g.setLineWidth(6);
              // With the default cap, the ink stops at x 10, so x 8 stays white.
              g.moveToPoint(10, 20);
              g.addLineToPoint(30, 20);
              g.strokePath();
          },
          { { 8, 20, 1 }, { 11, 20, 0 } } },
        { "clip limits later painting",
          [](GraphicsContext& g) {
              g.clipToRect({ 0, 0, 20, 40 });
              g.fillRect({ 0, 0, 40, 40 });
          },
          { { 10, 10, 0 }, { 30, 10, 1 } } },
        { "save and restore bring the clip back",
          [](GraphicsContext& g) {
              g.saveGState();
              g.clipToRect({ 0, 0, 20, 40 });
              g.restoreGState();
              g.fillRect({ 0, 0, 40, 40 });
          },
          { { 30, 10, 0 } } },
        { "CTM moves and scales drawing",
          [](GraphicsContext& g) {
              // Translating and then scaling puts the 5 x 5 rect at 20 to 30 on both axes.
              g.translateCTM(20, 20);
              g.scaleCTM(2, 2);
              g.fillRect({ 0, 0, 5, 5 });
          },
          { { 25, 25, 0 }, { 29, 29, 0 }, { 31, 31, 1 }, { 18, 18, 1 } } },
        { "tangent arc rounds a corner",
          [](GraphicsContext& g) {
              g.moveToPoint(0, 0);
              // The arc of radius 20 that meets both the top edge and the right edge cuts off the
              // top-right corner, leaving (38, 2) white.
              g.addArcToPoint(40, 0, 40, 40, 20);
              g.addLineToPoint(40, 40);
              g.addLineToPoint(0, 40);
              g.closePath();
              g.fillPath();
          },
          { { 38, 2, 1 }, { 30, 12, 0 }, { 10, 10, 0 } } },
        { "pie sector clockwise on screen from twelve o'clock",
          [](GraphicsContext& g) {
              g.moveToPoint(20, 20);
              // From -pi/2 to 0 in y-down coordinates, this sweeps the top-right quarter: (28, 8)
              // is inside, while (12, 8) and (28, 30) are outside.
              g.addArc(20, 20, 18, -M_PI / 2, 0, false);
              g.closePath();
              g.fillPath();
          },
          { { 28, 8, 0 }, { 12, 8, 1 }, { 28, 30, 1 } } },
        { "ellipse",
          [](GraphicsContext& g) { g.fillEllipseInRect({ 0, 10, 40, 20 }); },
          { { 20, 20, 0 }, { 2, 12, 1 }, { 20, 5, 1 } } },
        { "linear gradient with padding both ways",
          [](GraphicsContext& g) {
              // The gradient goes from black at x 10 to white at x 30, so x 20 is mid grey, and
              // the padding extends the end colours out to the edges.
              g.drawLinearGradient(Gradient({ Color::black(), Color::white() }), { 10, 0 }, { 30, 0 },
                                   Gradient::DrawsBeforeStartLocation | Gradient::DrawsAfterEndLocation);
          },
          { { 2, 5, 0 }, { 20, 5, 0.5 }, { 38, 5, 1 } } },
        { "linear gradient without padding leaves the outside alone",
          [](GraphicsContext& g) {
              // Black to black makes every painted pixel black, so white at x 2 and x 38 shows
              // that nothing was drawn outside the range.
              g.drawLinearGradient(Gradient({ Color::black(), Color::black() }), { 10, 0 }, { 30, 0 });
          },
          { { 2, 5, 1 }, { 20, 5, 0 }, { 38, 5, 1 } } },
        { "linear gradient padded after the end only",
          [](GraphicsContext& g) {
              g.drawLinearGradient(Gradient({ Color::black(), Color::black() }), { 10, 0 }, { 30, 0 },
                                   Gradient::DrawsAfterEndLocation);
          },
          { { 2, 5, 1 }, { 38, 5, 0 } } },
        { "clear rect",
          [](GraphicsContext& g) { g.clearRect({ 0, 0, 10, 10 }); },
          { { 5, 5, -1 } } },
        { "shadow falls at its offset",
          [](GraphicsContext& g) {
              // With offset 10, 10 and no blur, the grey square covers 5 to 15 and its black
              // shadow covers 15 to 25, drawn beneath it.
              g.setShadow({ 10, 10 }, 0, Color::black());
              g.setFillColor(Color::gray());
              g.fillRect({ 5, 5, 10, 10 });
          },
          { { 10, 10, 0.5 }, { 20, 20, 0 }, { 30, 30, 1 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto image = paint(c.draw);
        for (const Probe& p : c.probes) {
            // A negative expectation marks a cleared pixel, which is checked by zero alpha instead
            // of by level.
            if (p.expected < 0)
                EXPECT_EQ(image->pixelAt(p.x, p.y).a, 0) << p.x << "," << p.y;
            else
                EXPECT_NEAR(level(image, p.x, p.y), p.expected, 0.06) << p.x << "," << p.y;
        }
    }
}

// A drawing with a shadow lands where it does without one, at scale 2 as at 1: a square and a line
// of text, each drawn both ways on a black canvas, light the same pixels.
TEST(GraphicsContextTest, ShadowedDrawingsLandInPlaceAtEveryScale)
{
    // Returns the bounding box of pixels brighter than 0.9; a half-transparent black shadow on
    // black adds none of these, so only drawing that moved would change the box.
    auto litBox = [](double scale, bool shadow, bool text) {
        ImageContext ic({ 100, 100 }, false, scale);
        GraphicsContext& g = ic.context();
        g.setFillColor(Color::black());
        g.fillRect({ 0, 0, 100, 100 });
        if (shadow)
            g.setShadow({ 1, 2 }, 4, Color::rgba(0, 0, 0, 0.5));
        if (text) {
            TextStyle style;
            style.font = Font::boldSystemFontOfSize(18);
            style.alignment = TextAlignment::Center;
            g.drawText("99", { 0, 40, 100, 22 }, style, Color::white());
        } else {
            g.setFillColor(Color::white());
            g.fillRect({ 40, 30, 20, 30 });
        }
        auto image = ic.image();
        // The start values lie outside any image, so the first lit pixel sets all four; maxX stays
        // -1 if nothing is lit.
        int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
        for (int y = 0; y < image->pixelHeight(); ++y)
            for (int x = 0; x < image->pixelWidth(); ++x)
                if (image->pixelAt(x, y).r > 0.9)
                    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        return std::array<int, 4> { minX, minY, maxX, maxY };
    };
    for (double scale : { 1.0, 2.0 })
        for (bool text : { false, true }) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << (text ? ", text" : ", square"));
            auto plain = litBox(scale, false, text);
            // Guards against two empty boxes passing the comparison.
            ASSERT_GE(plain[2], 0);
            EXPECT_EQ(litBox(scale, true, text), plain);
        }
}

TEST(GraphicsContextTest, BlurredShadowSpreadsSoftly)
{
    auto image = paint([](GraphicsContext& g) {
        g.setShadow({ 0, 0 }, 8, Color::black());
        g.setFillColor(Color::white());
        g.fillRect({ 12, 12, 16, 16 });
    });
    EXPECT_GT(level(image, 20, 20), 0.99);      // the shape itself on top
    // Row 9 is 3 pixels above the square's top edge at 12, and row 1 is much further out.
    double edge = level(image, 20, 9), far = level(image, 20, 1);
    EXPECT_LT(edge, 0.8);                        // dark near the edge
    EXPECT_GT(far, edge);                        // fading outwards
}

// Blurred masks are kept for reuse: each shadow, drawn again after others, comes out as it did the
// first time, and one that differs by a pixel (or only by its blur) is never taken for another.
TEST(GraphicsContextTest, ShadowsDrawnAgainComeOutTheSame)
{
    // Paints only the shadow of a rounded rect, through fillPathShadow.
    auto shadow = [](Rect rect, double blur) {
        return paint([=](GraphicsContext& g) {
            g.setShadow({ 2, 3 }, blur, Color::black());
            g.beginPath();
            g.addRoundedRect(rect, 4);
            g.fillPathShadow();
        });
    };
    auto pixels = [](const std::shared_ptr<Image>& image) {
        std::vector<double> out;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                out.push_back(level(image, x, y));
        return out;
    };
    // The cases differ from the first by one pixel of width, by blur alone, or by place and size,
    // so a mask reused for the wrong shadow would show up.
    struct Case {
        Rect rect;
        double blur;
    } cases[] = { { { 10, 10, 16, 16 }, 8 }, { { 10, 10, 17, 16 }, 8 }, { { 10, 10, 16, 16 }, 6 }, { { 0, 0, 12, 30 }, 8 },
                  { { 20, 20, 30, 30 }, 4 } };
    std::vector<std::vector<double>> first;
    for (const auto& c : cases)
        first.push_back(pixels(shadow(c.rect, c.blur)));
    // Every pair must differ, or the repeats below could not tell one shadow's mask from
    // another's.
    for (size_t i = 0; i < first.size(); ++i)
        for (size_t j = i + 1; j < first.size(); ++j)
            EXPECT_NE(first[i], first[j]) << i << " and " << j;
    // Twice more and in reverse order, each shadow must match its first drawing, after other masks
    // have been made in between.
    for (int round = 0; round < 2; ++round)
        for (size_t i = std::size(cases); i-- > 0;)
            EXPECT_EQ(pixels(shadow(cases[i].rect, cases[i].blur)), first[i]) << i;
}

// A shadow filled again unchanged is painted from the mask kept for it, without being filled and
// blurred again, and comes out as one drawn on a thread that has kept none. Anything its mask is
// made from (its place, even by part of a pixel, its size, its blur, the clip) makes a new mask;
// its colour and offset, applied as it is painted, do not.
TEST(GraphicsContextTest, AShadowFilledAgainUnchangedIsPaintedFromItsKeptMask)
{
    struct Shadow {
        Rect rect;
        double blur;
        Color color;
        Size offset;
        std::optional<Rect> clip;
    };
    auto draw = [](const Shadow& s) {
        return paint([&](GraphicsContext& g) {
            if (s.clip)
                g.clipToRect(*s.clip);
            g.setShadow(s.offset, s.blur, s.color);
            g.beginPath();
            g.addRoundedRect(s.rect, 4);
            g.fillPathShadow();
        })->PNGRepresentation();
    };
    const Shadow base { { 7.5, 9, 15, 13 }, 7, Color::black(), { 2, 3 }, std::nullopt }; // no other test's
    // Copies base and applies a single change, so each case differs from base in one thing only.
    auto with = [&](const std::function<void(Shadow&)>& change) {
        Shadow s = base;
        change(s);
        return s;
    };
    struct Case {
        const char* what;
        Shadow shadow;
        bool filled;
    } cases[] = {
        { "first", base, true },
        { "the same again", base, false },
        { "another colour", with([](Shadow& s) { s.color = Color::rgba(0.2, 0.4, 0.8, 0.5); }), false },
        { "another offset", with([](Shadow& s) { s.offset = { -4, 1 }; }), false },
        { "moved by part of a pixel", with([](Shadow& s) { s.rect.origin.x += 0.25; }), true },
        { "larger", with([](Shadow& s) { s.rect.size.width += 1; }), true },
        { "less blur", with([](Shadow& s) { s.blur = 5; }), true },
        { "clipped", with([](Shadow& s) { s.clip = Rect { 0, 0, 20, 40 }; }), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter rises once for each mask filled, so the difference counts this draw only;
        // the thread's draw comes after the reading.
        const std::uint64_t before = GraphicsContext::shadowMasksFilled();
        pf::Data kept = draw(c.shadow);
        EXPECT_EQ(GraphicsContext::shadowMasksFilled() - before, c.filled ? 1u : 0u);
        pf::Data fresh;
        // Following the test's premise, a new thread has kept no masks and so builds its own; its
        // PNG must equal the one from this thread.
        std::thread([&] { fresh = draw(c.shadow); }).join();
        EXPECT_TRUE(kept == fresh);
    }
}

TEST(GraphicsContextTest, TextIsAlignedInItsRectangle)
{
    struct Case {
        TextAlignment alignment;
        int inkFrom, inkTo; // columns that must hold ink
        int blankFrom, blankTo;
    } cases[] = {
        { TextAlignment::Left, 0, 15, 25, 40 },
        { TextAlignment::Center, 12, 28, 0, 8 },
        { TextAlignment::Right, 25, 40, 0, 15 },
    };
    for (const Case& c : cases) {
        auto image = paint([&](GraphicsContext& g) {
            // One wide glyph in a rect 40 wide: left alignment puts ink in columns 0 to 15, centre
            // in 12 to 28 and right in 25 to 40, while the opposite side stays blank.
            g.drawText("中", { 0, 5, 40, 30 }, TextStyle { Font::systemFontOfSize(14), LineBreakMode::Clip, c.alignment, 1 },
                       Color::black());
        });
        auto ink = [&](int from, int to) {
            int dark = 0;
            for (int x = from; x < to; ++x)
                for (int y = 0; y < 40; ++y)
                    dark += level(image, x, y) < 0.5;
            return dark;
        };
        EXPECT_GT(ink(c.inkFrom, c.inkTo), 10) << int(c.alignment);
        EXPECT_EQ(ink(c.blankFrom, c.blankTo), 0) << int(c.alignment);
    }
}

} // namespace
