#include "offerwall/SharedLibrary/Tool/LMLQuartzToolkit.h"

#include "platform/ui/Color.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

#include <cmath>

namespace {

pf::Color colorOf(const LMLColorComponents& c) { return pf::Color::rgba(c[0], c[1], c[2], c[3]); }

// Saves the context's state for the scope.
struct SavedState {
    explicit SavedState(pf::GraphicsContext& context) : context(context) { context.saveGState(); }
    ~SavedState() { context.restoreGState(); }
    pf::GraphicsContext& context;
};

// The rounded path in a unit where the corners have radius 1: w x h.
void addUnitRoundedPath(pf::GraphicsContext& context, double w, double h)
{
    context.moveToPoint(w, h / 2);
    context.addArcToPoint(w, h, w / 2, h, 1);
    context.addArcToPoint(0, h, 0, h / 2, 1);
    context.addArcToPoint(0, 0, w / 2, 0, 1);
    context.addArcToPoint(w, 0, w, h / 2, 1);
    context.closePath();
}

void addShape(pf::GraphicsContext& context, const pf::Rect& rect, double radius)
{
    if (radius > 0)
        LMLQuartzToolkit::addRoundedRectToPath(context, rect, radius);
    else
        context.addRect(rect);
}

pf::Gradient gradientOf(const std::vector<LMLColorComponents>& colors, const std::vector<double>& locations)
{
    std::vector<pf::Color> list;
    for (const auto& c : colors)
        list.push_back(colorOf(c));
    return pf::Gradient(std::move(list), locations.size() == colors.size() ? locations : std::vector<double>());
}

int gradientOptions(bool before, bool after)
{
    return (before ? pf::Gradient::DrawsBeforeStartLocation : 0) | (after ? pf::Gradient::DrawsAfterEndLocation : 0);
}

constexpr double kDegrees = M_PI / 180.0;

} // namespace

// ---- LMLTransform3D

LMLTransform3D LMLTransform3D::identity()
{
    LMLTransform3D t;
    for (int i = 0; i < 4; ++i)
        t.m[i][i] = 1;
    return t;
}

LMLTransform3D LMLTransform3D::translation(double tx, double ty, double tz)
{
    LMLTransform3D t = identity();
    t.m[3][0] = tx;
    t.m[3][1] = ty;
    t.m[3][2] = tz;
    return t;
}

LMLTransform3D LMLTransform3D::rotation(double angle, double x, double y, double z)
{
    const double length = std::sqrt(x * x + y * y + z * z);
    if (length == 0)
        return identity();
    x /= length;
    y /= length;
    z /= length;
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    LMLTransform3D r = identity();
    r.m[0] = { t * x * x + c, t * x * y + z * s, t * x * z - y * s, 0 };
    r.m[1] = { t * x * y - z * s, t * y * y + c, t * y * z + x * s, 0 };
    r.m[2] = { t * x * z + y * s, t * y * z - x * s, t * z * z + c, 0 };
    return r;
}

LMLTransform3D LMLTransform3D::concat(const LMLTransform3D& other) const
{
    LMLTransform3D out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                out.m[i][j] += m[i][k] * other.m[k][j];
    return out;
}

std::array<double, 3> LMLTransform3D::apply(double x, double y, double z) const
{
    const double v[4] = { x, y, z, 1 };
    double out[4] = { 0, 0, 0, 0 };
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
            out[j] += v[k] * m[k][j];
    return { out[0] / out[3], out[1] / out[3], out[2] / out[3] };
}

// ---- Drawing

void LMLQuartzToolkit::addRoundedRectToPath(pf::GraphicsContext& context, const pf::Rect& rect, double radius)
{
    if (radius <= 0) {
        context.addRect(rect);
        return;
    }
    SavedState saved(context);
    const pf::Rect inner { rect.origin.x + 1, rect.origin.y + 1, rect.size.width - 1, rect.size.height - 1 };
    context.translateCTM(inner.origin.x - 0.5, inner.origin.y - 0.5);
    context.scaleCTM(radius, radius);
    addUnitRoundedPath(context, inner.size.width / radius, inner.size.height / radius);
}

void LMLQuartzToolkit::addRoundedRectToPath(pf::GraphicsContext& context, const pf::Rect& rect, double cornerWidth, double cornerHeight)
{
    if (cornerWidth == 0 || cornerHeight == 0) {
        context.addRect(rect);
        return;
    }
    SavedState saved(context);
    context.translateCTM(rect.origin.x, rect.origin.y);
    context.scaleCTM(cornerWidth, cornerHeight);
    addUnitRoundedPath(context, rect.size.width / cornerWidth, rect.size.height / cornerHeight);
}

void LMLQuartzToolkit::drawRect_fill(pf::GraphicsContext& context, const pf::Rect& rect, const std::optional<LMLColorComponents>& fill,
                                     double radius)
{
    if (!fill)
        return;
    SavedState saved(context);
    context.setFillColor(colorOf(*fill));
    context.beginPath();
    addShape(context, rect, radius);
    context.fillPath();
}

void LMLQuartzToolkit::drawRect_stroke(pf::GraphicsContext& context, const pf::Rect& rect,
                                       const std::optional<LMLColorComponents>& stroke, double radius, double width)
{
    if (!stroke)
        return;
    SavedState saved(context);
    context.setStrokeColor(colorOf(*stroke));
    context.setLineWidth(width);
    context.beginPath();
    addShape(context, rect, radius);
    context.strokePath();
}

void LMLQuartzToolkit::strokeRect(pf::GraphicsContext& context, const pf::Rect& rect, const std::optional<LMLColorComponents>& stroke,
                                  double width)
{
    if (!stroke)
        return;
    SavedState saved(context);
    context.setStrokeColor(colorOf(*stroke));
    context.setLineWidth(width);
    const double x0 = rect.origin.x, y0 = rect.origin.y, x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
    const double sides[4][4] = { { x0, y0, x1, y0 }, { x1, y0, x1, y1 }, { x1, y1, x0, y1 }, { x0, y1, x0, y0 } };
    context.beginPath();
    for (const auto& side : sides) {
        context.moveToPoint(side[0], side[1]);
        context.addLineToPoint(side[2], side[3]);
    }
    context.strokePath();
}

void LMLQuartzToolkit::strokeLine(pf::GraphicsContext& context, const std::optional<LMLColorComponents>& stroke, pf::Point start,
                                  pf::Point end, double width)
{
    if (!stroke)
        return;
    SavedState saved(context);
    context.setStrokeColor(colorOf(*stroke));
    context.setLineWidth(width < 0 ? 1.0 : width);
    context.beginPath();
    context.moveToPoint(start.x, start.y);
    context.addLineToPoint(end.x, end.y);
    context.strokePath();
}

void LMLQuartzToolkit::drawImage(pf::GraphicsContext& context, const std::shared_ptr<pf::Image>& image, const pf::Rect& rect)
{
    if (!image)
        return;
    SavedState saved(context);
    context.drawImage(*image, rect);
}

void LMLQuartzToolkit::drawLinearGradient(pf::GraphicsContext& context, const pf::Rect& rect,
                                          const std::vector<LMLColorComponents>& colors, const std::vector<double>& locations,
                                          pf::Point start, pf::Point end, bool extendsPastStart, bool extendsPastEnd)
{
    if (colors.empty())
        return;
    SavedState saved(context);
    context.clipToRect(rect);
    context.drawLinearGradient(gradientOf(colors, locations), start, end, gradientOptions(extendsPastStart, extendsPastEnd));
}

void LMLQuartzToolkit::drawRadialGradient(pf::GraphicsContext& context, const pf::Rect& rect,
                                          const std::vector<LMLColorComponents>& colors, const std::vector<double>& locations,
                                          pf::Point startCenter, double startRadius, pf::Point endCenter, double endRadius,
                                          bool extendsPastStart, bool extendsPastEnd)
{
    if (colors.empty())
        return;
    SavedState saved(context);
    context.clipToRect(rect);
    context.drawRadialGradient(gradientOf(colors, locations), startCenter, startRadius, endCenter, endRadius,
                               gradientOptions(extendsPastStart, extendsPastEnd));
}

// ---- Animation tables

std::optional<LMLQuartzToolkit::KeyframeTable> LMLQuartzToolkit::animationInterpolationCurveWithKeyPath(
    const std::string& keyPath, int count, double duration, const StepBlock& block)
{
    if (keyPath.empty() || count < 2)
        return std::nullopt;
    KeyframeTable table { keyPath, {}, {}, duration };
    for (int i = 0; i < count; ++i)
        if (block)
            block(table.values, table.timingFunctions, i, count);
    return table;
}

LMLQuartzToolkit::AnimationGroup LMLQuartzToolkit::cubicAnimation(CubeTurn turn, double duration, double radius)
{
    struct Motion {
        bool towardsCenter;
        double sx, sy;       // the translation's x and y: sign times r sin a
        double ax, ay;       // the axis
    };
    Motion motion {};
    switch (turn) {
    case CubeTurn::CenterToTop: motion = { false, 0, -1, 1, 0 }; break;
    case CubeTurn::CenterToBottom: motion = { false, 0, 1, -1, 0 }; break;
    case CubeTurn::CenterToLeft: motion = { false, -1, 0, 0, -1 }; break;
    case CubeTurn::CenterToRight: motion = { false, 1, 0, 0, 1 }; break;
    case CubeTurn::BottomToCenter: motion = { true, 0, 1, -1, 0 }; break;
    case CubeTurn::TopToCenter: motion = { true, 0, -1, 1, 0 }; break;
    case CubeTurn::RightToCenter: motion = { true, 1, 0, 0, 1 }; break;
    case CubeTurn::LeftToCenter: motion = { true, -1, 0, 0, -1 }; break;
    }
    auto table = animationInterpolationCurveWithKeyPath(
        "transform", kCubeSteps, duration, [&](std::vector<LMLTransform3D>& values, std::vector<pf::TimingFunction>& timings, int i, int n) {
            const int k = motion.towardsCenter ? n - 1 - i : i;
            const double a = k * 90.0 / (n - 1) * kDegrees;
            const LMLTransform3D moved = LMLTransform3D::translation(motion.sx * radius * std::sin(a), motion.sy * radius * std::sin(a),
                                                                     -radius * (1 - std::cos(a)));
            // Translated first, then rotated: the rotation acts on points before the translation.
            values.push_back(LMLTransform3D::rotation(a, motion.ax, motion.ay, 0).concat(moved));
            if (i > 0)
                timings.push_back(pf::TimingFunction::linear());
        });
    return AnimationGroup { std::move(*table), duration, false };
}

std::optional<std::pair<LMLQuartzToolkit::AnimationGroup, LMLQuartzToolkit::AnimationGroup>>
LMLQuartzToolkit::cubeTransitionAnimations(int option, pf::Size fromSize, pf::Size toSize, double duration)
{
    struct Pair {
        CubeTurn from, to;
        bool byHeight;
    };
    static const Pair pairs[] = {
        { CubeTurn::CenterToBottom, CubeTurn::TopToCenter, true },
        { CubeTurn::CenterToTop, CubeTurn::BottomToCenter, true },
        { CubeTurn::CenterToRight, CubeTurn::LeftToCenter, false },
        { CubeTurn::CenterToLeft, CubeTurn::RightToCenter, false },
    };
    if (option < 0 || option > 3)
        return std::nullopt;
    const Pair& p = pairs[option];
    const double fromRadius = (p.byHeight ? fromSize.height : fromSize.width) / 2;
    const double toRadius = (p.byHeight ? toSize.height : toSize.width) / 2;
    return std::make_pair(cubicAnimation(p.from, duration, fromRadius), cubicAnimation(p.to, duration, toRadius));
}

LMLTransform3D LMLQuartzToolkit::cubePerspective()
{
    LMLTransform3D t = LMLTransform3D::identity();
    t.m[2][3] = -0.001;
    return t;
}
