#include "offerwall/SharedLibrary/Tool/LMLQuartzToolkit.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Q = LMLQuartzToolkit;
constexpr LMLColorComponents kRed { 1, 0, 0, 1 };
constexpr LMLColorComponents kBlue { 0, 0, 1, 1 };

// Draws on a white 40 x 40 canvas at scale 1.
std::shared_ptr<pf::Image> paint(const std::function<void(pf::GraphicsContext&)>& draw)
{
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
    Q::addRoundedRectToPath(g, { 3, 4, 10, 20 }, 0);
    const pf::AffineTransform before = g.getCTM();
    EXPECT_FALSE(g.isPathEmpty());
    g.beginPath();
    Q::addRoundedRectToPath(g, { 3, 4, 10, 20 }, 5);
    EXPECT_EQ(g.getCTM(), before); // the state is restored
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
        Q::drawRadialGradient(g, { 0, 20, 40, 20 }, { kBlue, kRed }, {}, { 20, 30 }, 0, { 20, 30 }, 10, false, true);
    });
    EXPECT_GT(image->pixelAt(1, 10).r, 0.9);
    EXPECT_GT(image->pixelAt(38, 10).b, 0.9);
    EXPECT_GT(image->pixelAt(20, 30).b, 0.8);   // the radial centre
    EXPECT_GT(image->pixelAt(1, 21).r, 0.9);    // past the end radius, extended
    auto none = paint([](pf::GraphicsContext& g) { Q::drawLinearGradient(g, { 0, 0, 40, 40 }, {}, {}, { 0, 0 }, { 40, 0 }, true, true); });
    EXPECT_TRUE(isWhite(none, 20, 20));
}

TEST(LMLQuartzToolkit, KeyframeBuilderNeedsAKeyPathAndTwoSteps)
{
    auto fill = [](std::vector<LMLTransform3D>& values, std::vector<pf::TimingFunction>&, int, int) {
        values.push_back(LMLTransform3D::identity());
    };
    EXPECT_FALSE(Q::animationInterpolationCurveWithKeyPath("transform", 1, 1, fill));
    EXPECT_FALSE(Q::animationInterpolationCurveWithKeyPath("", 5, 1, fill));
    auto table = Q::animationInterpolationCurveWithKeyPath("opacity", 3, 0.5, fill);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->values.size(), 3u);
    EXPECT_EQ(table->duration, 0.5);
    EXPECT_EQ(table->keyPath, "opacity");
}

void expectNear(const std::array<double, 3>& got, const std::array<double, 3>& want, const std::string& what)
{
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
        const Q::AnimationGroup group = Q::cubicAnimation(c.turn, 0.7, r);
        EXPECT_EQ(group.duration, 0.7);
        EXPECT_FALSE(group.removedOnCompletion);
        EXPECT_EQ(group.animation.keyPath, "transform");
        ASSERT_EQ(group.animation.values.size(), 20u) << c.name;
        ASSERT_EQ(group.animation.timingFunctions.size(), 19u) << c.name;
        for (const auto& timing : group.animation.timingFunctions)
            EXPECT_EQ(timing, pf::TimingFunction::linear());
        const LMLTransform3D& flat = c.towardsCenter ? group.animation.values.back() : group.animation.values.front();
        const LMLTransform3D& turned = c.towardsCenter ? group.animation.values.front() : group.animation.values.back();
        expectNear(flat.apply(3, 4, 5), { 3, 4, 5 }, std::string(c.name) + " flat");
        expectNear(turned.apply(0, 0, 0), c.centre, std::string(c.name) + " centre");
        expectNear(turned.apply(0, 0, 1), c.normalTip, std::string(c.name) + " normal");
    }
}

TEST(LMLQuartzToolkit, TransitionOptionsPickTheirPairAndRadius)
{
    struct Case {
        int option;
        double fromRadius, toRadius;
        std::array<double, 3> fromCentre; // the from view's centre at the end
    };
    const Case cases[] = {
        { 0, 240, 100, { 0, 240, -240 } },   // down: half the heights
        { 1, 240, 100, { 0, -240, -240 } },  // up
        { 2, 160, 50, { 160, 0, -160 } },    // right: half the widths
        { 3, 160, 50, { -160, 0, -160 } },   // left
    };
    for (const Case& c : cases) {
        auto pair = Q::cubeTransitionAnimations(c.option, { 320, 480 }, { 100, 200 }, 0.5);
        ASSERT_TRUE(pair) << c.option;
        expectNear(pair->first.animation.values.back().apply(0, 0, 0), c.fromCentre, "option " + std::to_string(c.option));
        const auto toStart = pair->second.animation.values.front().apply(0, 0, 0);
        EXPECT_NEAR(std::abs(toStart[2]), c.toRadius, 1e-9) << c.option;
        EXPECT_TRUE(pair->second.animation.values.back().apply(1, 2, 3) == (std::array<double, 3> { 1, 2, 3 }));
    }
    EXPECT_FALSE(Q::cubeTransitionAnimations(4, { 1, 1 }, { 1, 1 }, 1));
    EXPECT_FALSE(Q::cubeTransitionAnimations(-1, { 1, 1 }, { 1, 1 }, 1));
    const LMLTransform3D perspective = Q::cubePerspective();
    EXPECT_EQ(perspective.m[2][3], -0.001);
    EXPECT_EQ(perspective.m[0][0], 1);
}

} // namespace
