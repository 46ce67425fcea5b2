/*
 * Tests the two chrome layers behind an internal banner. The background draws a bordered panel
 * with a two-stop gradient, an inner shadow and an optional brand tab; the gloss layer whitens the
 * top. Setter tests check how out-of-range values are clamped or fall back to defaults, and how
 * the corner radii and gradient stops derive from other properties. Drawing tests render a view
 * through DrawnView, then check chosen pixels or count blue pixels in rectangles to find where the
 * panel shows and where the tab cuts it away.
 */
#include "BannerDrawing.h"

#include "offerwall/ads/LMADBannerInternalBackground.h"
#include "offerwall/ads/LMADBannerInternalTranslucency.h"
#include "platform/ui/TextLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tk::test::colourNear;
using tk::test::DrawnView;

// Builds a bar-sized 320×50 background, used by most tests here.
std::shared_ptr<LMADBannerInternalBackground> bar()
{
    return std::make_shared<LMADBannerInternalBackground>(pf::Rect(0, 0, 320, 50));
}

// A pixel counts as blue when it is nearly opaque and clearly bluer than red. This holds for the
// default panel and not for a grey border or tab, where blue and red are about equal.
bool isBlue(const pf::Color& c) { return c.a > 0.9 && c.b - c.r > 0.2; }

// The blue pixels of a rectangle (in points) of the drawing.
int bluePixels(const DrawnView& drawn, const pf::Rect& rect)
{
    int count = 0;
    // Samples step by half a point, so each pixel of a twice-scaled drawing is read once. pixelsIn
    // counts the same samples, so the two results compare directly.
    for (double y = rect.minY(); y < rect.maxY(); y += 0.5)
        for (double x = rect.minX(); x < rect.maxX(); x += 0.5)
            count += isBlue(drawn.at(x, y));
    return count;
}

int pixelsIn(const pf::Rect& rect)
{
    int count = 0;
    for (double y = rect.minY(); y < rect.maxY(); y += 0.5)
        for (double x = rect.minX(); x < rect.maxX(); x += 0.5)
            ++count;
    return count;
}

TEST(LMADBannerInternalBackgroundTest, SettersKeepTheirRanges)
{
    auto view = bar();
    EXPECT_EQ(view->shadowStyle(), 0);
    EXPECT_EQ(view->outerBorderWidth(), 2.5);
    EXPECT_EQ(view->innerCornerRadius(), 4.0);
    EXPECT_EQ(view->logoPosition(), 1);
    EXPECT_EQ(view->logoTopRadius(), 6.0);
    EXPECT_EQ(view->backgroundColor(), pf::Color::clear());

    // Setting 2 first shows that an out-of-range shadow style or logo position falls back to 0,
    // not to the last good value.
    for (int value : { 3, -1 }) {
        view->setShadowStyle(2);
        view->setShadowStyle(value);
        EXPECT_EQ(view->shadowStyle(), 0) << value;
        view->setLogoPosition(2);
        view->setLogoPosition(value);
        EXPECT_EQ(view->logoPosition(), 0) << value;
    }
    // The logo style also sets the tab's top radius: 4 for style 1 and 6 for style 0. An unknown
    // style 5 falls back to style 0.
    view->setLogoStyle(1);
    EXPECT_EQ(view->logoStyle(), 1);
    EXPECT_EQ(view->logoTopRadius(), 4.0);
    view->setLogoStyle(5);
    EXPECT_EQ(view->logoStyle(), 0);
    EXPECT_EQ(view->logoTopRadius(), 6.0);

    // The logo font size has a floor of 8, so 7.5 becomes 8.
    view->setLogoFontSize(7.5);
    EXPECT_EQ(view->logoFontSize(), 8.0);
    view->setLogoFontSize(10);
    EXPECT_EQ(view->logoFontSize(), 10);
    // A gradient delta of 1 or a negative one resets it to the 0.16 default.
    for (double bad : { 1.0, -0.1 }) {
        view->setGradientDelta(bad);
        EXPECT_EQ(view->gradientDelta(), 0.16) << bad;
    }
    // Negative values clamp the gap to 0 but put the blur and bottom radius back to their defaults
    // of 6 and 4.
    view->setLogoGap(-1);
    view->setInnerShadowBlur(-1);
    view->setLogoBottomRadius(-1);
    EXPECT_EQ(view->logoGap(), 0);
    EXPECT_EQ(view->innerShadowBlur(), 6.0);
    EXPECT_EQ(view->logoBottomRadius(), 4.0);
}

TEST(LMADBannerInternalBackgroundTest, WithoutABorderTheTwoRadiiStayEqual)
{
    auto view = bar();
    // With the default 2.5 border, an outer radius of 5 leaves the inner one at its 4.
    view->setOuterCornerRadius(5);
    EXPECT_EQ(view->innerCornerRadius(), 4.0); // a border keeps them apart
    // Removing the border zeroes both radii, and from then on setting either radius sets the
    // other. A negative border width clamps to 0.
    view->setOuterBorderWidth(0);
    EXPECT_EQ(view->innerCornerRadius(), 0);
    EXPECT_EQ(view->outerCornerRadius(), 0);
    view->setOuterCornerRadius(7);
    EXPECT_EQ(view->innerCornerRadius(), 7);
    view->setInnerCornerRadius(3);
    EXPECT_EQ(view->outerCornerRadius(), 3);
    view->setOuterBorderWidth(-2);
    EXPECT_EQ(view->outerBorderWidth(), 0);
}

// The light and dark stops keep a spread of the whole delta: what one side loses at 0 or 1 goes
// to the other.
TEST(LMADBannerInternalBackgroundTest, GradientStopsAroundThePanelColour)
{
    struct Case {
        double component, delta, light, dark;
    };
    // Each stop sits delta / 2 from the component, so 0.5 ± 0.08 gives 0.58 and 0.42. When one
    // side passes 0 or 1 it is cut and the excess moves to the other side. For example, 0.95 +
    // 0.08 = 1.03 gives light 1.0 and dark 1.0 − 0.16 = 0.84, and 0.02 gives 0.16 and 0.
    const Case cases[] = {
        { 0.95, 0.16, 1.0, 0.84 },
        { 0.02, 0.16, 0.16, 0.0 },
        { 0.5, 0.16, 0.58, 0.42 },
        { 0.5, 0.0, 0.5, 0.5 },
        { 0.3, 0.4, 0.5, 0.1 },
    };
    auto view = bar();
    for (const auto& c : cases) {
        view->setGradientDelta(c.delta);
        // Red and green carry the tested component while blue stays fixed. The 0.7 alpha passes to
        // both stops unchanged.
        view->setInnerColor(pf::Color::rgba(c.component, c.component, 0.5, 0.7));
        ASSERT_EQ(view->innerColors().size(), 2u);
        const pf::Color& light = view->innerColors()[0];
        const pf::Color& dark = view->innerColors()[1];
        EXPECT_NEAR(light.r, c.light, 1e-9) << c.component << " / " << c.delta;
        EXPECT_NEAR(dark.g, c.dark, 1e-9) << c.component << " / " << c.delta;
        EXPECT_EQ(light.a, 0.7);
        EXPECT_EQ(dark.a, 0.7);
    }
    // A new delta derives the stops again from the colour kept.
    view->setInnerColor(pf::Color::rgba(0.95, 0.02, 0.5));
    // Red at 0.95 clips at the top and green at 0.02 at the bottom, and each channel is shifted on
    // its own.
    view->setGradientDelta(0.16);
    EXPECT_NEAR(view->innerColors()[0].r, 1.0, 1e-9);
    EXPECT_NEAR(view->innerColors()[1].r, 0.84, 1e-9);
    EXPECT_NEAR(view->innerColors()[0].g, 0.16, 1e-9);
    EXPECT_NEAR(view->innerColors()[1].g, 0.0, 1e-9);

    // A fresh view derives its stops from the default colour with the default 0.16 delta, so blue
    // sits ±0.08 from the default.
    auto fresh = bar();
    pf::Color base = LMADBannerInternalBackground::defaultInnerColor();
    EXPECT_NEAR(fresh->innerColors()[0].b, base.b + 0.08, 1e-9);
    EXPECT_NEAR(fresh->innerColors()[1].b, base.b - 0.08, 1e-9);
}

TEST(LMADBannerInternalBackgroundTest, TheTabFitsTheBrandText)
{
    auto view = bar();
    // The tab is 1.5 times the brand text's width at bold 8, plus 2 × 4, plus twice the top radius
    // (6 for style 0, 4 for style 1). Its height is the text's height plus twice the vertical
    // padding (0.5 or 1.5), less the 2.5 border.
    pf::Size text = pf::TextLayout::sizeWithFont("路摩", pf::Font::boldSystemFontOfSize(8));
    EXPECT_NEAR(view->logoWidth(), 1.5 * text.width + 2 * 4 + 2 * 6, 1e-9);
    EXPECT_NEAR(view->logoHeight(), text.height + 2 * 0.5 - 2.5, 1e-9);
    view->setLogoStyle(1);
    EXPECT_NEAR(view->logoWidth(), 1.5 * text.width + 2 * 4 + 2 * 4, 1e-9);
    EXPECT_NEAR(view->logoHeight(), text.height + 2 * 1.5 - 2.5, 1e-9);
}

TEST(LMADBannerInternalBackgroundTest, BorderGradientAndInnerShadowAtTheirPixels)
{
    auto view = bar();
    // With no tab and no inner shadow blur, the ring and gradient can be sampled directly.
    view->setLogoPosition(0);
    view->setInnerShadowBlur(0);
    DrawnView drawn(*view);
    // The border ring: the grey gradient at 0.95 alpha, over the hairline's reach.
    double t = 1.25 / 50;
    double grey = 0.98 + (0.92 - 0.98) * t;
    EXPECT_TRUE(colourNear(drawn.at(160.25, 1.25), pf::Color::rgba(grey, grey, grey, 0.95), 0.01));
    EXPECT_TRUE(colourNear(drawn.at(1.25, 25.25), pf::Color::rgba(0.95, 0.95, 0.95, 0.95), 0.01));
    // Inside: light at the top, dark at the bottom, past the inner shadow's band.
    for (double y : { 6.75, 25.25, 43.75 }) {
        // The panel spans y 2.5 to 47.5, 45 high. At y 25.25 the mix is 22.75 / 45 ≈ 0.506 of the
        // way from the light stop to the dark one.
        double at = (y - 2.5) / 45;
        const pf::Color& light = view->innerColors()[0];
        const pf::Color& dark = view->innerColors()[1];
        pf::Color expected = pf::Color::rgba(light.r + (dark.r - light.r) * at, light.g + (dark.g - light.g) * at,
                                             light.b + (dark.b - light.b) * at, 1);
        EXPECT_TRUE(colourNear(drawn.at(160.25, y), expected, 0.01)) << y;
    }
    // The inner shadow darkens the inner top edge (cast down) and the bottom edge (cast up).
    EXPECT_LT(drawn.at(160.25, 3.25).b, view->innerColors()[0].b - 0.1);
    EXPECT_LT(drawn.at(160.25, 46.75).b, view->innerColors()[1].b - 0.05);
    // The white hairline along the inner outline.
    EXPECT_GT(drawn.at(160.25, 2.5).r, 0.8);
}

// A tab cuts the corner out of the panel: the border's grey (and the engraved text) shows there,
// the blue panel everywhere else.
TEST(LMADBannerInternalBackgroundTest, TheTabSitsAtItsCorner)
{
    struct Case {
        int position, style;
        bool top;
    };
    for (const Case& c : { Case { 1, 0, true }, Case { 2, 0, false }, Case { 1, 1, true }, Case { 2, 1, false } }) {
        // A 300×250 panel gives the tab room at top and bottom. Position 1 puts it at the top and
        // 2 at the bottom, and style 1 sets it in 10 from the right edge.
        auto view = std::make_shared<LMADBannerInternalBackground>(pf::Rect(0, 0, 300, 250));
        view->setLogoPosition(c.position);
        view->setLogoStyle(c.style);
        view->setLogoGap(c.style == 1 ? 10 : 0);
        double lw = view->logoWidth(), lh = view->logoHeight();
        // For style 0 the sampled span is measured from twice the brand text's width, not from
        // logoWidth.
        if (c.style == 0)
            lw = std::floor(2 * pf::TextLayout::sizeWithFont("路摩", pf::Font::boldSystemFontOfSize(8)).width);
        // 297.5 is the panel's inner right edge: 300 less the 2.5 border.
        const double x1 = 297.5, g = view->logoGap();
        // The middle of the tab (set-in tabs span 0.2 to 0.8 of the width).
        double left = c.style == 0 ? x1 - 0.8 * lw : x1 - g - 0.7 * lw, right = c.style == 0 ? x1 - 0.15 * lw : x1 - g - 0.3 * lw;
        // A top tab is sampled from 0.5 below the 2.5 border, and a bottom tab from 1.5 into its
        // own height above the 247.5 inner edge. The rectangle is 2 shorter than the tab so it
        // stays inside it.
        double y0 = c.top ? 2.5 + 0.5 : 247.5 - lh + 1.5;
        pf::Rect tab(left, y0, right - left, lh - 2);
        DrawnView drawn(*view);
        EXPECT_EQ(bluePixels(drawn, tab), 0) << c.position << "/" << c.style;
        // The same place on the other edge is panel.
        pf::Rect otherEdge(tab.x(), c.top ? 247.5 - lh + 1.5 : 3, tab.width(), tab.height());
        EXPECT_EQ(bluePixels(drawn, otherEdge), pixelsIn(otherEdge))
            << c.position << "/" << c.style;

        // With the tab removed the same rectangle turns blue, showing the empty count came from
        // the tab.
        view->setLogoPosition(0);
        DrawnView plain(*view);
        EXPECT_GT(bluePixels(plain, tab), 0) << c.position << "/" << c.style;
    }
}

TEST(LMADBannerInternalBackgroundTest, LayerShadowByStyle)
{
    struct Case {
        int style;
        double opacity, radius;
        pf::Size offset;
        bool path;
    };
    const Case cases[] = {
        { 1, 0.22, 1.2, { 0, 0 }, true },
        { 2, 0.4, 1.5, { 1.5, 2.2 }, false },
        { 0, 0, 3.0, { 0, 0 }, false },
    };
    auto view = bar();
    for (const auto& c : cases) {
        // Style 1 gives a soft 0.22 shadow along a set path. Style 2 gives a stronger 0.4 shadow
        // offset by (1.5, 2.2) with no path, and style 0 has opacity 0. The layer is read after
        // drawing.
        view->setShadowStyle(c.style);
        DrawnView drawn(*view);
        EXPECT_EQ(view->layer()->shadowOpacity(), c.opacity) << c.style;
        EXPECT_EQ(view->layer()->shadowRadius(), c.radius) << c.style;
        EXPECT_EQ(view->layer()->shadowOffset(), c.offset) << c.style;
        EXPECT_EQ(bool(view->layer()->shadowPath()), c.path) << c.style;
    }
}

TEST(LMADBannerInternalTranslucencyTest, GlossFadesAndCanBeOff)
{
    auto gloss = std::make_shared<LMADBannerInternalTranslucency>(pf::Rect(0, 0, 320, 50));
    EXPECT_EQ(gloss->translucency(), 0.1);
    EXPECT_EQ(gloss->translucencyGradientLocation(), 0.5);
    // Out-of-range translucency and gradient locations leave the 0.1 and 0.5 defaults in place,
    // while a negative corner radius clamps to 0.
    for (double bad : { -0.1, 1.1 }) {
        gloss->setTranslucency(bad);
        gloss->setTranslucencyGradientLocation(bad);
    }
    gloss->setCornerRadius(-1);
    EXPECT_EQ(gloss->translucency(), 0.1);
    EXPECT_EQ(gloss->translucencyGradientLocation(), 0.5);
    EXPECT_EQ(gloss->cornerRadius(), 0);

    gloss->setTranslucency(0.4);
    DrawnView drawn(*gloss);
    // At the top the gloss is white, with the translucency itself as its alpha.
    EXPECT_TRUE(colourNear(drawn.at(10.25, 5.25), pf::Color::white(1, 0.4), 0.01));
    // Fading below the location: less white near the bottom.
    EXPECT_LT(drawn.at(10.25, 45.25).a, 0.15);

    gloss->setTranslucency(0);
    DrawnView off(*gloss);
    // With translucency 0, every sampled pixel of the 640×100 image (twice the view's points) is
    // fully transparent.
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 640; x += 7)
            ASSERT_EQ(off.image().pixelAt(x, y).a, 0) << x << "," << y;
}

} // namespace
