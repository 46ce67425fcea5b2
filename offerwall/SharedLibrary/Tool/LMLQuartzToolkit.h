#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/TimingFunction.h"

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
}

// A 3D transform in the platform's layout: a 4 x 4 matrix applied to row vectors (x, y, z, 1), the
// translation in the last row. The value of the cube rotations' key frames.
struct LMLTransform3D {
    std::array<std::array<double, 4>, 4> m {};

    static LMLTransform3D identity();
    static LMLTransform3D translation(double tx, double ty, double tz);
    // Rotation by an angle (radians) about an axis through the origin (normalised here).
    static LMLTransform3D rotation(double angle, double x, double y, double z);
    // This transform followed by another: p * (*this) * other.
    LMLTransform3D concat(const LMLTransform3D& other) const;
    std::array<double, 3> apply(double x, double y, double z) const;
};

// Colour components: red, green, blue and alpha, 0 to 1, in the device RGB space.
using LMLColorComponents = std::array<double, 4>;

// The kit's drawing building blocks (rounded rectangles, fills and strokes, lines, images and
// gradients into a graphics context), and the key-frame tables of its cube rotations. Every drawing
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

    // ---- Animation tables
    // A key-frame animation of transforms: its key path, values, the timing function between each
    // pair of values, and duration.
    struct KeyframeTable {
        std::string keyPath;
        std::vector<LMLTransform3D> values;
        std::vector<pf::TimingFunction> timingFunctions;
        double duration = 0;
    };
    // What the block of the builder fills: values, timing functions, step i of n.
    using StepBlock = std::function<void(std::vector<LMLTransform3D>& values, std::vector<pf::TimingFunction>& timings, int i, int n)>;
    // Nothing when the key path is empty or n < 2.
    static std::optional<KeyframeTable> animationInterpolationCurveWithKeyPath(const std::string& keyPath, int count,
                                                                                double duration, const StepBlock& block);
    // A group of one key-frame table, with the same duration, kept when it completes.
    struct AnimationGroup {
        KeyframeTable animation;
        double duration = 0;
        bool removedOnCompletion = false;
    };
    static constexpr int kCubeSteps = 20;
    enum class CubeTurn { CenterToTop, CenterToBottom, CenterToLeft, CenterToRight, BottomToCenter, TopToCenter, RightToCenter, LeftToCenter };
    static AnimationGroup cubicAnimation(CubeTurn turn, double duration, double radius);

    // The cube transition's pair of rotations (from view, to view) for an option 0-3 and the two
    // views' sizes: 0 down, 1 up (radius half the height), 2 right, 3 left (half the width).
    // Nothing for any other option.
    static std::optional<std::pair<AnimationGroup, AnimationGroup>> cubeTransitionAnimations(int option, pf::Size fromSize,
                                                                                          pf::Size toSize, double duration);
    // The perspective the super view's sublayers get: identity with m[2][3] = -0.001.
    static LMLTransform3D cubePerspective();
};
