/*
 * Draws the panel chrome behind a banner: a near-white border ring between an outer and an inner
 * rounded outline, the inner panel filled with a vertical gradient of the inner colour, an inset
 * shadow just inside the inner outline, and optionally a logo tab in the minY or maxY edge with
 * two-tone text. Setters clamp or ignore out-of-range values and call changed(). The two
 * corner-radius setters call each other when there is no border. drawRect resets the layer's drop
 * shadow, measures the tab with getFitLogoSize, traces the inner outline with addInnerPath (which
 * also places the tab text) and lays in the bitmap cached by innerShadow.
 */
#include "offerwall/ads/LMADBannerInternalBackground.h"

#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace {

// The light and the dark stop around a colour, 2h apart in each colour component: what one side
// would lose past 0 or 1 goes to the other. Alpha is kept.
std::vector<pf::Color> gradientPairOf(const pf::Color& color, double delta)
{
    // With delta 0.16, h is 0.08: a component of 0.5 gives 0.58 and 0.42; 0.05 gives light 0.13 +
    // 0.03 = 0.16 and dark 0; 0.95 gives light 1 and dark 0.87 − 0.03 = 0.84, so the stops stay
    // 0.16 apart at either end.
    double h = delta / 2;
    auto light = [h](double c) {
        double up = c + h, down = c - h;
        return std::min(1.0, up) + std::max(0.0, -down);
    };
    auto dark = [h](double c) {
        double up = c + h, down = c - h;
        return std::max(0.0, down) - std::max(0.0, up - 1);
    };
    return { pf::Color::rgba(light(color.r), light(color.g), light(color.b), color.a),
             pf::Color::rgba(dark(color.r), dark(color.g), dark(color.b), color.a) };
}

} // namespace

pf::Color LMADBannerInternalBackground::defaultInnerColor()
{
    return pf::Color::rgba(64 / 255.0, 118 / 255.0, 170 / 255.0, 1.0);
}

LMADBannerInternalBackground::LMADBannerInternalBackground(const pf::Rect& frame) : LMLUIView(frame)
{
    innerColor_ = defaultInnerColor();
    // The pair is built here with delta 0.16, so the panel has a gradient before any setter runs.
    innerColors_ = gradientPairOf(innerColor_, 0.16);
    setBackgroundColor(pf::Color::clear());
    setOpaque(false);
}

void LMADBannerInternalBackground::setShadowStyle(int style)
{
    // Only 1 and 2 are kept; any other value becomes 0, which drawShodow draws as no shadow.
    shadowStyle_ = (style == 1 || style == 2) ? style : 0;
    changed();
}

void LMADBannerInternalBackground::setOuterBorderWidth(double width)
{
    if (width < 0)
        return;
    outerBorderWidth_ = width;
    changed();
    // A zero border drops the inner radius to 0, and setInnerCornerRadius then drops the outer
    // radius to 0 as well.
    if (outerBorderWidth_ == 0)
        setInnerCornerRadius(0);
}

void LMADBannerInternalBackground::setOuterCornerRadius(double radius)
{
    if (radius < 0)
        return;
    outerCornerRadius_ = radius;
    changed();
    // With no border the inner radius is raised to at least the outer one; the nested
    // setInnerCornerRadius then finds the radii equal and does not call back, so the recursion
    // ends.
    if (outerBorderWidth_ <= 0 && innerCornerRadius_ < radius)
        setInnerCornerRadius(radius);
}

void LMADBannerInternalBackground::setInnerCornerRadius(double radius)
{
    if (radius < 0)
        return;
    innerCornerRadius_ = radius;
    changed();
    // The mirror rule: without a border the outer radius is lowered to the inner one, so while the
    // border is 0, inner ≥ outer holds after either setter.
    if (outerBorderWidth_ <= 0 && outerCornerRadius_ > radius)
        setOuterCornerRadius(radius);
}

void LMADBannerInternalBackground::setInnerShadowBlur(double blur)
{
    if (blur < 0)
        return;
    innerShadowBlur_ = blur;
    changed();
}

void LMADBannerInternalBackground::setGradientDelta(double delta)
{
    // Delta is kept in [0, 1); setInnerColor rebuilds the light and dark stops from the current
    // colour with the new delta.
    if (delta < 0 || delta >= 1)
        return;
    gradientDelta_ = delta;
    changed();
    setInnerColor(innerColor_);
}

void LMADBannerInternalBackground::setInnerColor(const pf::Color& color)
{
    innerColor_ = color;
    clearInnerColors();
    // The stops are derived only here and read by drawRect, which is why setGradientDelta routes
    // through this setter.
    innerColors_ = gradientPairOf(color, gradientDelta_);
    changed();
}

void LMADBannerInternalBackground::setLogoPosition(int position)
{
    logoPosition_ = (position == 1 || position == 2) ? position : 0;
    changed();
}

void LMADBannerInternalBackground::setLogoStyle(int style)
{
    // Any value but 1 becomes 0. The top radius is reset with the style (4 for set-in tabs, 6 for
    // corner tabs), so setLogoTopRadius must come after setLogoStyle to hold.
    logoStyle_ = (style == 1) ? 1 : 0;
    logoTopRadius_ = logoStyle_ == 1 ? 4.0 : 6.0;
    changed();
}

void LMADBannerInternalBackground::setLogoFontSize(double size)
{
    // Sizes under 8 points are ignored, not clamped.
    if (size < 8.0)
        return;
    logoFontSize_ = size;
    changed();
}

void LMADBannerInternalBackground::setLogoBottomRadius(double radius)
{
    if (radius < 0)
        return;
    logoBottomRadius_ = radius;
    changed();
}

void LMADBannerInternalBackground::setLogoTopRadius(double radius)
{
    if (radius < 0)
        return;
    logoTopRadius_ = radius;
    changed();
}

void LMADBannerInternalBackground::setLogoGap(double gap)
{
    if (gap < 0)
        return;
    logoGap_ = gap;
    changed();
}

double LMADBannerInternalBackground::logoWidth()
{
    // Recomputes both logo sizes from the current font size, radii and border, discarding the
    // other outputs.
    getFitLogoSize(nullptr, nullptr, nullptr, nullptr);
    return logoWidth_;
}

double LMADBannerInternalBackground::logoHeight()
{
    getFitLogoSize(nullptr, nullptr, nullptr, nullptr);
    return logoHeight_;
}

pf::Size LMADBannerInternalBackground::getFitLogoSize(double* margin, pf::Font* font, double* width, double* height)
{
    // Vertical padding around the logo text: 1.5 for set-in tabs, 0.5 for corner tabs.
    double p = logoStyle_ != 0 ? 1.5 : 0.5;
    pf::Font logoFont = pf::Font::boldSystemFontOfSize(logoFontSize_);
    pf::Size text = pf::TextLayout::sizeWithFont(kLogoText, logoFont);
    // Example: text 30 × 14, bottom radius 2, top radius 6 gives width 45 + 4 + 12 = 61; with
    // padding 0.5 and border 1, height 14 + 1 − 1 = 14.
    logoWidth_ = 1.5 * text.width + 2 * logoBottomRadius_ + 2 * logoTopRadius_;
    logoHeight_ = text.height + 2 * p - outerBorderWidth_;
    // Each output is optional; logoWidth_ and logoHeight_ are updated on every call.
    if (margin)
        *margin = p;
    if (font)
        *font = logoFont;
    if (width)
        *width = logoWidth_;
    if (height)
        *height = logoHeight_;
    return text;
}

void LMADBannerInternalBackground::addRoundedRectToPath(pf::GraphicsContext& context, const pf::Rect& rect, double radius)
{
    // A negative radius adds nothing; zero gives a plain rectangle. The subpath starts on the maxY
    // edge beside the maxX corner, runs round through the other three edges and is left for the
    // caller to close.
    if (radius < 0)
        return;
    const double r = radius, x0 = rect.minX(), x1 = rect.maxX(), y0 = rect.minY(), y1 = rect.maxY();
    context.moveToPoint(x1 - r, y1);
    context.addArc(x1 - r, y1 - r, r, M_PI / 2, 0, true);
    context.addLineToPoint(x1, y0 + r);
    context.addArc(x1 - r, y0 + r, r, 0, 3 * M_PI / 2, true);
    context.addLineToPoint(x0 + r, y0);
    context.addArc(x0 + r, y0 + r, r, 3 * M_PI / 2, M_PI, true);
    context.addLineToPoint(x0, y1 - r);
    context.addArc(x0 + r, y1 - r, r, M_PI, M_PI / 2, true);
    context.addLineToPoint(x1 - r, y1);
}

void LMADBannerInternalBackground::drawShodow()
{
    // Runs on every draw, so the layer shadow follows shadowStyle_ and the current bounds.
    pf::Layer& layer = *this->layer();
    switch (shadowStyle_) {
    case 1: {
        pf::Rect b = bounds();
        // Style 1: a thin sliver near the maxY edge whose curve bulges 0.15 of the height past it,
        // blurred with no offset, gives a curved shadow under the banner.
        layer.setShadowPath([b](pf::GraphicsContext& context) {
            context.moveToPoint(b.minX(), 0.95 * b.maxY());
            context.addLineToPoint(b.minX(), 0.96 * b.maxY());
            context.addQuadCurveToPoint(b.midX(), b.maxY() + 0.15 * b.height(), b.maxX(), 0.96 * b.maxY());
            context.addLineToPoint(b.minX(), 0.95 * b.maxY());
            context.closePath();
        });
        layer.setShadowOffset({ 0, 0 });
        layer.setShadowOpacity(0.22);
        layer.setShadowRadius(1.2);
        layer.setShadowColor(pf::Color::black());
        break;
    }
    case 2:
        layer.setShadowPath({});
        layer.setShadowOffset({ 1.5, 2.2 });
        layer.setShadowOpacity(0.4);
        layer.setShadowRadius(1.5);
        layer.setShadowColor(pf::Color::black());
        break;
    default:
        // Any other style hides the shadow with zero opacity and a clear colour, and clears a path
        // left by style 1.
        layer.setShadowPath({});
        layer.setShadowOffset({ 0, 0 });
        layer.setShadowOpacity(0);
        layer.setShadowRadius(3.0);
        layer.setShadowColor(pf::Color::clear());
        break;
    }
}

pf::Rect LMADBannerInternalBackground::addInnerPath(pf::GraphicsContext& c, const pf::Rect& I, const LogoGeometry& logo) const
{
    // Returns the tab text rectangle, empty when there is no tab. Position 1 puts the tab on the
    // minY edge, 2 on the maxY edge; style 0 sits it against the maxX edge, style 1 sets it in by
    // logoGap_. The path uses only lw, lh, g and the radii; tw, th, p and ob place only the text
    // rectangle.
    const double x0 = I.minX(), x1 = I.maxX(), y0 = I.minY(), y1 = I.maxY(), r = innerCornerRadius_;
    const double lw = logo.width, lh = logo.height, g = logoGap_, rb = logoBottomRadius_, rt = logoTopRadius_;
    const double tw = logo.textSize.width, th = logo.textSize.height, p = logo.margin, ob = outerBorderWidth_;
    // The left half of the rounded rectangle, from the top edge round to the bottom edge.
    auto leftSide = [&] {
        c.addLineToPoint(x0 + r, y0);
        c.addArc(x0 + r, y0 + r, r, 3 * M_PI / 2, M_PI, true);
        c.addLineToPoint(x0, y1 - r);
        c.addArc(x0 + r, y1 - r, r, M_PI, M_PI / 2, true);
    };
    if (logoPosition_ == 0) {
        addRoundedRectToPath(c, I, r);
        return pf::Rect();
    }
    // Corner tab on the minY edge: the maxX edge rises only to 1.5 tab heights, bends in one tab
    // height below the top and climbs back near x1 − lw, leaving the tab outside the inner
    // outline, where drawRect's even-odd clip fills it with the border colour.
    if (logoPosition_ == 1 && logoStyle_ == 0) {
        c.moveToPoint(x1 - r, y1);
        c.addArc(x1 - r, y1 - r, r, M_PI / 2, 0, true);
        c.addLineToPoint(x1, y0 + 1.5 * lh);
        c.addArcToPoint(x1 - 0.02 * lw, y0 + lh, x1 - 0.5 * lw, y0 + lh, rb);
        c.addArcToPoint(x1 - 0.9 * lw, y0 + lh, x1 - 0.93 * lw, y0 + 0.5 * lh, rt);
        c.addArcToPoint(x1 - 0.975 * lw, y0, x1 - lw, y0, rt);
        leftSide();
        c.addLineToPoint(x1 - r, y1);
        // The text ends 0.4 of the slack (lw − tw) short of the maxX edge and starts at the outer
        // edge plus the padding; e.g. lw 60, tw 30 gives x = x1 − 42.
        return pf::Rect(x1 - tw - 0.4 * (lw - tw), y0 - ob + p, tw + 2, th);
    }
    if (logoPosition_ == 2 && logoStyle_ == 0) {
        // Corner tab on the maxY edge: the path starts partway along the maxX edge, goes round the
        // minY and minX sides and ends with the tab's curve back at that edge; the caller's
        // closePath joins it to the start.
        c.moveToPoint(x1, y1 - 1.5 * lh);
        c.addArc(x1 - r, y0 + r, r, 0, 3 * M_PI / 2, true);
        leftSide();
        c.addLineToPoint(x1 - lw, y1);
        c.addArcToPoint(x1 - 0.975 * lw, y1, x1 - 0.94 * lw, y1 - 0.5 * lh, rb);
        c.addArcToPoint(x1 - 0.9 * lw, y1 - lh, x1 - 0.5 * lw, y1 - lh, rt);
        c.addArcToPoint(x1 - 0.02 * lw, y1 - lh, x1, y1 - 1.5 * lh, rb);
        return pf::Rect(x1 - tw - 0.4 * (lw - tw), y1 - lh + p, tw + 2, th);
    }
    // Set-in tabs (style 1).
    c.moveToPoint(x1 - r, y1);
    c.addArc(x1 - r, y1 - r, r, M_PI / 2, 0, true);
    c.addLineToPoint(x1, y0 + r);
    c.addArc(x1 - r, y0 + r, r, 0, 3 * M_PI / 2, true);
    // Set-in tab: a notch lh deep spanning g + 0.2·lw to g + 0.8·lw in from the maxX edge, with
    // bottom radii at its mouth and top radii at its floor.
    if (logoPosition_ == 1) {
        c.addLineToPoint(x1 - g, y0);
        c.addArcToPoint(x1 - g - 0.2 * lw, y0, x1 - g - 0.2 * lw, y0 + 0.5 * lh, rb);
        c.addArcToPoint(x1 - g - 0.2 * lw, y0 + lh, x1 - g - 0.5 * lw, y0 + lh, rt);
        c.addArcToPoint(x1 - g - 0.8 * lw, y0 + lh, x1 - g - 0.8 * lw, y0, rt);
        c.addArcToPoint(x1 - g - 0.8 * lw, y0, x1 - g - lw, y0, rb);
        leftSide();
        c.addLineToPoint(x1 - r, y1);
        // The text is centred on the notch, at x1 − g − 0.5·lw.
        return pf::Rect(x1 - g - tw - 0.5 * (lw - tw), y0 - ob + p, tw + 2, th);
    }
    leftSide();
    c.addLineToPoint(x1 - g - lw, y1);
    c.addArcToPoint(x1 - g - 0.8 * lw, y1, x1 - g - 0.8 * lw, y1 - 0.5 * lh, rb);
    c.addArcToPoint(x1 - g - 0.8 * lw, y1 - lh, x1 - g - 0.5 * lw, y1 - lh, rt);
    c.addArcToPoint(x1 - g - 0.2 * lw, y1 - lh, x1 - g - 0.2 * lw, y1 - 0.5 * lh, rt);
    c.addArcToPoint(x1 - g - 0.2 * lw, y1, x1 - g, y1, rb);
    c.addLineToPoint(x1 - r, y1);
    // Same centring on the maxY edge, the text starting 0.7 of the padding past the notch floor.
    return pf::Rect(x1 - g - tw - 0.5 * (lw - tw), y1 - lh + 0.7 * p, tw + 2, th);
}

std::shared_ptr<pf::Image> LMADBannerInternalBackground::innerShadow(const pf::Rect& R, const pf::Rect& I,
                                                                     const LogoGeometry& logo)
{
    // The ring is drawn with its shadows off the clip, on its own bitmap, so that the shadow is
    // cast from the whole ring (a shadow drawn under a clip is cut before it is blurred); the
    // caller lays the bitmap in under the clip of the inner outline, where only the shadow shows.
    // One pixel a point: the shadow is blurred anyway, and the context's own shadows are placed
    // right only on an unscaled bitmap. Kept for the next draw of the same outline.
    const std::vector<double> key = { R.x(), R.y(), R.width(), R.height(), I.x(), I.y(), I.width(), I.height(),
                                      innerCornerRadius_, innerShadowBlur_, double(logoPosition_), double(logoStyle_),
                                      logo.width, logo.height, logoGap_, logoBottomRadius_, logoTopRadius_ };
    // The key holds every input to the ring's shape plus the blur; the shadow colour and offsets
    // are fixed and need no place in it.
    if (innerShadow_ && key == innerShadowKey_)
        return innerShadow_;
    pf::ImageContext layer(R.size, false, 1);
    pf::GraphicsContext& g = layer.context();
    // Shifting by −R's origin lets the ring be traced in the same coordinates drawRect uses.
    g.translateCTM(-R.x(), -R.y());
    auto ring = [&] {
        g.addRect(I.insetBy(-10, -10));
        addInnerPath(g, I, logo);
        g.closePath();
    };
    g.setFillColor(pf::Color::white());
    // Two passes with opposite offsets shade opposite pairs of edges, so the shadow shows along
    // all four sides.
    g.setShadow({ -2.5, 2.5 }, innerShadowBlur_, pf::Color::black().withAlpha(0.3));
    ring();
    g.fillPath();
    g.setShadow({ 2.5, -2.5 }, innerShadowBlur_, pf::Color::black().withAlpha(0.3));
    ring();
    g.fillPath();
    innerShadowKey_ = key;
    innerShadow_ = layer.image();
    return innerShadow_;
}

void LMADBannerInternalBackground::drawRect(pf::GraphicsContext& c, const pf::Rect& R)
{
    drawShodow();
    const double ob = outerBorderWidth_;
    const pf::Rect I = R.insetBy(ob, ob);

    LogoGeometry logo;
    logo.textSize = getFitLogoSize(&logo.margin, &logo.font, &logo.width, &logo.height);
    // Corner tabs are drawn twice the text width, rounded down, in place of getFitLogoSize's
    // width; text 30.4 wide gives 60.
    if (logoPosition_ != 0 && logoStyle_ == 0) {
        logoWidth_ = std::floor(2 * logo.textSize.width);
        logo.width = logoWidth_;
    }

    auto outerPath = [&] {
        c.beginPath();
        addRoundedRectToPath(c, R, outerCornerRadius_);
        c.closePath();
    };
    auto innerPath = [&] {
        pf::Rect text = addInnerPath(c, I, logo);
        c.closePath();
        return text;
    };

    // Inside the inner outline: the gradient, then the inner shadow cast by a white ring around it.
    c.saveGState();
    // Clipping to the inner outline keeps the gradient (light stop at minY, dark at maxY) and the
    // shadow inside it.
    c.beginPath();
    pf::Rect textRect = innerPath();
    c.clip();
    c.drawLinearGradient(pf::Gradient(innerColors_, { 0, 1 }), { I.midX(), I.minY() }, { I.midX(), I.maxY() });
    // The shadow reaches only so far in from the outline: it is laid in along the four edges
    // (with the tab's depth at the top and bottom), not over the whole panel.
    auto shadow = innerShadow(R, I, logo);
    // Example: blur 2, border 1, radius 8, no tab: reach = ceil(3 + 3 + 2.5 + 1) = 10, top and
    // bottom depths 11, side depth ceil(1 + max(10, 9)) = 11.
    const double reach = std::ceil(1.5 * innerShadowBlur_ + 3 + 2.5 + 1);
    const double topDepth = std::ceil(ob + reach + (logoPosition_ == 1 ? logo.height : 0));
    const double bottomDepth = std::ceil(ob + reach + (logoPosition_ == 2 ? logo.height : 0));
    const double sideDepth = std::ceil(ob + std::max(reach, innerCornerRadius_ + 1));
    // When the bands would meet, e.g. the example above on a panel 20 high (11 + 11 ≥ 20), the
    // whole bitmap is drawn once.
    if (topDepth + bottomDepth >= R.height() || 2 * sideDepth >= R.width()) {
        c.drawImage(*shadow, R);
    } else {
        const double middle = R.height() - topDepth - bottomDepth;
        // Top and bottom bands span the full width and the side bands only the height between
        // them, so no part of the shadow is drawn twice and darkened.
        for (const pf::Rect& band : { pf::Rect(R.x(), R.y(), R.width(), topDepth),
                                      pf::Rect(R.x(), R.maxY() - bottomDepth, R.width(), bottomDepth),
                                      pf::Rect(R.x(), R.y() + topDepth, sideDepth, middle),
                                      pf::Rect(R.maxX() - sideDepth, R.y() + topDepth, sideDepth, middle) }) {
            // Each band gets its own save and restore because clips only narrow; the clip to the
            // inner outline stays in force under them.
            c.saveGState();
            c.clipToRect(band);
            c.drawImage(*shadow, R);
            c.restoreGState();
        }
    }
    c.restoreGState();

    // The border ring (and the tab cut out of the inner outline).
    c.saveGState();
    outerPath();
    innerPath();
    // The outer and inner outlines in one path under the even-odd rule leave the band between
    // them, including the tab area cut out of the inner outline.
    c.clip(pf::GraphicsContext::FillRule::EvenOdd);
    c.drawLinearGradient(pf::Gradient({ pf::Color::rgba(0.98, 0.98, 0.98, 0.95), pf::Color::rgba(0.92, 0.92, 0.92, 0.95) }, { 0, 1 }),
                         { R.midX(), R.minY() }, { R.midX(), R.maxY() });
    c.restoreGState();

    c.saveGState();
    c.beginPath();
    innerPath();
    // A white hairline along the inner outline, then a grey one along the outer, each in its own
    // state so stroke settings do not carry over.
    c.setStrokeColor(pf::Color::white());
    c.setLineWidth(0.8);
    c.strokePath();
    c.restoreGState();

    c.saveGState();
    outerPath();
    c.setStrokeColor(pf::Color::rgba(0.75, 0.75, 0.75, 1.0));
    c.setLineWidth(0.8);
    c.strokePath();
    c.restoreGState();

    if (logoPosition_ != 0) {
        pf::TextStyle style;
        style.font = logo.font;
        style.numberOfLines = 1;
        // The white copy one point toward maxY, under the grey text, gives the logo a two-tone
        // edge.
        c.drawText(kLogoText, textRect.offsetBy(0, 1), style, pf::Color::white());
        c.drawText(kLogoText, textRect, style, pf::Color::rgba(0.45, 0.45, 0.45, 1.0));
    }
}
