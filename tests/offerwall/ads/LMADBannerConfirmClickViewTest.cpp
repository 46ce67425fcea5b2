/*
 * Tests the confirm-click overlay drawn over a banner. It covers which numbered styles are buttons
 * or warping curves, its defaults, and where the mark picture, searchlight label and pointer go in
 * each style. It also checks the colours painted at chosen pixels and how showing, hiding and
 * releasing behave over time. Each test builds an overlay with the fixture helper and drives time
 * with host->advance, so animations and the label's sweep run without real waiting. Pixel checks
 * draw the view through DrawnView and compare colours with colourNear within a tolerance.
 */
#include "BannerDrawing.h"

#include "offerwall/SharedLibrary/LMLImageView.h"
#include "offerwall/SharedLibrary/LMLSearchlightLabel.h"
#include "offerwall/ads/LMADBannerConfirmClickView.h"
#include "platform/ui/ImageView.h"
#include "tests/offerwall/SharedLibrary/ViewsFixture.h"

#include <cmath>
#include <optional>

namespace {

using tk::test::colourNear;
using tk::test::DrawnView;

// Builds the mark picture as PNG data, an 8×8 image filled orange, so layout tests work with a
// real image whose pixel size differs from the frames they set.
std::shared_ptr<const pf::Data> markPNG()
{
    pf::ImageContext context({ 8, 8 }, true, 1);
    context.context().setFillColor(pf::Color::orange());
    context.context().fillRect(pf::Rect(0, 0, 8, 8));
    return std::make_shared<const pf::Data>(context.image()->PNGRepresentation());
}

class LMADBannerConfirmClickViewTest : public tk::test::ViewsFixture {
protected:
    // Creates an overlay of the given size with its style set and adds it to the fixture's window,
    // so layout and animation run as in a view tree.
    std::shared_ptr<LMADBannerConfirmClickView> overlay(int style, double width = 320, double height = 50)
    {
        auto view = std::make_shared<LMADBannerConfirmClickView>(pf::Rect(0, 0, width, height));
        view->setStyle(style);
        window->addSubview(view);
        return view;
    }
};

TEST_F(LMADBannerConfirmClickViewTest, StylesAndDefaults)
{
    struct Case {
        int style;
        bool warping, button;
    };
    // Styles 0 and 1 are buttons and 2 to 4 are warping; out-of-range values such as 5 and -1 are
    // neither.
    for (const Case& c : { Case { 0, false, true }, Case { 1, false, true }, Case { 2, true, false }, Case { 3, true, false },
                           Case { 4, true, false }, Case { 5, false, false }, Case { -1, false, false } }) {
        EXPECT_EQ(LMADBannerConfirmClickView::isStyleWarping(c.style), c.warping) << c.style;
        EXPECT_EQ(LMADBannerConfirmClickView::isStyleButton(c.style), c.button) << c.style;
    }
    // A default-constructed overlay starts in style 2, ignores touches and already carries an
    // 80×80 pointer picture.
    LMADBannerConfirmClickView view;
    EXPECT_EQ(view.style(), 2);
    EXPECT_FALSE(view.isUserInteractionEnabled());
    EXPECT_EQ(view.titleFont(), pf::Font::boldSystemFontOfSize(30));
    EXPECT_EQ(view.maskColor(), pf::Color::rgba(0.15, 0.15, 0.15, 0.85));
    ASSERT_TRUE(view.pointingView()->image());
    EXPECT_EQ(view.pointingView()->frame().size, tk::test::sizeOf(80, 80));
}

// The mark picture of a button is 0.7 of the button's height, centred in its height from the left.
TEST_F(LMADBannerConfirmClickViewTest, ButtonLayout)
{
    auto view = overlay(0);
    view->setMarkImageData(markPNG());
    view->setMarkFrame(pf::Rect(200, 5, 100, 40));
    view->setTitle("再点一次");
    view->showMarkView(false, nullptr);
    view->layoutIfNeeded();
    // With a 40-high button the mark is 0.7 × 40 = 28 square. It sits (40 − 28) / 2 = 6 below the
    // top and the same 6 in from the left, giving (206, 11).
    EXPECT_EQ(view->markView()->frame(), pf::Rect(206, 11, 28, 28));
    pf::Rect label = view->searchlightLabel()->frame();
    // The label starts 12 after the 28 mark and is centred on the button's middle, 5 + 40 / 2 =
    // 25.
    EXPECT_EQ(label.x(), 200 + 28 + 12);
    EXPECT_DOUBLE_EQ(label.midY(), 25);
    EXPECT_LE(label.width(), 100 - 28 - 18 + 6);
    EXPECT_LT(view->searchlightLabel()->font().pointSize(), 30); // shrunk to the button
}

TEST_F(LMADBannerConfirmClickViewTest, WarpingLayoutPlacesThePointerOffTheTree)
{
    auto view = overlay(2);
    view->setMarkFrame(pf::Rect(280, 5, 40, 40));
    view->setTitle("点击确认");
    view->layoutIfNeeded();
    // In a warping style the mark keeps exactly the frame it was given.
    EXPECT_EQ(view->markView()->frame(), pf::Rect(280, 5, 40, 40));
    EXPECT_EQ(view->searchlightLabel()->center(), tk::test::pointAt(128, 25));
    EXPECT_GE(view->searchlightLabel()->font().pointSize(), 18);
    // The 40×40 pointer's centre is 24 left of the mark's edge (280 − 24 = 256), and the label is
    // centred at half that, 128. After layout the pointer has no superview.
    const auto& pointer = view->pointingView();
    EXPECT_EQ(pointer->bounds().size, tk::test::sizeOf(40, 40));
    EXPECT_EQ(pointer->center(), tk::test::pointAt(256, 25));
    EXPECT_FALSE(pointer->superview());

    // Style 4 stacks them instead: the label centred at (160, 20) and a 15×15 pointer below it at
    // (160, 35), both on the overlay's middle x.
    view->setStyle(4);
    view->layoutIfNeeded();
    EXPECT_EQ(view->searchlightLabel()->center(), tk::test::pointAt(160, 20));
    EXPECT_EQ(pointer->bounds().size, tk::test::sizeOf(15, 15));
    EXPECT_EQ(pointer->center(), tk::test::pointAt(160, 35));
}

// Mask and light regions of the warping styles, and the edge between them.
TEST_F(LMADBannerConfirmClickViewTest, WarpingRegionsAtTheirPixels)
{
    const pf::Color mask = pf::Color::rgba(0.15, 0.15, 0.15, 0.85), unmask = pf::Color::rgba(0.94, 0.94, 0.94, 0.99),
                    edge = pf::Color::rgba(0, 179 / 255.0, 237 / 255.0, 1);
    struct Case {
        int style;
        double gap;
        pf::Point dark, light, onEdge;
    };
    // Style 2: the curve runs from (X - 20, 0) to (X, 50), X = 300; style 3 from (X, 0) to (X - 20, 50);
    // style 4 cuts the bottom-right corner 30 deep.
    const Case cases[] = {
        { 2, 20, { 100, 25 }, { 310, 25 }, { 280.25, 0.25 } },
        { 3, 20, { 100, 25 }, { 310, 25 }, { 300.25, 0.75 } },
        { 4, 30, { 100, 25 }, { 318, 48 }, { 319.75, 20.25 } },
    };
    for (const auto& c : cases) {
        auto view = overlay(c.style);
        view->setWarpingGap(c.gap);
        DrawnView drawn(*view);
        EXPECT_TRUE(colourNear(drawn.at(c.dark.x, c.dark.y), mask)) << c.style;
        EXPECT_TRUE(colourNear(drawn.at(c.light.x, c.light.y), unmask)) << c.style;
        // The point on the edge line is checked with a looser tolerance of 0.1 than the two fill
        // colours.
        EXPECT_TRUE(colourNear(drawn.at(c.onEdge.x, c.onEdge.y), edge, 0.1)) << c.style;
    }
}

TEST_F(LMADBannerConfirmClickViewTest, ButtonGradientStops)
{
    // A 100-high overlay with the button from y 30 to 70 leaves room to sample the mask above and
    // below the button.
    auto view = overlay(1, 320, 100);
    view->setMarkFrame(pf::Rect(100, 30, 120, 40));
    view->setMaskColor(pf::Color::rgba(0.9, 0.9, 0.9, 0.5));
    view->setUnmaskColor(pf::Color::rgba(0.2, 0.2, 0.2, 1.0));
    DrawnView drawn(*view);
    // The mask: raised by 0.22 (to 1 at most) at the overlay's top, the colour itself at its bottom.
    EXPECT_TRUE(colourNear(drawn.at(10, 0), pf::Color::rgba(1.0, 1.0, 1.0, 0.5), 0.01));
    EXPECT_TRUE(colourNear(drawn.at(10, 99.75), pf::Color::rgba(0.9, 0.9, 0.9, 0.5), 0.01));
    // The button: the colour at its top, lowered by 0.3 (to 0 at least) at its bottom.
    EXPECT_TRUE(colourNear(drawn.at(160, 30), pf::Color::rgba(0.2, 0.2, 0.2, 1.0), 0.01));
    // 0.2 − 0.3 = −0.1 is floored at 0. y 68.5 lies just above the button's bottom at 70, so the
    // edge line is not sampled here.
    EXPECT_TRUE(colourNear(drawn.at(160, 68.5), pf::Color::rgba(0, 0, 0, 1.0), 0.01));
    // The edge line along the button's bottom.
    EXPECT_GT(drawn.at(160, 69.5).b, 0.3);
}

TEST_F(LMADBannerConfirmClickViewTest, TheSameTitleKeepsTheSweep)
{
    auto view = overlay(2);
    view->setTitle("点击确认");
    // A quarter second moves the label's sweep away from its starting point of −0.5.
    host->advance(0.25);
    float swept = view->searchlightLabel()->spotlightPoint();
    EXPECT_GT(swept, -0.5f);
    // An equal title, passed here as a std::string, must not restart the sweep; a different title
    // resets it to −0.5 and replaces the text.
    view->setTitle(std::string("点击确认"));
    EXPECT_EQ(view->searchlightLabel()->spotlightPoint(), swept);
    view->setTitle("再点一次");
    EXPECT_EQ(view->searchlightLabel()->spotlightPoint(), -0.5f);
    EXPECT_EQ(view->searchlightLabel()->text(), "再点一次");
}

TEST_F(LMADBannerConfirmClickViewTest, ShowingAndHidingTheMark)
{
    auto view = overlay(2);
    view->setMarkImageData(markPNG());
    view->setMarkFrame(pf::Rect(280, 5, 40, 40));
    std::optional<bool> shown;
    // Showing adds the mark as the topmost subview. The animated show completes after more than
    // 0.2 and at most 0.4 seconds and leaves the mark untransformed.
    view->showMarkView(true, [&](bool finished) { shown = finished; });
    EXPECT_EQ(view->subviews().back(), view->markView());
    host->advance(0.2);
    EXPECT_FALSE(shown);
    host->advance(0.2);
    EXPECT_EQ(shown, true);
    EXPECT_TRUE(view->markView()->transform().isIdentity());

    std::optional<bool> hidden;
    view->hideMarkView(true, [&](bool finished) { hidden = finished; });
    EXPECT_TRUE(view->isAnimating());
    // Layout waits while the mark goes.
    view->setMarkFrame(pf::Rect(0, 0, 10, 10));
    view->setNeedsLayout();
    view->layoutIfNeeded();
    // The pending layout is held back, so the mark keeps the centre of its old (280, 5, 40, 40)
    // frame, (300, 25), instead of moving to the new frame.
    EXPECT_EQ(view->markView()->frame().center(), tk::test::pointAt(300, 25));
    // The hide takes longer than 0.25 s, with the mark still in the view, and at most 0.6 s. It
    // then removes the mark, resets its transform and clears the animating flag.
    host->advance(0.25);
    EXPECT_TRUE(view->markView()->superview());
    EXPECT_FALSE(hidden);
    host->advance(0.35);
    EXPECT_EQ(hidden, true);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_FALSE(view->markView()->superview());
    EXPECT_TRUE(view->markView()->transform().isIdentity());

    // Not shown: the completion hears YES at once, animated or not.
    for (bool animated : { true, false }) {
        std::optional<bool> again;
        view->hideMarkView(animated, [&](bool finished) { again = finished; });
        EXPECT_EQ(again, true) << animated;
    }
    // Not animated: in and out at once.
    std::optional<bool> quick;
    view->showMarkView(false, [&](bool finished) { quick = finished; });
    EXPECT_EQ(quick, true);
    EXPECT_TRUE(view->markView()->superview());
    view->hideMarkView(false, nullptr);
    EXPECT_FALSE(view->markView()->superview());
}

// An overlay taken away mid-animation goes at once; its animations and the label's sweep go with it.
TEST_F(LMADBannerConfirmClickViewTest, ReleasedMidAnimationIsFreed)
{
    auto view = overlay(2);
    view->setTitle("点击确认");
    view->setMarkImageData(markPNG());
    view->showMarkView(false, nullptr);
    bool called = false;
    view->hideMarkView(true, [&](bool) { called = true; });
    // 0.1 s into the hide animation, both the window's reference and the test's own are dropped.
    host->advance(0.1);
    std::weak_ptr<LMADBannerConfirmClickView> weak = view;
    std::weak_ptr<LMLSearchlightLabel> label = view->searchlightLabel();
    view->removeFromSuperview();
    view.reset();
    // Nothing keeps the overlay or its label alive once those references are gone. The hide's
    // completion never runs, even after a further second.
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(label.expired());
    host->advance(1);
    EXPECT_FALSE(called);
}

} // namespace
