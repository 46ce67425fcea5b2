/*
 * Paints the label's text twice. The first pass uses the text colour. While a repeating timer
 * runs, a second pass uses the spotlight colour through a mask holding a soft round spot. Each
 * tick moves the spot a step along the text and requests a redraw. drawRect places the spot,
 * repaints the mask through _newSpotlightMask and clips the second pass to it. The mask is sized
 * to the frame when animation starts and dropped when it stops.
 */
#include "offerwall/SharedLibrary/LMLSearchlightLabel.h"

#include "platform/foundation/Timer.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/TextLayout.h"

#include <cmath>

namespace {

// The square around the spot's circle.
pf::Rect spotSquare(pf::Point centre, double radius)
{
    return { centre.x - radius, centre.y - radius, 2 * radius, 2 * radius };
}

} // namespace

LMLSearchlightLabel::LMLSearchlightLabel(const pf::Rect& frame)
    : LMLUIView(frame)
    , font_(pf::Font::boldSystemFontOfSize(16))
    , textColor_(pf::Color::white(0.45, 1))
    , spotlightColor_(pf::Color::white())
{
    setBackgroundColor(pf::Color::clear());
    setOpaque(false);
    setContentMode(pf::ContentMode::Center);
}

LMLSearchlightLabel::~LMLSearchlightLabel()
{
    // Invalidating here stops the timer at once, instead of waiting for its next tick to find the
    // weak reference gone.
    if (timer_)
        timer_->invalidate();
}

std::string LMLSearchlightLabel::text() const
{
    std::lock_guard lock(textMutex_);
    return text_;
}

void LMLSearchlightLabel::setText(std::string text)
{
    std::lock_guard lock(textMutex_);
    text_ = std::move(text);
}

pf::Size LMLSearchlightLabel::sizeThatFits(pf::Size) const
{
    std::lock_guard lock(textMutex_);
    if (text_.empty())
        return {};
    return pf::TextLayout::sizeWithFont(text_, font_);
}

void LMLSearchlightLabel::startAnimating()
{
    if (timer_)
        return;
    // shared_from_this needs the label to be owned by a shared_ptr before animation starts. A tick
    // that finds the label gone invalidates its own timer.
    std::weak_ptr<LMLSearchlightLabel> weak = std::static_pointer_cast<LMLSearchlightLabel>(shared_from_this());
    timer_ = pf::Timer::scheduledTimerWithTimeInterval(kTickInterval, true, [weak](pf::Timer& timer) {
        if (auto label = weak.lock())
            label->_updateSpotlight();
        else
            timer.invalidate();
    });
    spotlightPoint_ = -0.5f;
    _newMask();
}

void LMLSearchlightLabel::stopAnimating()
{
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
        mask_.reset();
    }
    // Redrawn even when not animating, so the next paint shows only the plain-coloured text.
    setNeedsDisplay();
}

void LMLSearchlightLabel::boundsSizeDidChange(pf::Size)
{
    if (isAnimating()) {
        stopAnimating();
        startAnimating();
    }
}

void LMLSearchlightLabel::_updateSpotlight()
{
    spotlightPoint_ += kStep;
    // Starting from −0.5 in steps of 0.040625, the 49th step reaches 1.490625 and the 50th reaches
    // 1.53125, which wraps. That makes 50 ticks of 1/32 s, about 1.56 s a sweep.
    if (spotlightPoint_ > 1.5f)
        spotlightPoint_ = -0.5f;
    setNeedsDisplay();
}

void LMLSearchlightLabel::_newMask()
{
    // Sizes are rounded up to whole pixels at scale 1. A side under 1, or NaN, leaves no mask, and
    // drawRect then skips the lit pass.
    double width = std::ceil(frame().width()), height = std::ceil(frame().height());
    if (!(width >= 1 && height >= 1)) {
        mask_.reset(); // no pixels to light
        return;
    }
    mask_ = std::make_unique<pf::ImageContext>(pf::Size { width, height }, false, 1);
}

pf::Size LMLSearchlightLabel::maskSize() const
{
    if (!mask_)
        return {};
    auto image = mask_->image();
    return { double(image->pixelWidth()), double(image->pixelHeight()) };
}

std::shared_ptr<pf::Image> LMLSearchlightLabel::_newSpotlightMask(const pf::Rect& rect, pf::Point origin, double radius)
{
    // The gradient is drawn once for a radius and kept as a picture (a gradient costs far more to
    // paint than a small picture): each tick places it at the spot.
    if (!spot_ || spotRadius_ != radius) {
        // The picture is ceil(2r) square and fades from opaque white at its middle to clear at
        // radius r. A cap height of 11.2 gives r = 22.4 and a 45-pixel picture.
        const double side = std::ceil(2 * radius);
        pf::ImageContext picture({ side, side }, false, 1);
        pf::Gradient gradient({ pf::Color::white(1, 1), pf::Color::white(1, 0) });
        const pf::Point middle { side / 2, side / 2 };
        picture.context().drawRadialGradient(gradient, middle, 0, middle, radius, 0);
        spot_ = picture.image();
        spotRadius_ = radius;
    }
    pf::GraphicsContext& context = mask_->context();
    // Clearing first removes the last tick's spot. The caller passes the whole mask, so only the
    // new spot remains.
    context.clearRect(rect);
    context.saveGState();
    context.clipToRect(rect);
    const pf::Size side = spot_->size();
    context.drawImage(*spot_, { origin.x - side.width / 2, origin.y - side.height / 2, side.width, side.height });
    context.restoreGState();
    return mask_->image();
}

void LMLSearchlightLabel::drawRect(pf::GraphicsContext& context, const pf::Rect& rect)
{
    pf::Size size = sizeThatFits(rect.size);
    double x = 0, y = 0;
    // textAlignment_ 1 centres the text (a width of 200 and text of 120 give x 40), 2 right-aligns
    // it, and any other value keeps x at 0.
    if (textAlignment_ == 1)
        x = std::ceil((rect.width() - size.width) * 0.5);
    else if (textAlignment_ == 2)
        x = rect.width() - size.width;
    if (contentMode() == pf::ContentMode::Center)
        y = std::ceil((rect.height() - size.height) * 0.5);
    else if (contentMode() == pf::ContentMode::Bottom)
        y = rect.height() - size.height;
    pf::TextStyle style;
    style.font = font_;
    style.lineBreakMode = pf::LineBreakMode::CharacterWrap;
    std::string shown = text();
    pf::Rect place(x, y, size.width, size.height);
    context.drawText(shown, place, style, textColor_);
    if (!isAnimating() || !mask_)
        return;
    double capHeight = font_.capHeight();
    // The spot's x crosses the text box by spotlightPoint_, so −0.5 puts it half a text width left
    // of the text. Its y sits half a cap height below the box's top, and its radius is twice the
    // cap height.
    pf::Point centre { x + size.width * spotlightPoint_, y + std::ceil(capHeight * 0.5) };
    const double radius = 2 * capHeight;
    const pf::Rect lit = rect.intersection(spotSquare(centre, radius));
    if (lit.isEmpty())
        return; // the spot is off the label
    auto mask = _newSpotlightMask(pf::Rect({ 0, 0 }, maskSize()), centre, radius);
    context.saveGState();
    // The lit text is drawn only where the spot can reach: the same picture for less work.
    context.clipToRect(lit);
    context.clipToMask(rect, mask);
    context.drawText(shown, place, style, spotlightColor_);
    context.restoreGState();
}
