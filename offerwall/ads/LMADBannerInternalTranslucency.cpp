/*
 * Draws the white gloss view: the constructor makes the view transparent, each setter rejects
 * out-of-range values and otherwise stores the value and asks for a redraw, and drawRect clips to
 * a shape with rounded left corners and a curved lower edge, then fills it with white that fades
 * to nothing.
 */
#include "offerwall/ads/LMADBannerInternalTranslucency.h"

#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"

LMADBannerInternalTranslucency::LMADBannerInternalTranslucency(const pf::Rect& frame) : LMLUIView(frame)
{
    // A clear, non-opaque background lets whatever lies below show outside the clipped shape and
    // through the faded part.
    setBackgroundColor(pf::Color::clear());
    setOpaque(false);
}

void LMADBannerInternalTranslucency::setCornerRadius(double radius)
{
    if (radius < 0)
        return;
    cornerRadius_ = radius;
    setNeedsDisplay();
}

void LMADBannerInternalTranslucency::setTranslucency(double alpha)
{
    if (alpha < 0 || alpha > 1)
        return;
    translucency_ = alpha;
    setNeedsDisplay();
}

void LMADBannerInternalTranslucency::setTranslucencyGradientLocation(double location)
{
    if (location < 0 || location > 1)
        return;
    translucencyGradientLocation_ = location;
    setNeedsDisplay();
}

void LMADBannerInternalTranslucency::drawRect(pf::GraphicsContext& c, const pf::Rect& R)
{
    const double W = R.width(), H = R.height(), k = cornerRadius_;
    // Saving and restoring the state keeps the clip from leaking into later drawing on the same
    // context.
    c.saveGState();
    c.beginPath();
    c.moveToPoint(R.maxX() - k, R.minY());
    c.addLineToPoint(R.minX() + k, R.minY());
    c.addArcToPoint(R.minX(), R.minY(), R.minX(), R.maxY() - k, k);
    c.addLineToPoint(R.minX(), R.maxY() - k);
    c.addArcToPoint(R.minX(), R.maxY(), R.minX() + k, R.maxY(), k);
    // One cubic closes the shape from the bottom-left corner back to the top-right start; its
    // control points lie far outside the rectangle (10 widths right, 2 heights below), so this
    // edge is a wide curve rather than a straight diagonal.
    c.addCurveToPoint(R.maxX() + 10 * W, R.maxY() + 2 * H, R.maxX() - 4.9 * W, R.maxY() + 2 * H, R.maxX() - k, R.minY());
    c.closePath();
    c.clip();
    // With translucency 0.1 and location 0.5, the top half is white at alpha 0.1, and the alpha
    // falls to 0 at the bottom.
    pf::Gradient gradient({ pf::Color::white(1, translucency_), pf::Color::white(1, translucency_), pf::Color::white(1, 0) },
                          { 0, translucencyGradientLocation_, 1 });
    // The end point is shifted right by 0.015 of the width, so the axis tilts slightly; both flags
    // carry the end colours beyond the axis ends.
    c.drawLinearGradient(gradient, { R.minX(), R.minY() }, { R.minX() + 0.015 * W, R.minY() + H },
                         pf::Gradient::DrawsBeforeStartLocation | pf::Gradient::DrawsAfterEndLocation);
    c.restoreGState();
}
