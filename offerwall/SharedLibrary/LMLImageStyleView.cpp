/*
 * Draws an image inside one of three frame styles picked by stype_, and can show a shadow on the
 * view's layer. Setters for drawing values store the value and ask for a new layout and redraw.
 * Shadow setters write straight to the layer and never redraw. drawRect dispatches on stype_, and
 * each style draws either the highlighted image or the normal one. Both constructors end in
 * _setup, which works out the corner radius and blank width from the frame size at that moment.
 */
#include "offerwall/SharedLibrary/LMLImageStyleView.h"

#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/Tool/LMLQuartzToolkit.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

#include <algorithm>
#include <cmath>
#include <numbers>

LMLImageStyleView::LMLImageStyleView(const pf::Rect& frame) : LMLUIView(frame)
{
    _setup();
}

LMLImageStyleView::LMLImageStyleView(std::shared_ptr<pf::Image> image, std::shared_ptr<pf::Image> highlightedImage)
    : LMLUIView(pf::Rect())
    , image_(std::move(image))
    , highlightedImage_(std::move(highlightedImage))
{
    // Sizing the frame to the image before _setup lets the defaults follow the image; with no
    // image the frame stays empty, so radius and blank width come out 0.
    if (image_)
        setSize(image_->size());
    _setup();
}

void LMLImageStyleView::_setup()
{
    // Doubles only the shadow offset on the pad; radius, opacity and colour are the same on every
    // device.
    double s = LMLDeviceInfo::isIPad() || LMLDeviceInfo::isIPadSimulator() ? 2.0 : 1.0;
    stype_ = 0;
    showShadow_ = false;
    shadowOffset_ = { 3 * s, 7 * s };
    // _setup only stores the shadow values; the layer takes them when a shadow setter first calls
    // _updateShadow.
    shadowRadius_ = 3.0;
    shadowOpacity_ = 0.9;
    shadowColor_ = pf::Color::rgba(0, 0, 0, 1.0);
    borderLineWidth_ = 1.0;
    pf::Size size = frame().size;
    // Example: a 150×80 frame gives 80×0.05 = 4, ceil 4, so 4; a 300×250 frame gives 12.5, ceil
    // 13, capped to 10. A later resize does not recompute these.
    borderBlankWidth_ = connerRadius_ = std::min(std::ceil(std::min(size.width, size.height) * 0.05), 10.0);
    highlighted_ = false;
    // A clear background leaves only the drawn frame and picture visible.
    setBackgroundColor(pf::Color::clear());
}

void LMLImageStyleView::setStype(int stype)
{
    stype_ = stype;
    _updateDisplay();
}

void LMLImageStyleView::setConnerRadius(double radius)
{
    connerRadius_ = radius;
    _updateDisplay();
}

void LMLImageStyleView::setBorderLineWidth(double width)
{
    borderLineWidth_ = width;
    _updateDisplay();
}

void LMLImageStyleView::setBorderBlankWidth(double width)
{
    borderBlankWidth_ = width;
    _updateDisplay();
}

void LMLImageStyleView::setImage(std::shared_ptr<pf::Image> image)
{
    image_ = std::move(image);
    _updateDisplay();
}

void LMLImageStyleView::setHighlightedImage(std::shared_ptr<pf::Image> image)
{
    highlightedImage_ = std::move(image);
    _updateDisplay();
}

void LMLImageStyleView::setHighlighted(bool highlighted)
{
    highlighted_ = highlighted;
    _updateDisplay();
}

void LMLImageStyleView::setShowShadow(bool show)
{
    showShadow_ = show;
    // Shadow changes act on the layer directly, so no redraw is asked for.
    _updateShadow();
}

void LMLImageStyleView::setShadowOffset(pf::Size offset)
{
    shadowOffset_ = offset;
    _updateShadow();
}

void LMLImageStyleView::setShadowRadius(double radius)
{
    shadowRadius_ = radius;
    _updateShadow();
}

void LMLImageStyleView::setShadowOpacity(double opacity)
{
    shadowOpacity_ = opacity;
    _updateShadow();
}

void LMLImageStyleView::setShadowColor(const pf::Color& color)
{
    shadowColor_ = color;
    _updateShadow();
}

void LMLImageStyleView::_updateDisplay()
{
    requestLayoutAndDisplay();
}

void LMLImageStyleView::_updateShadow()
{
    const auto& shadowLayer = layer();
    if (showShadow_) {
        shadowLayer->setShadowOffset(shadowOffset_);
        shadowLayer->setShadowRadius(shadowRadius_);
        shadowLayer->setShadowOpacity(shadowOpacity_);
        shadowLayer->setShadowColor(shadowColor_);
    } else {
        // When the shadow is off, all four values are zeroed, not just the opacity.
        shadowLayer->setShadowOffset({ 0, 0 });
        shadowLayer->setShadowRadius(0);
        shadowLayer->setShadowOpacity(0);
        shadowLayer->setShadowColor(pf::Color::clear());
    }
}

std::shared_ptr<pf::Image> LMLImageStyleView::_currentDrawImage() const
{
    // While highlighted with no highlighted image this is null, so every style draws nothing, not
    // even its frame.
    return highlighted_ ? highlightedImage_ : image_;
}

void LMLImageStyleView::drawRect(pf::GraphicsContext& context, const pf::Rect& rect)
{
    switch (stype_) {
    case 1: _drawStype1(context, rect); break;
    case 2: _drawStype2(context, rect); break;
    // Stype 0, the default, and any value other than 1 or 2 draw the bare picture.
    default: _drawStypeNone(context, rect); break;
    }
}

void LMLImageStyleView::_drawStypeNone(pf::GraphicsContext& context, const pf::Rect& rect)
{
    if (auto picture = _currentDrawImage())
        context.drawImage(*picture, rect);
}

void LMLImageStyleView::_drawStype1(pf::GraphicsContext& context, const pf::Rect& rect)
{
    auto picture = _currentDrawImage();
    if (!picture)
        return;
    double w = borderLineWidth_, b = borderBlankWidth_, c = connerRadius_;
    context.saveGState();
    // Example with w = 1 and b = 4: the stroke path is inset 0.5, so a line centred on it ends at
    // the rect's edge. The card is inset 1 and the picture 5. Save and restore keep the toolkit's
    // state changes out of later drawing.
    LMLQuartzToolkit::drawRect_stroke(context, rect.insetBy(w * 0.5, w * 0.5), LMLColorComponents{ 0.7, 0.7, 0.7, 0.9 }, c, w);
    LMLQuartzToolkit::drawRect_fill(context, rect.insetBy(w, w), LMLColorComponents{ 0.99, 0.99, 0.99, 1.0 }, c);
    context.drawImage(*picture, rect.insetBy(w + b, w + b));
    context.restoreGState();
}

void LMLImageStyleView::_drawStype2(pf::GraphicsContext& context, const pf::Rect& rect)
{
    auto picture = _currentDrawImage();
    if (!picture)
        return;
    double w = borderLineWidth_, b = borderBlankWidth_, c = connerRadius_;
    context.saveGState();
    LMLQuartzToolkit::drawRect_stroke(context, rect.insetBy(w, w), LMLColorComponents{ 0.9, 0.9, 0.9, 0.9 }, c, w);
    LMLQuartzToolkit::drawRect_fill(context, rect.insetBy(1.5 * w, 1.5 * w), LMLColorComponents{ 0.7, 0.7, 0.7, 0.7 }, c);
    LMLQuartzToolkit::drawRect_stroke(context, rect.insetBy(1.5 * w + b, 1.5 * w + b), LMLColorComponents{ 0.9, 0.9, 0.9, 0.9 }, 0,
                                      w);
    context.drawImage(*picture, rect.insetBy(2 * w + b, 2 * w + b));
    context.restoreGState();
}

void LMLImageStyleView::_chanegCTMToFixDrawImage(pf::GraphicsContext& context) const
{
    context.concatCTM(pf::AffineTransform::identity());
    // Translating by the full size and then turning by π maps the view's rectangle onto itself
    // upside down.
    context.translateCTM(frame().width(), frame().height());
    context.rotateCTM(std::numbers::pi);
}
