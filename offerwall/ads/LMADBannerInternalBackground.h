#pragma once

#include "offerwall/SharedLibrary/LMLUIView.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

#include <memory>
#include <string>
#include <vector>

namespace pf {
class GraphicsContext;
class Image;
}

// The framed panel behind an offer-wall banner: a border ring between an outer and an inner
// outline, a two-colour vertical gradient inside (a light and a dark variant of the panel colour),
// an inner shadow, white and grey hairlines, an optional layer shadow under the view and an optional
// tab cut out of the inner outline at the right, carrying the brand text engraved. Passive: no
// touches, no ad data. Every accepted setter asks for a redraw; a rejected value changes nothing.
// Main thread.
class LMADBannerInternalBackground : public LMLUIView {
public:
    LMADBannerInternalBackground() : LMADBannerInternalBackground(pf::Rect()) { }
    explicit LMADBannerInternalBackground(const pf::Rect& frame);

    static constexpr const char* kLogoText = "路摩";
    // The panel colour when none is given: RGBA (64, 118, 170, 255) / 255.
    static pf::Color defaultInnerColor();

    // 0 none, 1 curved bottom shadow, 2 offset drop shadow; other values store 0.
    int shadowStyle() const { return shadowStyle_; }
    void setShadowStyle(int style);
    // Width of the border ring; 0 also forces the inner corner radius to 0.
    double outerBorderWidth() const { return outerBorderWidth_; }
    void setOuterBorderWidth(double width);
    // Without a border the two radii follow each other (they stay equal).
    double outerCornerRadius() const { return outerCornerRadius_; }
    void setOuterCornerRadius(double radius);
    double innerCornerRadius() const { return innerCornerRadius_; }
    void setInnerCornerRadius(double radius);
    double innerShadowBlur() const { return innerShadowBlur_; }
    void setInnerShadowBlur(double blur);
    // Spread between the light and the dark stop, 0 up to (not including) 1; the stops are derived
    // again from the panel colour.
    double gradientDelta() const { return gradientDelta_; }
    void setGradientDelta(double delta);
    const pf::Color& innerColor() const { return innerColor_; }
    void setInnerColor(const pf::Color& color);
    // Light first, dark second.
    const std::vector<pf::Color>& innerColors() const { return innerColors_; }
    // 0 no tab, 1 top-right, 2 bottom-right; other values store 0.
    int logoPosition() const { return logoPosition_; }
    void setLogoPosition(int position);
    // 0 corner tab, 1 free-standing tab set in by logoGap; 2 and above store 0. Sets the second
    // radius of the tab to 6 (style 0) or 4 (style 1).
    int logoStyle() const { return logoStyle_; }
    void setLogoStyle(int style);
    // 8 and above only.
    double logoFontSize() const { return logoFontSize_; }
    void setLogoFontSize(double size);
    double logoBottomRadius() const { return logoBottomRadius_; }
    void setLogoBottomRadius(double radius);
    double logoTopRadius() const { return logoTopRadius_; }
    void setLogoTopRadius(double radius);
    double logoGap() const { return logoGap_; }
    void setLogoGap(double gap);
    // The tab's size fitted to the brand text (computed on each call).
    double logoWidth();
    double logoHeight();

    // The brand text's size in the tab's font; stores the tab's width and height and gives the text
    // margin and the font.
    pf::Size getFitLogoSize(double* margin, pf::Font* font, double* width, double* height);
    // Appends a rounded rectangle, drawn from the bottom-right corner against the clock (on the
    // screen); nothing for a negative radius.
    static void addRoundedRectToPath(pf::GraphicsContext& context, const pf::Rect& rect, double radius);
    // Sets the layer's shadow from shadowStyle.
    void drawShodow();
    void clearInnerColors() { innerColors_.clear(); }

    void drawRect(pf::GraphicsContext& context, const pf::Rect& rect) override;

private:
    struct LogoGeometry {
        double margin = 0, width = 0, height = 0;
        pf::Font font = pf::Font::boldSystemFontOfSize(8);
        pf::Size textSize;
    };
    // Appends the inner outline (the tab cut out of it) for the inner rectangle; gives the rectangle
    // of the brand text (empty without a tab).
    pf::Rect addInnerPath(pf::GraphicsContext& context, const pf::Rect& inner, const LogoGeometry& logo) const;
    // The white ring around the inner outline with its two shadows, on a bitmap over the rectangle
    // (the last one kept with what it was drawn for).
    std::shared_ptr<pf::Image> innerShadow(const pf::Rect& rect, const pf::Rect& inner, const LogoGeometry& logo);
    void changed() { setNeedsDisplay(); }

    int shadowStyle_ = 0;
    double outerBorderWidth_ = 2.5;
    double outerCornerRadius_ = 0;
    double innerCornerRadius_ = 4.0;
    double innerShadowBlur_ = 6.0;
    double gradientDelta_ = 0.16;
    pf::Color innerColor_;
    std::vector<pf::Color> innerColors_;
    int logoPosition_ = 1;
    int logoStyle_ = 0;
    double logoFontSize_ = 8.0;
    double logoBottomRadius_ = 4.0;
    double logoTopRadius_ = 6.0;
    double logoGap_ = 0;
    double logoWidth_ = 0;
    double logoHeight_ = 0;
    std::shared_ptr<pf::Image> innerShadow_;
    std::vector<double> innerShadowKey_;
};
