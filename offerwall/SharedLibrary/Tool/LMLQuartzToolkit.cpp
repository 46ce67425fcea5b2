/*
 * Draws paths, fills, strokes, images and gradients into a graphics context, each wrapped in a
 * SavedState so transforms, colours and clips do not leak to the caller. Rounded rectangles are
 * traced as a unit path with radius-1 corners under a scaled transform. The cube transition flows
 * from cubeTransitionSuperView to cubeTransitionAnimations, which picks two CubeTurns and their
 * radii from the option. It then reaches cubicAnimation, which fills 20 key frames through
 * animationInterpolationCurveWithKeyPath.
 */
#include "offerwall/SharedLibrary/Tool/LMLQuartzToolkit.h"

#include "platform/ui/Color.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"

#include <cmath>

namespace {

pf::Color colorOf(const LMLColorComponents& c) { return pf::Color::rgba(c[0], c[1], c[2], c[3]); }

// Saves the context's state for the scope.
struct SavedState {
    // Restores in the destructor, so every return path, early ones included, puts back the
    // caller's transform, colours, line width and clip.
    explicit SavedState(pf::GraphicsContext& context) : context(context) { context.saveGState(); }
    ~SavedState() { context.restoreGState(); }
    pf::GraphicsContext& context;
};

// The rounded path in a unit where the corners have radius 1: w x h.
void addUnitRoundedPath(pf::GraphicsContext& context, double w, double h)
{
    // Traces from the middle of the right edge through all four corners; each arc rounds the
    // corner at its first point with radius 1, which the caller's scale turns into the real
    // radius.
    context.moveToPoint(w, h / 2);
    context.addArcToPoint(w, h, w / 2, h, 1);
    context.addArcToPoint(0, h, 0, h / 2, 1);
    context.addArcToPoint(0, 0, w / 2, 0, 1);
    context.addArcToPoint(w, 0, w, h / 2, 1);
    context.closePath();
}

void addShape(pf::GraphicsContext& context, const pf::Rect& rect, double radius)
{
    // A positive radius takes the half-pixel path, so a rounded shape sits 0.5 inside each edge of
    // the plain rectangle drawn otherwise.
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
    // Locations are passed only when there is exactly one per colour; three colours with two
    // locations pass none at all.
    return pf::Gradient(std::move(list), locations.size() == colors.size() ? locations : std::vector<double>());
}

int gradientOptions(bool before, bool after)
{
    // The options are bit flags: both false gives 0, so the gradient is not painted past its start
    // or its end.
    return (before ? pf::Gradient::DrawsBeforeStartLocation : 0) | (after ? pf::Gradient::DrawsAfterEndLocation : 0);
}

constexpr double kDegrees = M_PI / 180.0;

} // namespace

// ---- Drawing

void LMLQuartzToolkit::addRoundedRectToPath(pf::GraphicsContext& context, const pf::Rect& rect, double radius)
{
    if (radius <= 0) {
        context.addRect(rect);
        return;
    }
    SavedState saved(context);
    // Example: rect (10, 20, 100, 40) with radius 5 gives inner (11, 21, 99, 39). The move lands
    // at (10.5, 20.5) and the unit path is 19.8 by 7.8, which the scale turns back into 99 by 39,
    // ending at (109.5, 59.5).
    const pf::Rect inner { rect.origin.x + 1, rect.origin.y + 1, rect.size.width - 1, rect.size.height - 1 };
    context.translateCTM(inner.origin.x - 0.5, inner.origin.y - 0.5);
    context.scaleCTM(radius, radius);
    addUnitRoundedPath(context, inner.size.width / radius, inner.size.height / radius);
}

void LMLQuartzToolkit::addRoundedRectToPath(pf::GraphicsContext& context, const pf::Rect& rect, double cornerWidth, double cornerHeight)
{
    // Only 0 is checked, since it would divide by zero below; negative corner sizes go on to the
    // scaled path.
    if (cornerWidth == 0 || cornerHeight == 0) {
        context.addRect(rect);
        return;
    }
    SavedState saved(context);
    // There is no half-pixel inset here, unlike the radius overload: the path starts at the
    // rectangle's own origin.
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
    // Starts a fresh path, so a path the caller left in the context is not filled along with this
    // shape.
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
    // Each side is its own subpath, so the corners are not joined; for (0, 0, 10, 5) the first
    // side runs (0,0)-(10,0) and the last runs (0,5)-(0,0).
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
    // Only negative widths become 1; a width of 0 is passed through unchanged.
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
    // Keeps the gradient inside the rectangle even though the extend flags paint it beyond its end
    // points; SavedState lifts the clip afterwards.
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

// ---- Animations

std::shared_ptr<pf::KeyframeAnimation> LMLQuartzToolkit::animationInterpolationCurveWithKeyPath(const std::string& keyPath, int count,
                                                                                                double duration, const StepBlock& block)
{
    if (keyPath.empty() || count < 2)
        return nullptr;
    auto animation = pf::KeyframeAnimation::animationWithKeyPath(keyPath);
    std::vector<pf::AnimationValue> values;
    std::vector<pf::TimingFunction> timings;
    // The block runs once per step, in order, and appends to values and timings itself; with no
    // block both lists stay empty.
    for (int i = 0; i < count; ++i)
        if (block)
            block(values, timings, i, count);
    animation->setValues(std::move(values));
    animation->setTimingFunctions(std::move(timings));
    animation->setDuration(duration);
    return animation;
}

std::shared_ptr<pf::AnimationGroup> LMLQuartzToolkit::cubicAnimation(CubeTurn turn, double duration, double radius)
{
    // towardsCenter plays the same motion backwards, so each turn into the centre reuses its
    // outward twin's signs and axis.
    struct Motion {
        bool towardsCenter;
        double sx, sy; // the translation's x and y: sign times r sin a
        double ax, ay; // the axis
    };
    Motion motion {};
    switch (turn) {
    case CubeTurn::CenterToTop: motion = { false, 0, -1, 1, 0 }; break;
    case CubeTurn::CenterToBottom: motion = { false, 0, 1, -1, 0 }; break;
    case CubeTurn::CenterToLeft: motion = { false, -1, 0, 0, -1 }; break;
    case CubeTurn::CenterToRight: motion = { false, 1, 0, 0, 1 }; break;
    // Each X-to-centre row repeats the numbers of its centre-to-X row, with towardsCenter set.
    case CubeTurn::BottomToCenter: motion = { true, 0, 1, -1, 0 }; break;
    case CubeTurn::TopToCenter: motion = { true, 0, -1, 1, 0 }; break;
    case CubeTurn::RightToCenter: motion = { true, 1, 0, 0, 1 }; break;
    case CubeTurn::LeftToCenter: motion = { true, -1, 0, 0, -1 }; break;
    }
    auto frames = animationInterpolationCurveWithKeyPath(
        "transform", kCubeSteps, duration, [&](std::vector<pf::AnimationValue>& values, std::vector<pf::TimingFunction>& timings, int i, int n) {
            const int k = motion.towardsCenter ? n - 1 - i : i;
            // The angle runs from 0 to 90 degrees in n - 1 equal steps: n = 20 gives about 4.74
            // degrees each.
            const double a = k * 90.0 / (n - 1) * kDegrees;
            // At angle a the face shifts sideways by r sin a and back by r(1 - cos a): with r = 50
            // at 90 degrees that is 50 each way, and a = 0 gives no shift.
            const pf::Transform3D moved = pf::Transform3D::makeTranslation(motion.sx * radius * std::sin(a), motion.sy * radius * std::sin(a),
                                                                           -radius * (1 - std::cos(a)));
            // Translated first, then rotated: the rotation acts on points before the translation.
            values.push_back(pf::Transform3D::makeRotation(a, motion.ax, motion.ay, 0).concat(moved));
            // One timing function per gap between frames: n frames get n - 1 linear timings.
            if (i > 0)
                timings.push_back(pf::TimingFunction::linear());
        });
    auto group = pf::AnimationGroup::animation();
    group->setAnimations({ frames });
    group->setDuration(duration);
    group->setRemovedOnCompletion(false);
    return group;
}

std::shared_ptr<pf::KeyframeAnimation> LMLQuartzToolkit::keyframesOf(const pf::AnimationGroup& group)
{
    // Null when the group is empty or when its first animation is not a key-frame animation.
    return group.animations().empty() ? nullptr : std::dynamic_pointer_cast<pf::KeyframeAnimation>(group.animations().front());
}

std::optional<std::pair<std::shared_ptr<pf::AnimationGroup>, std::shared_ptr<pf::AnimationGroup>>>
LMLQuartzToolkit::cubeTransitionAnimations(int option, pf::Size fromSize, pf::Size toSize, double duration)
{
    struct Pair {
        CubeTurn from, to;
        bool byHeight;
    };
    // Indexed by option: the from view leaves toward one side while the to view enters from the
    // opposite one; byHeight marks the vertical turns.
    static const Pair pairs[] = {
        { CubeTurn::CenterToBottom, CubeTurn::TopToCenter, true },
        { CubeTurn::CenterToTop, CubeTurn::BottomToCenter, true },
        { CubeTurn::CenterToRight, CubeTurn::LeftToCenter, false },
        { CubeTurn::CenterToLeft, CubeTurn::RightToCenter, false },
    };
    if (option < 0 || option > 3)
        return std::nullopt;
    const Pair& p = pairs[option];
    // The radius is half the dimension across the turn: a 320 by 480 view gets 240 for options 0
    // and 1, and 160 for 2 and 3.
    const double fromRadius = (p.byHeight ? fromSize.height : fromSize.width) / 2;
    const double toRadius = (p.byHeight ? toSize.height : toSize.width) / 2;
    return std::make_pair(cubicAnimation(p.from, duration, fromRadius), cubicAnimation(p.to, duration, toRadius));
}

void LMLQuartzToolkit::cubeTransitionSuperView(const std::shared_ptr<pf::View>& superView, const std::shared_ptr<pf::View>& fromView,
                                               const std::shared_ptr<pf::View>& toView, double duration, int option,
                                               std::function<void()> completion)
{
    if (!fromView || !toView)
        return;
    if (superView)
        superView->layer()->setSublayerTransform(cubePerspective());
    pf::Transaction::begin();
    pf::Transaction::setAnimationDuration(duration);
    // Set before the animations are added; when the option adds none, the transaction has nothing
    // to wait for.
    pf::Transaction::setCompletionBlock(std::move(completion));
    if (auto pair = cubeTransitionAnimations(option, fromView->frame().size, toView->frame().size, duration)) {
        fromView->layer()->addAnimation(pair->first, "cubeFrom");
        toView->layer()->addAnimation(pair->second, "cubeTo");
    }
    pf::Transaction::commit();
}

pf::Transform3D LMLQuartzToolkit::cubePerspective()
{
    pf::Transform3D t;
    // The one non-identity entry scales points by their depth, so the turning faces show
    // perspective.
    t.m[2][3] = -0.001;
    return t;
}
