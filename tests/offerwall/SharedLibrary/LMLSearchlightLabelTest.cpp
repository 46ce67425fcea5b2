/*
 * Checks LMLSearchlightLabel, a label whose spot of spotlight colour sweeps across its text on a
 * timer. tick() moves the host clock by whole kTickInterval steps, so the sweep can be traced step
 * by step. The fixture puts a 200 × 40 label on a white window. litPixels renders a frame and
 * counts reddish points, and these appear only after a test sets a red spotlight. The tests cover
 * the defaults and accessibility, the sweep's range and restart, the mask following resizes, where
 * the spot is painted, and the timer ending once the label is freed.
 */
#include "ViewsFixture.h"

#include "offerwall/SharedLibrary/LMLSearchlightLabel.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLayout.h"

#include <cmath>
#include <functional>
#include <thread>

namespace {

class LMLSearchlightLabelTest : public tk::test::ViewsFixture {
protected:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        window->setBackgroundColor(pf::Color::white());
        label = std::make_shared<LMLSearchlightLabel>(pf::Rect(0, 0, 200, 40));
        window->addSubview(label);
    }
    // Points of the label drawn reddish (the spotlight's colour) in the rendered frame.
    int litPixels()
    {
        host->renderFrame();
        auto shot = host->snapshot();
        int lit = 0;
        // The 400 × 80 pixel scan covers the whole 200 × 40 label at two pixels a point.
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 400; ++x) {
                pf::Color c = shot->pixelAt(x, y);
                // Red above 0.5 with green under 0.3 rules out white, black and grey, so only the
                // red spotlight counts.
                lit += c.r > 0.5 && c.g < 0.3;
            }
        return lit;
    }
    void tick(int ticks) { host->advance(ticks * LMLSearchlightLabel::kTickInterval); }

    std::shared_ptr<LMLSearchlightLabel> label;
};

TEST_F(LMLSearchlightLabelTest, Defaults)
{
    EXPECT_EQ(label->text(), "");
    // With no text the label measures 0 × 0, whatever size is offered.
    EXPECT_EQ(label->sizeThatFits({ 100, 100 }), tk::test::sizeOf(0, 0));
    EXPECT_EQ(label->font().pointSize(), 16);
    EXPECT_EQ(label->textColor(), pf::Color::white(0.45, 1));
    EXPECT_EQ(label->spotlightColor(), pf::Color::white());
    EXPECT_EQ(label->textAlignment(), 0);
    EXPECT_EQ(label->contentMode(), pf::ContentMode::Center);
    EXPECT_FALSE(label->isAnimating());
    label->setText("Tap");
    EXPECT_TRUE(label->isAccessibilityElement());
    EXPECT_EQ(label->accessibilityLabel(), "Tap");
    EXPECT_TRUE(label->accessibilityTraits() & pf::AccessibilityTraitStaticText);
    // Once text is set, the fitting size is the text's own size in the label's font, and the same
    // text serves as the accessibility label.
    EXPECT_EQ(label->sizeThatFits({}), pf::TextLayout::sizeWithFont("Tap", label->font()));
}

TEST_F(LMLSearchlightLabelTest, OneTimerSweepsFromHalfLeftToHalfRight)
{
    label->startAnimating();
    // A second start must not add a second timer; if it did, the point would move twice a tick and
    // the value after 49 ticks would be off.
    label->startAnimating();
    EXPECT_EQ(label->spotlightPoint(), -0.5f);
    // Going half an interval first means every later tick() ends midway between two firings rather
    // than on one.
    host->advance(LMLSearchlightLabel::kTickInterval / 2);
    tick(49);
    // Each tick adds 0.040625: 49 ticks give -0.5 + 1.990625 = 1.490625, still under 1.5.
    EXPECT_NEAR(label->spotlightPoint(), -0.5 + 49 * 0.040625, 1e-4);
    // A 50th step would reach 1.53125, so the point goes back to -0.5 instead.
    tick(1); // past 1.5: the sweep starts again
    EXPECT_EQ(label->spotlightPoint(), -0.5f);
    label->stopAnimating();
    EXPECT_FALSE(label->isAnimating());
    // Stopping drops the mask to 0 × 0, and later ticks leave the point at its start.
    EXPECT_EQ(label->maskSize(), tk::test::sizeOf(0, 0));
    tick(3);
    EXPECT_EQ(label->spotlightPoint(), -0.5f);
    label->stopAnimating(); // idle: only a redraw
}

// However the label's size changes, a running sweep goes on with a mask of the new size.
TEST_F(LMLSearchlightLabelTest, TheMaskFollowsEveryResize)
{
    const pf::Size tap = pf::TextLayout::sizeWithFont("Tap", label->font());
    struct Case {
        const char* how;
        std::function<void(LMLSearchlightLabel&)> resize;
        pf::Size mask;
    };
    // Each case resizes a running label in another way. The mask's size is rounded up to whole
    // points, so 120.5 becomes 121 and 64.2 becomes 65. A flexible-width label grows with its
    // superview from 200 to 230, and a zero width leaves no mask.
    const Case cases[] = {
        { "frame", [](LMLSearchlightLabel& l) { l.setFrame({ 0, 0, 120.5, 30 }); }, tk::test::sizeOf(121, 30) },
        { "size", [](LMLSearchlightLabel& l) { l.setSize(tk::test::sizeOf(90, 20)); }, tk::test::sizeOf(90, 20) },
        { "width", [](LMLSearchlightLabel& l) { l.setWidth(64.2); }, tk::test::sizeOf(65, 40) },
        { "size to fit",
          [](LMLSearchlightLabel& l) {
              // Size to fit shrinks the label to the measured text, and the mask takes the ceiling
              // of that size.
              l.setText("Tap");
              l.sizeToFit();
          },
          tk::test::sizeOf(std::ceil(tap.width), std::ceil(tap.height)) },
        { "the superview's resize",
          [](LMLSearchlightLabel& l) {
              l.setAutoresizingMask(pf::AutoresizingFlexibleWidth);
              auto parent = l.superview();
              parent->setFrame({ 0, 0, parent->frame().width() + 30, parent->frame().height() });
          },
          tk::test::sizeOf(230, 40) },
        { "nothing to light", [](LMLSearchlightLabel& l) { l.setFrame({ 0, 0, 0, 30 }); }, tk::test::sizeOf(0, 0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // A fresh parent and label for each case keep one resize from affecting the next.
        auto parent = std::make_shared<pf::View>(pf::Rect(0, 0, 300, 100));
        window->addSubview(parent);
        auto resized = std::make_shared<LMLSearchlightLabel>(pf::Rect(0, 0, 200, 40));
        parent->addSubview(resized);
        resized->startAnimating();
        EXPECT_EQ(resized->maskSize(), tk::test::sizeOf(200, 40));
        c.resize(*resized);
        EXPECT_TRUE(resized->isAnimating());
        EXPECT_EQ(resized->maskSize(), c.mask);
        // Ticks and a render run the sweep and its drawing with the new mask before the case is
        // torn down.
        tick(2);
        host->renderFrame();
        resized->stopAnimating();
        parent->removeFromSuperview();
    }
}

TEST_F(LMLSearchlightLabelTest, TheSpotlightRepaintsOnlyTheLitText)
{
    // Black text and a red spotlight make only spotlit points reddish; alignment 1 centres the
    // text, which the centre below relies on.
    label->setText("WWWWWWWW");
    label->setTextColor(pf::Color::black());
    label->setSpotlightColor(pf::Color::rgba(1, 0, 0));
    label->setTextAlignment(1);
    EXPECT_EQ(litPixels(), 0);
    label->startAnimating();
    EXPECT_EQ(litPixels(), 0); // half a text width left of the text
    host->advance(LMLSearchlightLabel::kTickInterval / 2);
    // Half an interval and 25 ticks put the point at -0.5 + 25 × 0.040625 = 0.515625, about the
    // middle of the text.
    tick(25); // about the middle
    EXPECT_GT(litPixels(), 20);
    // Every lit point lies within the spot's radius (twice the cap height) of its centre, and the
    // spot is brightest there: the reddest point is close to the centre.
    const pf::Size text = label->sizeThatFits({});
    const double capHeight = label->font().capHeight(), radius = 2 * capHeight;
    // The spot's centre is the centred text's left edge plus that fraction of its width, and half
    // a cap height below the text's top, with both offsets rounded up.
    const pf::Point centre { std::ceil((200 - text.width) / 2) + text.width * label->spotlightPoint(),
                             std::ceil((40 - text.height) / 2) + std::ceil(capHeight / 2) };
    auto shot = host->snapshot();
    double farthest = 0, reddest = 0, reddestDistance = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 400; ++x) {
            pf::Color c = shot->pixelAt(x, y);
            if (!(c.r > 0.5 && c.g < 0.3))
                continue;
            // Distances are in points, so pixel coordinates are halved.
            double distance = std::hypot(x / 2.0 - centre.x, y / 2.0 - centre.y);
            farthest = std::max(farthest, distance);
            if (c.r - c.g > reddest)
                reddest = c.r - c.g, reddestDistance = distance;
        }
    EXPECT_LE(farthest, radius + 1);
    EXPECT_LT(reddestDistance, radius / 2);
    label->stopAnimating();
    // Stopping removes the spot from the next frame.
    EXPECT_EQ(litPixels(), 0);
}

TEST_F(LMLSearchlightLabelTest, TheSweepStopsWithTheLabelAndTextComesFromAnyThread)
{
    // Text set on a worker can be read as soon as the worker joins.
    std::thread worker([this] { label->setText("from a worker"); });
    worker.join();
    EXPECT_EQ(label->text(), "from a worker");
    label->startAnimating();
    // The weak pointer watches the label without keeping it alive.
    std::weak_ptr<LMLSearchlightLabel> weak = label;
    label->removeFromSuperview();
    // After removal the fixture's pointer is the last owner, so the label expiring shows that the
    // running timer does not own it.
    label.reset();
    EXPECT_TRUE(weak.expired());
    tick(5); // the timer finds no label and ends
}

} // namespace
