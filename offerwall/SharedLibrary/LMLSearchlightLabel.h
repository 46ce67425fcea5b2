#pragma once

#include "offerwall/SharedLibrary/LMLUIView.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

#include <memory>
#include <mutex>
#include <string>

namespace pf {
class Image;
class ImageContext;
class Timer;
}

// A one-line label over which a soft round spotlight sweeps from left to right, again and again,
// repainting the lit part of the text in a second colour: from half a text width left of the text
// to half a width right of it, one step every 1/32 s (50 steps a sweep). The sweep's timer holds the
// label weakly and stops with it. The text may be set from any thread; the rest is main thread.
class LMLSearchlightLabel : public LMLUIView {
public:
    LMLSearchlightLabel() : LMLSearchlightLabel(pf::Rect()) { }
    explicit LMLSearchlightLabel(const pf::Rect& frame);
    ~LMLSearchlightLabel() override;

    static constexpr double kTickInterval = 0.03125;
    static constexpr float kStep = 0.040625f;

    std::string text() const;
    void setText(std::string text);
    const pf::Font& font() const { return font_; }
    void setFont(const pf::Font& font) { font_ = font; }
    const pf::Color& textColor() const { return textColor_; }
    void setTextColor(const pf::Color& color) { textColor_ = color; }
    const pf::Color& spotlightColor() const { return spotlightColor_; }
    void setSpotlightColor(const pf::Color& color) { spotlightColor_ = color; }
    // 0 left, 1 centre, 2 right.
    int textAlignment() const { return textAlignment_; }
    void setTextAlignment(int alignment) { textAlignment_ = alignment; }

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return timer_ != nullptr; }
    // The sweep's position as a share of the text's width (−0.5 to 1.5).
    float spotlightPoint() const { return spotlightPoint_; }
    // The mask's size in pixels while animating (zero otherwise).
    pf::Size maskSize() const;

    pf::Size sizeThatFits(pf::Size size) const override;
    // Every change of size (frame, bounds, autoresizing, sizeToFit) restarts a running sweep with
    // a mask of the new size.
    void boundsSizeDidChange(pf::Size oldSize) override;
    void drawRect(pf::GraphicsContext& context, const pf::Rect& rect) override;

    bool isAccessibilityElement() const override { return true; }
    std::string accessibilityLabel() const override { return text(); }
    unsigned accessibilityTraits() const override { return LMLUIView::accessibilityTraits() | pf::AccessibilityTraitStaticText; }

private:
    void _updateSpotlight();
    void _newMask();
    std::shared_ptr<pf::Image> _newSpotlightMask(const pf::Rect& rect, pf::Point origin, double radius);

    mutable std::mutex textMutex_;
    std::string text_;
    pf::Font font_;
    pf::Color textColor_;
    pf::Color spotlightColor_;
    int textAlignment_ = 0;
    std::shared_ptr<pf::Timer> timer_;
    float spotlightPoint_ = -0.5f;
    std::unique_ptr<pf::ImageContext> mask_;
    // The spot's gradient as a picture, for the radius it was drawn for.
    std::shared_ptr<pf::Image> spot_;
    double spotRadius_ = 0;
};
