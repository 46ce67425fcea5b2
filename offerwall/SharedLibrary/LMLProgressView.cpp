/*
 * Draws a progress view in one of four int styles: 0 and 1 go to the platform's own view, while 2
 * (a bar) and 3 (a round gauge) are painted here. The factories set the platform style, size the
 * view to fit and record the int. Each setter then asks for a fresh layout and display, and
 * drawRect dispatches on the stored int. The gauge prints the whole percent from
 * numberTextForProgress.
 */
#include "offerwall/SharedLibrary/LMLProgressView.h"

#include "offerwall/SharedLibrary/LMLLayout.h"
#include "offerwall/SharedLibrary/Tool/LMLQuartzToolkit.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

LMLProgressView::LMLProgressView(const pf::Rect& frame) : pf::ProgressView(frame) { }

std::shared_ptr<LMLProgressView> LMLProgressView::initWithProgressViewStyle(int style)
{
    auto view = std::make_shared<LMLProgressView>(pf::Rect());
    // The base setter is called directly, so only the platform's look changes here.
    // setProgressStyle below records the int for every style, including 2 and 3, which the
    // platform has no value for.
    if (style < 2)
        view->pf::ProgressView::setProgressViewStyle(static_cast<pf::ProgressViewStyle>(style));
    view->sizeToFit();
    view->setProgressStyle(style);
    return view;
}

std::shared_ptr<LMLProgressView> LMLProgressView::initWithProgressStype(int style)
{
    auto view = initWithProgressViewStyle(style);
    if (style == 3)
        view->setFrame({ 0, 0, kRoundSize, kRoundSize });
    return view;
}

void LMLProgressView::setProgressViewStyle(pf::ProgressViewStyle style)
{
    progressStyle_ = int(style);
    pf::ProgressView::setProgressViewStyle(style);
}

void LMLProgressView::setProgressStyle(int style)
{
    progressStyle_ = style;
    // Only 0 and 1 are platform styles. Other values are only stored, and drawRect sends every
    // value except 2 and 3 to the base drawing.
    if (style >= 0 && style < 2)
        setProgressViewStyle(static_cast<pf::ProgressViewStyle>(style));
    lml_request_layout_and_display(*this);
}

void LMLProgressView::setNumberPosition(int position)
{
    numberPosition_ = position;
    lml_request_layout_and_display(*this);
}

void LMLProgressView::setProgress(double progress)
{
    pf::ProgressView::setProgress(progress);
    lml_request_layout_and_display(*this);
}

std::string LMLProgressView::numberTextForProgress(double progress)
{
    // Floored, not rounded: 0.456 gives 45.6 and shows "45". The negated test turns NaN, which
    // fails every comparison, into 0 just like a negative value, and the cap turns 1.2 (120) into
    // "100".
    double percent = std::floor(progress * 100);
    if (!(percent >= 0))
        percent = 0;
    return std::to_string(int(std::min(percent, 100.0)));
}

void LMLProgressView::drawRect(pf::GraphicsContext& context, const pf::Rect& rect)
{
    switch (progressStyle_) {
    case 3: _drawRectForStyleRound(context, rect); break;
    case 2: _drawRectForStyleBar(context, rect); break;
    default: pf::ProgressView::drawRect(context, rect); break;
    }
}

void LMLProgressView::_drawRectForStyleBar(pf::GraphicsContext& context, const pf::Rect& rect)
{
    // The border is a fifth of the height, stroked centred on the bounds' edge so half of it falls
    // inside. For a height of 10 the line is 2 wide and the white area is inset by 1.
    double lw = 0.2 * rect.height();
    pf::Rect inner = rect.insetBy(lw / 2, lw / 2);
    context.saveGState();
    context.setFillColor(pf::Color::white());
    context.fillRect(inner);
    context.setStrokeColor(pf::Color::rgba(0.2, 0.2, 0.2, 1));
    context.setLineWidth(lw);
    context.strokeRect(rect);
    pf::Rect filled = inner;
    // The fill stops 10 points short and is clamped at zero. With an inner width of 100, progress
    // 0.05 gives 5 − 10, so nothing is filled until progress passes 0.1.
    filled.size.width = std::max(progress() * inner.width() - 10, 0.0);
    if (filled.width() > 0) {
        context.beginPath();
        LMLQuartzToolkit::addRoundedRectToPath(context, filled, 0.2 * filled.height());
        context.setShadow({ 0, 0 }, 5, pf::Color::rgba(0, 0.82, 1, 0.5));
        context.setFillColor(pf::Color::rgba(0.33, 0.82, 0.97, 1));
        context.fillPath();
    }
    context.restoreGState();
}

void LMLProgressView::_drawRectForStyleRound(pf::GraphicsContext& context, const pf::Rect& rect)
{
    const double s = std::min(rect.width(), rect.height());
    if (!(s > 0))
        return; // no gauge fits
    const pf::Rect outer(rect.midX() - s / 2, rect.midY() - s / 2, s, s);
    const pf::Rect inner = outer.insetBy(0.08 * s, 0.08 * s);
    const pf::Point centre = inner.center();
    const double innerRadius = inner.width() / 2;
    const int both = pf::Gradient::DrawsBeforeStartLocation | pf::Gradient::DrawsAfterEndLocation;

    context.saveGState();
    context.beginPath();
    context.addEllipseInRect(inner);
    // This clip to the dial disc lasts until the restore after the inner shadow, so the dark fill,
    // the wedge and both shadows stay inside the disc.
    context.clip();
    context.drawRadialGradient(pf::Gradient({ pf::Color::rgba(0.2, 0.2, 0.2, 0.85), pf::Color::rgba(0.24, 0.24, 0.24, 0.85) }),
                               centre, 0, centre, innerRadius, both);
    if (progress() > 0) {
        context.saveGState();
        context.beginPath();
        // The wedge runs from the centre to the top of the disc and sweeps 2π times progress, so
        // 0.25 covers a quarter circle. Clipping to it lets the blue gradient cover only the
        // reached share.
        context.moveToPoint(centre.x, centre.y);
        context.addLineToPoint(centre.x, inner.minY());
        const double start = -std::numbers::pi / 2;
        context.addArc(centre.x, centre.y, innerRadius, start, start + 2 * std::numbers::pi * progress(), false);
        context.closePath();
        context.clip();
        context.drawRadialGradient(pf::Gradient({ pf::Color::rgba(0, 0.65, 0.78, 0.85), pf::Color::rgba(0, 0.75, 0.9, 0.85) }),
                                   centre, 0, centre, innerRadius, both);
        context.restoreGState();
    }
    // The inner shadow: the square around the disc, with the disc as its hole.
    for (pf::Size offset : { pf::Size { -3, 3 }, pf::Size { 3, -3 } }) {
        context.beginPath();
        context.addRect(inner.insetBy(-10, -10));
        context.addEllipseInRect(inner);
        context.setShadow(offset, 3, pf::Color::rgba(0, 0, 0, 0.35));
        context.setFillColor(pf::Color::white(0.5));
        // Even-odd filling leaves the disc as a hole, and the clip keeps only the disc, so the
        // white fill never shows. Only its shadow, cast inward, lands on the dial, and the two
        // opposite offsets darken two opposite edges.
        context.fillPath(pf::GraphicsContext::FillRule::EvenOdd);
    }
    context.restoreGState();

    context.saveGState();
    context.beginPath();
    context.addEllipseInRect(outer);
    context.addEllipseInRect(inner);
    context.clip(pf::GraphicsContext::FillRule::EvenOdd);
    context.drawLinearGradient(pf::Gradient({ pf::Color::rgba(0.63, 0.63, 0.63, 1), pf::Color::rgba(0.33, 0.33, 0.33, 1) }),
                               { outer.midX(), outer.minY() }, { outer.midX(), outer.maxY() });
    context.restoreGState();

    const std::string number = numberTextForProgress(progress());
    const double size = std::min(0.33 * s, 18.0);
    pf::TextStyle style;
    style.font = pf::Font::boldSystemFontOfSize(size);
    // The font starts at a third of the side, capped at 18, and the fitting call gets min(12 /
    // size, 1). A start of 18 gives 0.67, that is 12 points, while the 37-point gauge starts at
    // 12.21 with 0.98.
    style.font = pf::Font::boldSystemFontOfSize(pf::TextLayout::fontSizeToFitWidth(number, style.font, inner.width(), std::min(12.0 / size, 1.0)));
    style.alignment = pf::TextAlignment::Center;
    style.numberOfLines = 1;
    pf::Size textSize = pf::TextLayout::sizeWithFont(number, style.font);
    context.saveGState();
    context.setShadow({ 1, 2 }, 10, pf::Color::rgba(0, 0, 0, 0.45));
    context.drawText(number, { inner.x(), centre.y - textSize.height / 2, inner.width(), textSize.height }, style, pf::Color::white());
    context.restoreGState();
}
