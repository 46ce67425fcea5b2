#pragma once

#include "platform/ui/AnimationGroup.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/KeyframeAnimation.h"
#include "platform/ui/TimingFunction.h"
#include "platform/ui/Transform3D.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pf {
class GraphicsContext;
class Image;
class View;
}

// Colour components: red, green, blue and alpha, 0 to 1, in the device RGB space.
using LMLColorComponents = std::array<double, 4>;

// The kit's drawing building blocks (rounded rectangles, fills and strokes, lines, images and
// gradients into a graphics context), and the cube rotations and transition on the platform's 3-D layers. Every drawing
// operation saves the context's state first and restores it at the end.
class LMLQuartzToolkit {
public:
    // ---- Paths and drawing
    // A closed rounded rectangle on half-pixel lines (inset by 0.5 and moved by 0.5), corners of the
    // radius; radius 0 or less adds the plain rectangle.
    static void addRoundedRectToPath(pf::GraphicsContext& context, const pf::Rect& rect, double radius);
    // Elliptical corners of that width and height from the rectangle's own origin; either 0 adds
    // the plain rectangle.
    static void addRoundedRectToPath(pf::GraphicsContext& context, const pf::Rect& rect, double cornerWidth, double cornerHeight);
    // Fills (or strokes) the rounded rectangle (radius > 0) or the plain one; nothing without colour.
    static void drawRect_fill(pf::GraphicsContext& context, const pf::Rect& rect, const std::optional<LMLColorComponents>& fill,
                              double radius);
    static void drawRect_stroke(pf::GraphicsContext& context, const pf::Rect& rect, const std::optional<LMLColorComponents>& stroke,
                                double radius, double width);
    // The four sides as separate line segments.
    static void strokeRect(pf::GraphicsContext& context, const pf::Rect& rect, const std::optional<LMLColorComponents>& stroke,
                           double width);
    // A line in the colour (width 1 when negative).
    static void strokeLine(pf::GraphicsContext& context, const std::optional<LMLColorComponents>& stroke, pf::Point start,
                           pf::Point end, double width);
    static void drawImage(pf::GraphicsContext& context, const std::shared_ptr<pf::Image>& image, const pf::Rect& rect);
    // Gradients through the colours at the locations (evenly spread when none), clipped to the
    // rectangle; nothing with fewer than one colour.
    static void drawLinearGradient(pf::GraphicsContext& context, const pf::Rect& rect, const std::vector<LMLColorComponents>& colors,
                                   const std::vector<double>& locations, pf::Point start, pf::Point end, bool extendsPastStart,
                                   bool extendsPastEnd);
    static void drawRadialGradient(pf::GraphicsContext& context, const pf::Rect& rect, const std::vector<LMLColorComponents>& colors,
                                   const std::vector<double>& locations, pf::Point startCenter, double startRadius,
                                   pf::Point endCenter, double endRadius, bool extendsPastStart, bool extendsPastEnd);

    // ---- Animations
    // What the block of the builder fills: values, timing functions, step i of n.
    using StepBlock = std::function<void(std::vector<pf::AnimationValue>& values, std::vector<pf::TimingFunction>& timings, int i, int n)>;
    // A key-frame animation of the key path through the values the block gives for steps 0 to
    // n - 1, with the timing functions it gives and the duration; none when the key path is
    // empty or n < 2.
    static std::shared_ptr<pf::KeyframeAnimation> animationInterpolationCurveWithKeyPath(const std::string& keyPath, int count,
                                                                                         double duration, const StepBlock& block);
    static constexpr int kCubeSteps = 20;
    enum class CubeTurn { CenterToTop, CenterToBottom, CenterToLeft, CenterToRight, BottomToCenter, TopToCenter, RightToCenter, LeftToCenter };
    // A quarter turn of a face about an edge of a cube of the radius: 20 key frames of "transform"
    // (translated, then rotated) in a group of the same duration that is kept when it completes.
    static std::shared_ptr<pf::AnimationGroup> cubicAnimation(CubeTurn turn, double duration, double radius);
    // The group's one key-frame animation.
    static std::shared_ptr<pf::KeyframeAnimation> keyframesOf(const pf::AnimationGroup& group);

    // The cube transition's pair of rotations (from view, to view) for an option 0-3 and the two
    // views' sizes: 0 down, 1 up (radius half the height), 2 right, 3 left (half the width).
    // Nothing for any other option.
    static std::optional<std::pair<std::shared_ptr<pf::AnimationGroup>, std::shared_ptr<pf::AnimationGroup>>>
    cubeTransitionAnimations(int option, pf::Size fromSize, pf::Size toSize, double duration);
    // Runs the cube transition: the super view's sublayers get the cube's perspective, and in one
    // transaction of the duration the two views turn (under the keys "cubeFrom" and "cubeTo");
    // the completion runs when both have stopped (at the next tick when the option animates
    // nothing). Nothing happens without both views.
    static void cubeTransitionSuperView(const std::shared_ptr<pf::View>& superView, const std::shared_ptr<pf::View>& fromView,
                                        const std::shared_ptr<pf::View>& toView, double duration, int option,
                                        std::function<void()> completion);
    // The perspective the super view's sublayers get: identity with m[2][3] = -0.001.
    static pf::Transform3D cubePerspective();
};
