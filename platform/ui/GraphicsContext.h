#pragma once

#include "platform/ui/AffineTransform.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/TextLayout.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;
struct _cairo_pattern;
struct _cairo_surface;

namespace pf {

class Image;

// Drawing on a Cairo context in points: a current path, fill and stroke settings, a clip, a
// transform (CTM), a shadow, and a stack of saved states. A view's drawRect gets one whose origin
// is the top-left corner of the view's bounds.
//
// Shadows: while a shadow is set, each fill, stroke, image or text is first drawn into a mask,
// the mask is blurred (three box blurs, close to a Gaussian of standard deviation blur / 2) and
// painted in the shadow colour at the offset, then the drawing itself goes on top. Shadow offset
// and blur are in points and are not affected by the CTM, as on the platform.
class GraphicsContext {
public:
    // Draws on an existing Cairo context (a reference is taken). baseScale is the number of
    // device pixels per point (2 on the window), used to size shadows.
    explicit GraphicsContext(cairo_t* cr, double baseScale = 1);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    cairo_t* cairo() const { return cr_; }

    // ---- State
    void saveGState();
    void restoreGState();
    void translateCTM(double tx, double ty);
    void scaleCTM(double sx, double sy);
    void rotateCTM(double radians);
    void concatCTM(const AffineTransform& t);
    AffineTransform getCTM() const;
    // The alpha everything drawn from now on is painted at (saved and restored with the state).
    void setAlpha(double alpha);
    double alpha() const;

    // ---- Paths
    void beginPath();
    void moveToPoint(double x, double y);
    void addLineToPoint(double x, double y);
    // An arc around a centre from one angle to another (radians, measured from the x axis
    // towards y, i.e. clockwise on screen). `clockwise` is the platform's flag as read in its
    // flipped view coordinates: false sweeps towards growing angles (clockwise as seen on the
    // screen), true the other way.
    void addArc(double cx, double cy, double radius, double startAngle, double endAngle, bool clockwise);
    // A tangent arc: a line from the current point towards (x1, y1), rounded by a circle of the
    // radius that touches both that line and the line from (x1, y1) to (x2, y2).
    void addArcToPoint(double x1, double y1, double x2, double y2, double radius);
    void addCurveToPoint(double c1x, double c1y, double c2x, double c2y, double x, double y);
    void addQuadCurveToPoint(double cx, double cy, double x, double y);
    void addRect(const Rect& rect);
    void addRoundedRect(const Rect& rect, double radius);
    void addEllipseInRect(const Rect& rect);
    void closePath();
    bool isPathEmpty() const;

    // ---- Paint settings
    void setFillColor(const Color& color);
    void setStrokeColor(const Color& color);
    void setLineWidth(double width);
    enum class LineCap { Butt, Round, Square };
    enum class LineJoin { Miter, Round, Bevel };
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(double limit);
    void setLineDash(double phase, const std::vector<double>& lengths);
    // A shadow under what is drawn from now on; a clear colour or clearShadow() removes it.
    void setShadow(Size offset, double blur, const Color& color);
    void clearShadow();

    // ---- Painting (each consumes the current path)
    enum class FillRule { NonZero, EvenOdd };
    void fillPath(FillRule rule = FillRule::NonZero);
    void strokePath();
    void fillRect(const Rect& rect);
    void strokeRect(const Rect& rect);
    void fillEllipseInRect(const Rect& rect);
    void strokeEllipseInRect(const Rect& rect);
    // Makes the rectangle transparent (no blending).
    void clearRect(const Rect& rect);
    // Intersects the clip with the current path, or a rectangle.
    void clip(FillRule rule = FillRule::NonZero);
    void clipToRect(const Rect& rect);
    // Clips to a mask image laid over the rectangle: what is drawn afterwards shows through as
    // much as the mask's alpha lets it, until the state saved before is restored (or the context
    // ends). The drawing is gathered and laid through the mask at that moment.
    void clipToMask(const Rect& rect, const std::shared_ptr<Image>& mask);
    Rect clipBoundingBox() const;

    // Gradients fill the current clip. Options: Gradient::DrawsBeforeStartLocation | ...AfterEnd.
    void drawLinearGradient(const Gradient& gradient, Point start, Point end, int options = 0);
    void drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius, Point endCenter,
                            double endRadius, int options = 0);

    // Paints only the shadow the current path casts when filled (consumes the path). The last few
    // masks made so are kept on each thread with what they were made from (the path in device
    // space, the clip, the surface and the blur): a shadow drawn again unchanged is painted from
    // its mask without being filled and blurred again.
    void fillPathShadow();
    // How many shadow masks fillPathShadow has filled and blurred on this thread.
    static std::uint64_t shadowMasksFilled();

    void drawImage(const Image& image, const Rect& rect);
    Size drawText(const std::string& text, const Rect& rect, const TextStyle& style, const Color& color);

private:
    // Runs one drawing operation, with the shadow under it when one is set.
    void withShadow(const std::function<void()>& draw);
    // Paints the blurred alpha of a group in the shadow colour at the shadow offset.
    void paintShadow(_cairo_pattern* group);
    _cairo_surface* shadowMask(_cairo_pattern* group) const;
    void paintShadowMask(_cairo_surface* mask);
    void setSource(const Color& color);

    cairo_t* cr_;
    double baseScale_;
    struct State {
        Color fill = Color::black(), stroke = Color::black();
        double alpha = 1;
        Size shadowOffset;
        double shadowBlur = 0;
        Color shadowColor;
        // Masks set in this state, each with the drawing gathered under it (a Cairo group).
        std::vector<std::pair<Rect, std::shared_ptr<Image>>> masks;
    };
    // Lays the groups of the current state's masks through them, innermost first.
    void applyMasks();
    State state_;
    std::vector<State> saved_;
};

} // namespace pf
