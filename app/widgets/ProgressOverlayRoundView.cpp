/*
 * Draws the overlay's determinate indicator: a pie or a ring whose arc runs from twelve o'clock
 * through the progress fraction of a full turn. Each setter stores its value and marks the view
 * for redraw, and drawRect reads all four values each time.
 */
#include "app/widgets/ProgressOverlayRoundView.h"

#include "platform/ui/GraphicsContext.h"

#include <numbers>

ProgressOverlayRoundView::ProgressOverlayRoundView() : pf::View(pf::Rect(0, 0, kSide, kSide))
{
    // A clear, non-opaque background lets the corners outside the circle show the overlay beneath.
    setBackgroundColor(pf::Color::clear());
    setOpaque(false);
}

void ProgressOverlayRoundView::setProgress(double progress)
{
    progress_ = progress;
    setNeedsDisplay();
}

void ProgressOverlayRoundView::setAnnular(bool annular)
{
    annular_ = annular;
    setNeedsDisplay();
}

void ProgressOverlayRoundView::setProgressTintColor(const pf::Color& color)
{
    progressTintColor_ = color;
    setNeedsDisplay();
}

void ProgressOverlayRoundView::setBackgroundTintColor(const pf::Color& color)
{
    backgroundTintColor_ = color;
    setNeedsDisplay();
}

void ProgressOverlayRoundView::drawRect(pf::GraphicsContext& context, const pf::Rect&)
{
    constexpr double pi = std::numbers::pi;
    const double start = -pi / 2; // twelve o'clock
    // Progress 0.25 gives end = -pi/2 + pi/2 = 0, a quarter turn. Values outside 0..1 are not
    // clamped.
    const double end = progress_ * 2 * pi + start;
    pf::Rect all = bounds();
    pf::Point centre = all.center();

    if (annular_) {
        const double lineWidth = 5;
        // Half the line width is taken off so the stroke stays inside bounds: (37 - 5) / 2 = 16.
        double radius = (all.width() - lineWidth) / 2;
        context.setLineWidth(lineWidth);
        context.setLineCap(pf::GraphicsContext::LineCap::Round);
        context.beginPath();
        // The full ring is stroked first in the background tint, so the progress arc lands on top
        // of it.
        context.addArc(centre.x, centre.y, radius, start, 2 * pi + start, false);
        context.setStrokeColor(backgroundTintColor_);
        context.strokePath();
        context.beginPath();
        context.addArc(centre.x, centre.y, radius, start, end, false);
        context.setStrokeColor(progressTintColor_);
        context.strokePath();
        return;
    }

    pf::Rect circle = all.insetBy(2, 2);
    context.setFillColor(backgroundTintColor_);
    context.fillEllipseInRect(circle);
    context.setStrokeColor(progressTintColor_);
    context.setLineWidth(2);
    context.strokeEllipseInRect(circle);

    // (37 - 4) / 2 = 16.5 matches the circle inset by 2 on each side, so the pie fills up to its
    // outline.
    double radius = (all.width() - 4) / 2;
    context.beginPath();
    context.moveToPoint(centre.x, centre.y);
    context.addArc(centre.x, centre.y, radius, start, end, false);
    context.closePath();
    context.setFillColor(pf::Color::white(1, 1));
    context.fillPath();
}
