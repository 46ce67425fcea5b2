/*
 * Implements the confirm-click overlay. The constructor builds the spotlight title label, the mark
 * picture view and the pointer view. Setters store a value and, through changed(), ask for both a
 * new layout and a redraw. layoutSubviews picks the button or warping layout by style and skips
 * its work while a hide animation runs. drawRect paints the mask region, then the unmask region,
 * then strokes the edge between them, taking each outline from path builders that switch on the
 * style. showMarkView and hideMarkView add and remove the mark picture on their own, and their
 * animations hold the overlay only weakly.
 */
#include "offerwall/ads/LMADBannerConfirmClickView.h"

#include "offerwall/SharedLibrary/LMLImageView.h"
#include "offerwall/SharedLibrary/LMLSearchlightLabel.h"
#include "offerwall/SharedLibrary/Tool/LMLDataToolkit.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace {

// The pointer picture: an 80 x 80 PNG of an arrow pointing up to the left, white with a dark
// outline on transparent ground.
constexpr const char* kPointerPNG =
    "iVBORw0KGgoAAAANSUhEUgAAAFAAAABQCAYAAACOEfKtAAABfUlEQVR42u3cwRKCMAyEYZ6O938ZzyoHL44gadM2yf47w9UZvtloi8C2EUIIIYQQcjP7vj+PA4kOPBCdAEF0QgTSARBEB0AgjYDvPI4DxE7AM0QgDYAgOgAy0g0/IhZEIA2AtLFzjGmjIyCIDoCMtBMgbXQAlG+jF6BsGz0BJdtoXQuCOAlQaqRHAcq0cTRg+TbOACzdxpmAJds4G7Ac4grAUiO9ErBEG0euBSXaGAUwdRujAKZFjASYcqQjAqZqY1TANG2MDhi+jZEBU9xFFnUxffeQWAv2IqUZ4RGAJZBWjrHE3bCzR5j/Rk6A7iICeNEuyRa2Av76PpMcZc9b3SRb6HWzpWwLewA+CK2fIQX4bw1HCy9O/s5JS4+y5eGbEV8HZQGtTZFt4fdJ9+xZJVvoveGXa6H31RK5UR5xqan1cbIygCsX6OkBV2wTyyBG2SZuBMTpgOWvXtPCBNcdeZy2sYW8CKixhbxFyXHPDdqCfTeAwMXY9RBCCLHlBUFdkN8No9BAAAAAAElFTkSuQmCC";

// Subviews given this mask follow the overlay's width and height when it is resized.
constexpr unsigned kFlexibleSize = pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight;

// Adds the same amount to red, green and blue, clamps each to 0..1 and keeps alpha: a component of
// 0.15 shifted by 0.22 becomes 0.37, and 0.94 shifted by 0.22 clamps to 1. drawRect uses it to get
// the second colour of each button gradient.
pf::Color shifted(const pf::Color& color, double by)
{
    auto component = [by](double c) { return std::clamp(c + by, 0.0, 1.0); };
    return pf::Color::rgba(component(color.r), component(color.g), component(color.b), color.a);
}

// The text's size on one line of the width in the font, shrunk no further than the minimum size,
// and the size reached.
pf::Size fitTitle(const std::string& text, const pf::Font& font, double width, double minimumSize, double* actualSize)
{
    // The minimum size is handed on as a fraction of the font's own size: 18 over a 30-point font
    // gives 0.6. A font of size zero gives 0.
    double scale = font.pointSize() > 0 ? minimumSize / font.pointSize() : 0;
    *actualSize = pf::TextLayout::fontSizeToFitWidth(text, font, width, scale);
    pf::Size measured = pf::TextLayout::sizeWithFont(text, font.fontWithSize(*actualSize));
    // The width is capped at the width given, and never below zero. A title that still overflows
    // at the smallest size therefore reports the available width, not its full width.
    return { std::min(measured.width, std::max(width, 0.0)), measured.height };
}

// Stores the value unless it is the one held; whether it changed.
template <typename Field, typename Value>
bool storeChanged(Field& field, const Value& value)
{
    // Uses the field type's own ==. A false result lets the colour setters skip changed() when the
    // value is reassigned unchanged.
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

LMADBannerConfirmClickView::LMADBannerConfirmClickView(const pf::Rect& frame) : pf::View(frame)
{
    // Clear and non-opaque, so every part that drawRect leaves unpainted shows the banner beneath.
    setBackgroundColor(pf::Color::clear());
    setOpaque(false);
    setUserInteractionEnabled(false);

    // The label starts with the default font and colours and an empty title. Its size is set again
    // on each layout pass, and its spotlight animation runs from now until the destructor stops
    // it.
    searchlightLabel_ = std::make_shared<LMLSearchlightLabel>();
    searchlightLabel_->setAutoresizingMask(kFlexibleSize);
    searchlightLabel_->setText(title_);
    searchlightLabel_->setFont(titleFont_);
    searchlightLabel_->setTextAlignment(1);
    searchlightLabel_->setContentMode(pf::ContentMode::Center);
    searchlightLabel_->setTextColor(titleColor_);
    searchlightLabel_->sizeToFit();
    searchlightLabel_->startAnimating();
    addSubview(searchlightLabel_);

    // Created here but not added as a subview; only showMarkView puts it on screen.
    markView_ = std::make_shared<LMLImageView>();
    markView_->setAutoresizingMask(kFlexibleSize);
    markView_->setContentMode(pf::ContentMode::ScaleAspectFill);

    pointingView_ = std::make_shared<pf::ImageView>();
    // If the data cannot be decoded, the pointer view stays without a picture and sizeToFit works
    // on an empty view.
    if (auto png = LMLDataToolkit::base64DataFromNString(kPointerPNG))
        pointingView_->setImage(pf::Image::imageWithData(*png));
    pointingView_->sizeToFit();
}

LMADBannerConfirmClickView::~LMADBannerConfirmClickView()
{
    // Stops the label's spotlight and drops any mark animation still running before the subviews
    // are released.
    searchlightLabel_->stopAnimating();
    markView_->layer()->removeAllAnimations();
}

void LMADBannerConfirmClickView::changed()
{
    // Every property that affects both frames and painting comes through here: layout places the
    // label and mark again, and display reruns the path drawing.
    setNeedsLayout();
    setNeedsDisplay();
}

void LMADBannerConfirmClickView::setStyle(int style)
{
    // Style and gap always call changed(), even for the value already held, unlike the colour
    // setters.
    style_ = style;
    changed();
}

void LMADBannerConfirmClickView::setWarpingGap(double gap)
{
    warpingGap_ = gap;
    changed();
}

void LMADBannerConfirmClickView::setTitle(const std::string& title)
{
    // An unchanged title returns here, so the spotlight sweep is not restarted. For a new title,
    // the label is emptied and stopped before the text is set, then sized and restarted, so the
    // sweep runs over the new text.
    if (title == title_)
        return;
    title_ = title;
    searchlightLabel_->setText("");
    searchlightLabel_->stopAnimating();
    searchlightLabel_->setText(title_);
    searchlightLabel_->sizeToFit();
    searchlightLabel_->startAnimating();
    changed();
}

void LMADBannerConfirmClickView::setMaskColor(const pf::Color& color)
{
    // The colour setters go through storeChanged, so reassigning the held colour causes no layout
    // or redraw.
    if (storeChanged(maskColor_, color))
        changed();
}

void LMADBannerConfirmClickView::setUnmaskColor(const pf::Color& color)
{
    if (storeChanged(unmaskColor_, color))
        changed();
}

void LMADBannerConfirmClickView::setIntersectantColor(const pf::Color& color)
{
    if (storeChanged(intersectantColor_, color))
        changed();
}

void LMADBannerConfirmClickView::setTitleColor(const pf::Color& color)
{
    if (storeChanged(titleColor_, color))
        changed();
}

void LMADBannerConfirmClickView::setSpotlightColor(const pf::Color& color)
{
    // spotlightColor_ is an optional. An empty optional never compares equal to a colour, so the
    // first call always stores and redraws.
    if (storeChanged(spotlightColor_, color))
        changed();
}

void LMADBannerConfirmClickView::setTitleFont(const pf::Font& font)
{
    if (font == titleFont_)
        return;
    titleFont_ = font;
    changed();
}

std::shared_ptr<const pf::Data> LMADBannerConfirmClickView::markImageData() const
{
    return markView_->imageData();
}

// The picture data lives in the mark view itself. Setting it asks for no layout, even though
// layoutButton sizes the mark by whether a picture is present.
void LMADBannerConfirmClickView::setMarkImageData(std::shared_ptr<const pf::Data> data)
{
    markView_->setImageData(std::move(data));
}

// ---- The mark picture

void LMADBannerConfirmClickView::showMarkView(bool animated, Completion completion)
{
    addSubview(markView_);
    setNeedsLayout();
    // Without animation the transform is reset and the completion runs at once, synchronously,
    // with true.
    if (!animated) {
        markView_->setTransform(pf::AffineTransform::identity());
        if (completion)
            completion(true);
        return;
    }
    // Starts from the current transform scaled by 0.001 rather than by zero, so the matrix stays
    // invertible. The animation then grows it back to identity in kShowDuration.
    markView_->setTransform(markView_->transform().scaled(0.001, 0.001));
    std::weak_ptr<pf::View> weak = weak_from_this();
    auto mark = markView_;
    pf::View::animateWithDuration(
        kShowDuration, [mark] { mark->setTransform(pf::AffineTransform::identity()); },
        [weak, completion](bool finished) {
            auto self = std::static_pointer_cast<LMADBannerConfirmClickView>(weak.lock());
            if (!self)
                return;
            self->animating_ = false;
            if (completion)
                completion(finished);
        });
}

void LMADBannerConfirmClickView::hideMarkView(bool animated, Completion completion)
{
    if (!markView_->superview()) {
        if (completion)
            completion(true);
        return;
    }
    if (!animated) {
        markView_->removeFromSuperview();
        if (completion)
            completion(true);
        return;
    }
    // While this is set, layoutSubviews does nothing, so layoutButton or layoutWarping cannot
    // overwrite the mark's frame while its transform is animating.
    animating_ = true;
    // Starts from identity so the swell reaches exactly 1.3 times the normal size.
    markView_->setTransform(pf::AffineTransform::identity());
    std::weak_ptr<pf::View> weak = weak_from_this();
    auto mark = std::weak_ptr<LMLImageView>(markView_);
    pf::View::animateWithDuration(
        kSwellDuration, [mark] { mark.lock()->setTransform(pf::AffineTransform::makeScale(1.3, 1.3)); },
        [weak, mark, completion](bool) {
            if (weak.expired())
                return;
            pf::View::animateWithDuration(
                kShrinkDuration,
                [mark] {
                    auto view = mark.lock();
                    // Scales the swollen transform, so the end scale is 1.3 × 0.001 = 0.0013.
                    view->setTransform(view->transform().scaled(0.001, 0.001));
                },
                [weak, completion](bool) {
                    auto self = std::static_pointer_cast<LMADBannerConfirmClickView>(weak.lock());
                    if (!self)
                        return;
                    self->animating_ = false;
                    // The transform is reset to identity before removal, so a later showMarkView
                    // or layout starts from the normal size.
                    self->markView_->setTransform(pf::AffineTransform::identity());
                    self->markView_->removeFromSuperview();
                    if (completion)
                        completion(true);
                });
        });
}

// ---- Layout

void LMADBannerConfirmClickView::layoutSubviews()
{
    if (animating_)
        return;
    // A style outside 0..4 lays nothing out.
    if (isStyleButton(style_))
        layoutButton();
    else if (isStyleWarping(style_))
        layoutWarping();
}

void LMADBannerConfirmClickView::layoutButton()
{
    const pf::Rect F = markFrame_;
    // The mark is a square 70% of the mark frame's height, centred vertically. A frame 40 high
    // gives s = 28 and d = 6, so the mark sits at (x + 6, y + 6, 28, 28). With no picture it gets
    // an empty frame, mw is 0, and the title moves left.
    const double s = 0.7 * F.height(), d = (F.height() - s) / 2;
    const bool hasPicture = markView_->imageData() || markView_->image();
    markView_->setFrame(hasPicture ? pf::Rect(F.x() + d, F.y() + d, s, s) : pf::Rect());
    const double mw = markView_->frame().width();

    searchlightLabel_->sizeToFit();
    pf::Size text;
    if (!title_.empty()) {
        double size = titleFont_.pointSize();
        // The title gets the width left after the mark and three margins: a frame 200 wide with mw
        // 28 and d 6 leaves 154. With an empty title, text stays zero-sized and the label gets
        // zero height and width d.
        text = fitTitle(title_, titleFont_, F.width() - mw - 3 * d, 0, &size);
        searchlightLabel_->setFont(titleFont_.fontWithSize(size));
    }
    searchlightLabel_->setTextColor(titleColor_);
    searchlightLabel_->setSpotlightColor(spotlightColor_.value_or(pf::Color::clear()));
    // The label starts one margin d past the mark's right edge (the mark ends at x + d + mw). It
    // is centred on the mark frame's height, with d of spare width.
    searchlightLabel_->setFrame(pf::Rect(F.x() + mw + 2 * d, F.y() + (F.height() - text.height) / 2, text.width + d, text.height));
}

void LMADBannerConfirmClickView::layoutWarping()
{
    const double W = bounds().width(), H = bounds().height();
    pointingView_->sizeToFit();
    pointingView_->setTransform(pf::AffineTransform::identity());
    pf::Point labelCentre;
    double k;
    // Style 4: label centred at (0.5W, 0.4H), pointer a 0.3H square centred at (0.5W, 0.7H),
    // turned 0.2π. Styles 2 and 3: label centred at (0.4W, 0.5H), pointer a 0.8H square centred at
    // (0.8W, 0.5H), turned 0.05π. For a 320 × 50 overlay in style 2, the pointer frame is (236, 5,
    // 40, 40).
    if (style_ == 4) {
        labelCentre = { 0.5 * W, 0.4 * H };
        pointingView_->setFrame(pf::Rect(0.5 * W - 0.15 * H, 0.7 * H - 0.15 * H, 0.3 * H, 0.3 * H));
        pointingView_->setTransform(pf::AffineTransform::makeRotation(0.2 * M_PI));
        k = 0.85;
    } else {
        labelCentre = { 0.4 * W, 0.5 * H };
        pointingView_->setFrame(pf::Rect(0.8 * W - 0.4 * H, 0.5 * H - 0.4 * H, 0.8 * H, 0.8 * H));
        pointingView_->setTransform(pf::AffineTransform::makeRotation(0.05 * M_PI));
        k = 0.6;
    }
    if (!title_.empty()) {
        double size = titleFont_.pointSize();
        // The title may take floor(k·W) points of width and shrinks no lower than 18 points. W =
        // 320 allows 192 in styles 2 and 3 and 272 in style 4. Only the size reached is used; the
        // label is then sized by its own sizeThatFits.
        fitTitle(title_, titleFont_, std::floor(k * W), 18, &size);
        searchlightLabel_->setFont(titleFont_.fontWithSize(size));
    }
    searchlightLabel_->setTextColor(titleColor_);
    searchlightLabel_->setSpotlightColor(spotlightColor_.value_or(pf::Color::clear()));
    pf::Size fitted = searchlightLabel_->sizeThatFits({});
    searchlightLabel_->setFrame(pf::Rect(labelCentre.x - fitted.width / 2, labelCentre.y - fitted.height / 2, fitted.width, fitted.height));
    // In warping styles the mark takes the whole mark frame, with no inset as in the button
    // layout.
    markView_->setFrame(markFrame_);
}

// ---- Drawing

void LMADBannerConfirmClickView::addEdgePath(pf::GraphicsContext& c, const pf::Rect& R) const
{
    const double x1 = R.maxX(), y0 = R.minY(), y1 = R.maxY(), h = R.height(), G = warpingGap_;
    // X is where the curve meets the top or bottom, the gap G in from the right edge, and k = 0.4h
    // is how far the curve leans. For a 320 × 50 rect with G 40: X = 280, k = 20, and style 3 runs
    // from (280, 0) to (260, 50) with its control point at (260, 20).
    const double X = x1 - G, k = 0.4 * h;
    const pf::Rect& F = markFrame_;
    switch (style_) {
    case 4:
        // Style 4 cuts the bottom-right corner: from G above the bottom of the right edge to G
        // left of the corner along the bottom, pulled toward (x1 − G, y1 − G).
        c.moveToPoint(x1, y1 - G);
        c.addQuadCurveToPoint(x1 - G, y1 - G, x1 - G, y1);
        break;
    case 3:
        c.moveToPoint(X, y0);
        c.addQuadCurveToPoint(X - k, y0 + k, X - k, y1);
        break;
    case 2:
        c.moveToPoint(X - k, y0);
        c.addQuadCurveToPoint(X - k, y0 + 0.6 * h, X, y1);
        break;
    case 0:
    case 1: {
        // Button styles trace only the button's lower outline, inset by half a point. q = 0.2 ×
        // the mark frame's height is both the start height and the corner radius: 8 for a frame 40
        // high.
        const double q = 0.2 * F.height();
        c.moveToPoint(F.minX() + 0.5, F.maxY() - q);
        c.addArcToPoint(F.minX() + 0.5, F.maxY() - 0.5, F.midX(), F.maxY() - 0.5, q);
        c.addArcToPoint(F.maxX() - 0.5, F.maxY() - 0.5, F.maxX() - 0.5, F.maxY() - q, q);
        break;
    }
    default:
        break;
    }
}

void LMADBannerConfirmClickView::addPathAlongEdge(pf::GraphicsContext& c, const pf::Rect& R, std::initializer_list<pf::Point> corners) const
{
    const double x1 = R.maxX(), y0 = R.minY(), y1 = R.maxY(), G = warpingGap_;
    const double X = x1 - G, k = 0.4 * R.height();
    // For each of styles 2 to 4, these are the same two points that addEdgePath starts from and
    // ends at.
    const pf::Point top = style_ == 4 ? pf::Point { x1, y1 - G } : style_ == 3 ? pf::Point { X, y0 } : pf::Point { X - k, y0 };
    const pf::Point bottom = style_ == 4 ? pf::Point { x1 - G, y1 } : style_ == 3 ? pf::Point { X - k, y1 } : pf::Point { X, y1 };
    c.moveToPoint(top.x, top.y);
    for (const pf::Point& corner : corners)
        c.addLineToPoint(corner.x, corner.y);
    c.addLineToPoint(bottom.x, bottom.y);
    addEdgePath(c, R);
}

void LMADBannerConfirmClickView::addMaskPath(pf::GraphicsContext& c, const pf::Rect& R) const
{
    const double x0 = R.minX(), x1 = R.maxX(), y0 = R.minY(), y1 = R.maxY();
    switch (style_) {
    case 4:
        // Style 4 passes the other three corners, style 2 and 3 the left ones. Buttons add the
        // whole rect plus the button outline, so the even-odd rule in drawRect leaves the button
        // as a hole.
        addPathAlongEdge(c, R, { { x1, y0 }, { x0, y0 }, { x0, y1 } });
        break;
    case 3:
    case 2:
        addPathAlongEdge(c, R, { { x0, y0 }, { x0, y1 } });
        break;
    case 0:
    case 1:
        c.moveToPoint(x0, y0);
        c.addRect(R);
        addUnmaskPath(c, R);
        break;
    default:
        break;
    }
}

void LMADBannerConfirmClickView::addUnmaskPath(pf::GraphicsContext& c, const pf::Rect& R) const
{
    const double x1 = R.maxX(), y0 = R.minY(), y1 = R.maxY();
    const pf::Rect& F = markFrame_;
    switch (style_) {
    case 4:
        addPathAlongEdge(c, R, { { x1, y1 } });
        break;
    case 3:
    case 2:
        addPathAlongEdge(c, R, { { x1, y0 }, { x1, y1 } });
        break;
    case 0:
    case 1: {
        // A rounded rectangle over the mark frame, its four corners drawn as arcs of radius 0.2 ×
        // its height.
        const double q = 0.2 * F.height();
        c.moveToPoint(F.midX(), F.minY());
        c.addArcToPoint(F.minX(), F.minY(), F.minX(), F.midY(), q);
        c.addArcToPoint(F.minX(), F.maxY(), F.midX(), F.maxY(), q);
        c.addArcToPoint(F.maxX(), F.maxY(), F.maxX(), F.midY(), q);
        c.addArcToPoint(F.maxX(), F.minY(), F.midX(), F.minY(), q);
        c.closePath();
        break;
    }
    default:
        break;
    }
}

void LMADBannerConfirmClickView::drawRect(pf::GraphicsContext& c, const pf::Rect& R)
{
    const bool button = isStyleButton(style_);
    // Any other style draws nothing, leaving the overlay fully transparent.
    if (!button && !isStyleWarping(style_))
        return;
    // The gradient also paints beyond its start and end lines in its end colours, so no clipped
    // area is left unpainted.
    const int bothEnds = pf::Gradient::DrawsBeforeStartLocation | pf::Gradient::DrawsAfterEndLocation;
    const pf::Rect F = markFrame_, frame = this->frame();

    // Each of the three passes runs in its own saved state, so one pass's clip or colours do not
    // leak into the next.
    c.saveGState();
    c.beginPath();
    addMaskPath(c, R);
    if (button) {
        c.clip(pf::GraphicsContext::FillRule::EvenOdd);
        // The mask gets a vertical gradient from the mask colour lightened by 0.22 at the top to
        // the mask colour itself at the bottom, spanning the height of frame().
        c.drawLinearGradient(pf::Gradient({ shifted(maskColor_, 0.22), maskColor_ }, { 0, 1 }), { frame.midX(), frame.minY() },
                             { frame.midX(), frame.maxY() }, bothEnds);
    } else {
        c.setFillColor(maskColor_);
        c.fillPath(pf::GraphicsContext::FillRule::EvenOdd);
    }
    c.restoreGState();

    c.saveGState();
    c.beginPath();
    addUnmaskPath(c, R);
    if (button) {
        c.clip();
        // The button is clipped to its own outline and shaded from the unmask colour at its top to
        // that colour darkened by 0.3 at its bottom.
        c.drawLinearGradient(pf::Gradient({ unmaskColor_, shifted(unmaskColor_, -0.3) }, { 0, 1 }), { F.midX(), F.minY() },
                             { F.midX(), F.maxY() }, bothEnds);
    } else {
        c.setFillColor(unmaskColor_);
        c.fillPath();
    }
    c.restoreGState();

    c.saveGState();
    c.beginPath();
    addEdgePath(c, R);
    c.setStrokeColor(intersectantColor_);
    // A hairline of 0.5 around buttons, a 3-point curve for warping styles.
    c.setLineWidth(button ? 0.5 : 3.0);
    c.strokePath();
    c.restoreGState();
}
