#pragma once

#include "offerwall/SharedLibrary/LMLUIView.h"
#include "platform/ui/Color.h"

#include <memory>

namespace pf {
class Image;
}

// An image drawn in a framed style, with an optional shadow:
//   1: a grey rounded frame around a near-white card holding the picture;
//   2: a light rounded frame, a grey card, and a square light line around the picture;
//   anything else: the plain picture.
// Corner radius and the gap between frame and picture default to 5 % of the shorter side, at most
// 10 points. The highlighted image is drawn while highlighted. Main thread; a redraw asked for on
// another thread is queued to the main thread.
class LMLImageStyleView : public LMLUIView {
public:
    explicit LMLImageStyleView(const pf::Rect& frame);
    // Framed to the image's size.
    explicit LMLImageStyleView(std::shared_ptr<pf::Image> image, std::shared_ptr<pf::Image> highlightedImage = nullptr);

    int stype() const { return stype_; }
    void setStype(int stype);
    // The corner radius.
    double connerRadius() const { return connerRadius_; }
    void setConnerRadius(double radius);
    double borderLineWidth() const { return borderLineWidth_; }
    void setBorderLineWidth(double width);
    double borderBlankWidth() const { return borderBlankWidth_; }
    void setBorderBlankWidth(double width);
    const std::shared_ptr<pf::Image>& image() const { return image_; }
    void setImage(std::shared_ptr<pf::Image> image);
    const std::shared_ptr<pf::Image>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<pf::Image> image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    bool isShowShadow() const { return showShadow_; }
    void setShowShadow(bool show);
    pf::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(pf::Size offset);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius);
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double opacity);
    const pf::Color& shadowColor() const { return shadowColor_; }
    void setShadowColor(const pf::Color& color);

    void drawRect(pf::GraphicsContext& context, const pf::Rect& rect) override;
    void layoutSubviews() override { }

private:
    void _setup();
    void _updateDisplay();
    void _updateShadow();
    std::shared_ptr<pf::Image> _currentDrawImage() const;
    void _drawStype1(pf::GraphicsContext& context, const pf::Rect& rect);
    void _drawStype2(pf::GraphicsContext& context, const pf::Rect& rect);
    void _drawStypeNone(pf::GraphicsContext& context, const pf::Rect& rect);
    // Turns the context half round about the view's far corner (unused by the styles).
    void _chanegCTMToFixDrawImage(pf::GraphicsContext& context) const;

    int stype_ = 0;
    double connerRadius_ = 0;
    double borderLineWidth_ = 1;
    double borderBlankWidth_ = 0;
    std::shared_ptr<pf::Image> image_;
    std::shared_ptr<pf::Image> highlightedImage_;
    bool highlighted_ = false;
    bool showShadow_ = false;
    pf::Size shadowOffset_;
    double shadowRadius_ = 3;
    double shadowOpacity_ = 0.9;
    pf::Color shadowColor_;
};
