/*
 * Checks the toolkit's drawing helpers by painting into a small offscreen image and testing single
 * pixels, and its animation builders by pushing points through the resulting 3D transforms. The
 * drawing tests each start from a fresh white canvas made by paint, so no case sees another's
 * marks. The cube tests compare where a face's centre and the tip of its normal end up with where
 * a cube of the given radius would put them. The last test runs a whole transition on real views
 * under virtual time, stepping the shared animator and clock to inspect the half-way pose, a
 * rendered frame and the completion count.
 */
#include "offerwall/SharedLibrary/Tool/LMLQuartzToolkit.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"

#include "platform/foundation/Clock.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Q = LMLQuartzToolkit;
// Opaque colours for the toolkit calls; the pixel checks rely on kRed painting pixels that isRed
// accepts.
constexpr LMLColorComponents kRed { 1, 0, 0, 1 };
constexpr LMLColorComponents kBlue { 0, 0, 1, 1 };

// Draws on a white 40 x 40 canvas at scale 1.
std::shared_ptr<pf::Image> paint(const std::function<void(pf::GraphicsContext&)>& draw)
{
    // Scale 1 makes pixel coordinates equal the points the draw calls use, and the white fill
    // gives every probe a known background.
    pf::ImageContext canvas({ 40, 40 }, false, 1);
    pf::GraphicsContext& g = canvas.context();
    g.setFillColor(pf::Color::white());
    g.fillRect({ 0, 0, 40, 40 });
    draw(g);
    return canvas.image();
}

bool isRed(const std::shared_ptr<pf::Image>& image, int x, int y)
{
    const pf::Color c = image->pixelAt(x, y);
    // Bounds rather than exact values allow small colour rounding, while an edge pixel that blends
    // red with white (g and b near 0.5) fails both helpers.
    return c.r > 0.9 && c.g < 0.1 && c.b < 0.1;
}

bool isWhite(const std::shared_ptr<pf::Image>& image, int x, int y)
{
    const pf::Color c = image->pixelAt(x, y);
    return c.r > 0.9 && c.g > 0.9 && c.b > 0.9;
}

TEST(LMLQuartzToolkit, RoundedAndPlainRectanglesByPixels)
{
    struct Probe {
        int x, y;
        bool red;
    };
    struct Case {
        const char* what;
        std::function<void(pf::GraphicsContext&)> draw;
        std::vector<Probe> probes;
    };
    // Worked edges: the rect at 10 with size 20 covers pixels 10 to 29, so 29 is red and 9 and 30
    // are white; with radius 10, pixel (1,1) is about 12.7 from the arc centre (10,10) and stays
    // clear; a width-4 line at y 20 covers 18 to 22; the width -1 line at x 20.5 spans 20 to 21,
    // so only column 20 turns red; the width-2 stroke on edge 5 covers 4 to 6 and leaves the
    // middle white.
    const Case cases[] = {
        { "plain fill (radius 0)", [](pf::GraphicsContext& g) { Q::drawRect_fill(g, { 10, 10, 20, 20 }, kRed, 0); },
          { { 10, 10, true }, { 29, 29, true }, { 9, 10, false }, { 30, 20, false } } },
        { "rounded fill: corners stay clear", [](pf::GraphicsContext& g) { Q::drawRect_fill(g, { 0, 0, 40, 40 }, kRed, 10); },
          { { 1, 1, false }, { 38, 38, false }, { 20, 20, true }, { 2, 20, true }, { 20, 2, true } } },
        { "no colour: nothing", [](pf::GraphicsContext& g) { Q::drawRect_fill(g, { 0, 0, 40, 40 }, std::nullopt, 5); },
          { { 20, 20, false } } },
        { "elliptical corners", [](pf::GraphicsContext& g) {
              g.beginPath();
              Q::addRoundedRectToPath(g, { 0, 0, 40, 40 }, 16.0, 8.0);
              g.setFillColor(pf::Color::red());
              g.fillPath();
          },
          { { 1, 1, false }, { 20, 1, true }, { 1, 20, true }, { 6, 1, false } } },
        { "stroke outline only", [](pf::GraphicsContext& g) { Q::drawRect_stroke(g, { 5, 5, 30, 30 }, kRed, 0, 2); },
          { { 5, 20, true }, { 20, 20, false } } },
        { "four sides", [](pf::GraphicsContext& g) { Q::strokeRect(g, { 5, 5, 30, 30 }, kRed, 2); },
          { { 20, 5, true }, { 35, 20, true }, { 20, 20, false } } },
        { "line in its colour", [](pf::GraphicsContext& g) { Q::strokeLine(g, kRed, { 0, 20 }, { 40, 20 }, 4); },
          { { 5, 20, true }, { 5, 10, false } } },
        { "line width -1 means 1", [](pf::GraphicsContext& g) { Q::strokeLine(g, kRed, { 20.5, 0 }, { 20.5, 40 }, -1); },
          { { 20, 10, true }, { 19, 10, false }, { 21, 10, false } } },
    };
    // Each case gets its own canvas, so one case's probes see only that case's drawing.
    for (const Case& c : cases) {
        auto image = paint(c.draw);
        for (const Probe& p : c.probes)
            EXPECT_EQ(isRed(image, p.x, p.y), p.red) << c.what << " at " << p.x << "," << p.y;
    }
}

TEST(LMLQuartzToolkit, RadiusZeroAddsExactlyTheRectangle)
{
    pf::ImageContext canvas({ 40, 40 }, false, 1);
    pf::GraphicsContext& g = canvas.context();
    g.beginPath();
    // Even with radius 0 the helper must add a path, which is what isPathEmpty checks.
    Q::addRoundedRectToPath(g, { 3, 4, 10, 20 }, 0);
    // Taken after the radius-0 call; the comparison after the rounded call shows that call leaves
    // the CTM as it found it.
    const pf::AffineTransform before = g.getCTM();
    EXPECT_FALSE(g.isPathEmpty());
    g.beginPath();
    Q::addRoundedRectToPath(g, { 3, 4, 10, 20 }, 5);
    EXPECT_EQ(g.getCTM(), before); // the state is restored
    // The rect at (3,4) with size 10 by 20 covers pixels 3 to 12 across and 4 to 23 down, so
    // (12,23) is the last red pixel and one step right or down is white.
    auto rect = paint([](pf::GraphicsContext& c) { Q::drawRect_fill(c, { 3, 4, 10, 20 }, kRed, 0); });
    EXPECT_TRUE(isRed(rect, 3, 4));
    EXPECT_TRUE(isRed(rect, 12, 23));
    EXPECT_TRUE(isWhite(rect, 13, 23));
    EXPECT_TRUE(isWhite(rect, 12, 24));
}

TEST(LMLQuartzToolkit, GradientsDrawTheirColoursInsideTheRectangle)
{
    auto image = paint([](pf::GraphicsContext& g) {
        Q::drawLinearGradient(g, { 0, 0, 40, 20 }, { kRed, kBlue }, { 0, 1 }, { 0, 0 }, { 40, 0 }, false, false);
        // Bottom half only: the blue-to-red radial runs from radius 0 to 10 around (20,30), and
        // its last flag extends the end colour outward.
        Q::drawRadialGradient(g, { 0, 20, 40, 20 }, { kBlue, kRed }, {}, { 20, 30 }, 0, { 20, 30 }, 10, false, true);
    });
    EXPECT_GT(image->pixelAt(1, 10).r, 0.9);
    EXPECT_GT(image->pixelAt(38, 10).b, 0.9);
    EXPECT_GT(image->pixelAt(20, 30).b, 0.8);   // the radial centre
    // (1,21) lies about 21 points from the centre (20,30), past radius 10, so it can only be red
    // through that extension; its y of 21 keeps it inside the clipping rect.
    EXPECT_GT(image->pixelAt(1, 21).r, 0.9);    // past the end radius, extended
    // An empty colour list draws nothing, even with both flags set.
    auto none = paint([](pf::GraphicsContext& g) { Q::drawLinearGradient(g, { 0, 0, 40, 40 }, {}, {}, { 0, 0 }, { 40, 0 }, true, true); });
    EXPECT_TRUE(isWhite(none, 20, 20));
}

TEST(LMLQuartzToolkit, KeyframeBuilderNeedsAKeyPathAndTwoSteps)
{
    // Called once for each step with its index; it pushes one value and leaves the timing
    // functions alone.
    auto fill = [](std::vector<pf::AnimationValue>& values, std::vector<pf::TimingFunction>&, int i, int) {
        values.push_back(pf::AnimationValue(double(i)));
    };
    // A single step is rejected, and so is an empty key path even with five steps.
    EXPECT_FALSE(Q::animationInterpolationCurveWithKeyPath("transform", 1, 1, fill));
    EXPECT_FALSE(Q::animationInterpolationCurveWithKeyPath("", 5, 1, fill));
    // Three steps give three callback calls and so three values.
    auto animation = Q::animationInterpolationCurveWithKeyPath("opacity", 3, 0.5, fill);
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->values().size(), 3u);
    EXPECT_EQ(animation->duration(), 0.5);
    EXPECT_EQ(animation->keyPath(), "opacity");
}

// A point through a transform, after the perspective divide.
std::array<double, 3> apply(const pf::Transform3D& t, double x, double y, double z)
{
    const auto v = t.apply(x, y, z);
    // Divides x, y and z by the homogeneous w so that transforms with a perspective term give
    // comparable positions.
    return { v[0] / v[3], v[1] / v[3], v[2] / v[3] };
}

void expectNear(const std::array<double, 3>& got, const std::array<double, 3>& want, const std::string& what)
{
    // The tight tolerance allows only floating rounding from the sines and cosines.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9) << what << " [" << i << "]";
}

TEST(LMLQuartzToolkit, CubeRotationsStartFlatAndEndTurnedAndMoved)
{
    const double r = 50;
    struct Case {
        Q::CubeTurn turn;
        const char* name;
        // Where the face's centre and its outward normal's tip end up at the turned end.
        std::array<double, 3> centre, normalTip;
        bool towardsCenter;
    };
    // Worked case: with r 50, CenterToTop moves the origin face to (0,-50,-50), the top of a cube
    // of radius 50 centred at (0,0,-50), and its normal tip one unit further up shows the face now
    // points up. The ToCenter turns run the other way, so their first frame is the turned one.
    const Case cases[] = {
        { Q::CubeTurn::CenterToTop, "CenterToTop", { 0, -r, -r }, { 0, -r - 1, -r }, false },
        { Q::CubeTurn::CenterToBottom, "CenterToBottom", { 0, r, -r }, { 0, r + 1, -r }, false },
        { Q::CubeTurn::CenterToLeft, "CenterToLeft", { -r, 0, -r }, { -r - 1, 0, -r }, false },
        { Q::CubeTurn::CenterToRight, "CenterToRight", { r, 0, -r }, { r + 1, 0, -r }, false },
        { Q::CubeTurn::BottomToCenter, "BottomToCenter", { 0, r, -r }, { 0, r + 1, -r }, true },
        { Q::CubeTurn::TopToCenter, "TopToCenter", { 0, -r, -r }, { 0, -r - 1, -r }, true },
        { Q::CubeTurn::RightToCenter, "RightToCenter", { r, 0, -r }, { r + 1, 0, -r }, true },
        { Q::CubeTurn::LeftToCenter, "LeftToCenter", { -r, 0, -r }, { -r - 1, 0, -r }, true },
    };
    for (const Case& c : cases) {
        // The pose is kept after completion because the group is not removed, and its duration
        // must reach the inner key frames.
        const auto group = Q::cubicAnimation(c.turn, 0.7, r);
        EXPECT_EQ(group->duration(), 0.7);
        EXPECT_FALSE(group->isRemovedOnCompletion());
        const auto frames = Q::keyframesOf(*group);
        ASSERT_TRUE(frames);
        EXPECT_EQ(frames->keyPath(), "transform");
        EXPECT_EQ(frames->duration(), 0.7);
        // There are 20 frames and one linear timing function for each of the 19 gaps between
        // neighbouring frames.
        ASSERT_EQ(frames->values().size(), 20u) << c.name;
        ASSERT_EQ(frames->timingFunctions().size(), 19u) << c.name;
        for (const auto& timing : frames->timingFunctions())
            EXPECT_EQ(timing, pf::TimingFunction::linear());
        // The flat frame is the last one for turns towards the centre and the first one otherwise.
        const pf::Transform3D flat = (c.towardsCenter ? frames->values().back() : frames->values().front()).transform3D();
        const pf::Transform3D turned = (c.towardsCenter ? frames->values().front() : frames->values().back()).transform3D();
        // The flat frame must be the identity: (3,4,5) comes back unchanged.
        expectNear(apply(flat, 3, 4, 5), { 3, 4, 5 }, std::string(c.name) + " flat");
        expectNear(apply(turned, 0, 0, 0), c.centre, std::string(c.name) + " centre");
        expectNear(apply(turned, 0, 0, 1), c.normalTip, std::string(c.name) + " normal");
    }
}

TEST(LMLQuartzToolkit, TransitionOptionsPickTheirPairAndRadius)
{
    struct Case {
        int option;
        double fromRadius, toRadius;
        std::array<double, 3> fromCentre; // the from view's centre at the end
    };
    // The radius is half the extent along the turn: from size 320x480 and to size 100x200 give 240
    // and 100 for the vertical options and 160 and 50 for the horizontal ones.
    const Case cases[] = {
        { 0, 240, 100, { 0, 240, -240 } },   // down: half the heights
        { 1, 240, 100, { 0, -240, -240 } },  // up
        { 2, 160, 50, { 160, 0, -160 } },    // right: half the widths
        { 3, 160, 50, { -160, 0, -160 } },   // left
    };
    for (const Case& c : cases) {
        auto pair = Q::cubeTransitionAnimations(c.option, { 320, 480 }, { 100, 200 }, 0.5);
        ASSERT_TRUE(pair) << c.option;
        expectNear(apply(Q::keyframesOf(*pair->first)->values().back().transform3D(), 0, 0, 0), c.fromCentre, "option " + std::to_string(c.option));
        const auto toStart = apply(Q::keyframesOf(*pair->second)->values().front().transform3D(), 0, 0, 0);
        // Only the depth of the to view's starting centre is checked: it starts its radius behind
        // the screen plane.
        EXPECT_NEAR(std::abs(toStart[2]), c.toRadius, 1e-9) << c.option;
        expectNear(apply(Q::keyframesOf(*pair->second)->values().back().transform3D(), 1, 2, 3), { 1, 2, 3 }, "to view at rest");
    }
    // The valid options are 0 to 3; 4 and -1 give no pair.
    EXPECT_FALSE(Q::cubeTransitionAnimations(4, { 1, 1 }, { 1, 1 }, 1));
    EXPECT_FALSE(Q::cubeTransitionAnimations(-1, { 1, 1 }, { 1, 1 }, 1));
    const pf::Transform3D perspective = Q::cubePerspective();
    // Pins the exact perspective entry and checks that the diagonal stays 1.
    EXPECT_EQ(perspective.m[2][3], -0.001);
    EXPECT_EQ(perspective.m[0][0], 1);
}

TEST(LMLQuartzToolkit, CubeTransitionTurnsBothViewsInOneTransaction)
{
    // Virtual time makes Clock::advance drive the animations step by step; real time is set back
    // at the end.
    pf::Clock::useVirtualTime();
    auto super = std::make_shared<pf::View>(pf::Rect { 0, 0, 320, 50 });
    auto from = std::make_shared<pf::View>(pf::Rect { 0, 0, 320, 50 }), to = std::make_shared<pf::View>(pf::Rect { 0, 0, 320, 50 });
    from->setBackgroundColor(pf::Color::red());
    to->setBackgroundColor(pf::Color::blue());
    super->addSubview(from);
    super->addSubview(to);
    int completions = 0;
    // With from missing, no animation is added and the completion is not called, since the count
    // is still 0 at the half-way check.
    Q::cubeTransitionSuperView(super, nullptr, to, 0.6, 0, [&] { completions++; }); // nothing without both views
    EXPECT_FALSE(to->layer()->animationForKey("cubeTo"));
    Q::cubeTransitionSuperView(super, from, to, 0.6, 0, [&] { completions++; });
    EXPECT_EQ(super->layer()->sublayerTransform(), Q::cubePerspective());
    ASSERT_TRUE(from->layer()->animationForKey("cubeFrom"));
    ASSERT_TRUE(to->layer()->animationForKey("cubeTo"));
    // The tick starts both animations at the current virtual time, so advancing 0.3 lands at half
    // of 0.6.
    pf::Animator::shared().tick();
    // Half way the from view has turned 45° down about x and the to view comes from the top.
    pf::Clock::advance(0.3);
    const pf::Transform3D half = from->layer()->presentation().fullTransform();
    // The radius is 25, half the height of 50; at 45 degrees the translation is 25·sin ≈ 17.68
    // down and 25·(1−cos) ≈ 7.32 back.
    const pf::Transform3D want = pf::Transform3D::makeRotation(M_PI / 4, -1, 0, 0).concat(pf::Transform3D::makeTranslation(0, 25 * std::sin(M_PI / 4), -25 * (1 - std::cos(M_PI / 4))));
    // The turn exactly; the translation moves straight between two key frames (on the chord of
    // the circle they lie on), so it is a little off the circle half way between them.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(half.m[i][j], want.m[i][j], i < 3 ? 1e-6 : 0.05) << i << "," << j;
    // Rendered at scale 2, so pixel (320,20) is the point (160,10) and (320,80) is (160,40).
    auto frame = pf::Renderer::renderView(*super, 2);
    EXPECT_EQ(frame->pixelAt(320, 20), pf::Color::blue()); // the to view above the shared edge
    EXPECT_EQ(frame->pixelAt(320, 80), pf::Color::red());  // the from view below it
    EXPECT_EQ(completions, 0);
    // 0.3 + 0.31 passes the 0.6 duration, so the completion fires exactly once.
    pf::Clock::advance(0.31);
    EXPECT_EQ(completions, 1);
    // Kept at their ends: the to view faces the viewer.
    EXPECT_EQ(pf::Renderer::renderView(*super, 2)->pixelAt(320, 50), pf::Color::blue());
    // An option out of range commits without animating and still completes.
    Q::cubeTransitionSuperView(super, from, to, 0.6, 7, [&] { completions++; });
    // A single tick delivers the completion of the out-of-range option.
    pf::Animator::shared().tick();
    EXPECT_EQ(completions, 2);
    pf::Clock::useRealTime();
}

} // namespace
