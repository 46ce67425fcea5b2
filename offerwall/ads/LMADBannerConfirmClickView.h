#pragma once

#include "platform/foundation/Data.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

class LMLImageView;
class LMLSearchlightLabel;
namespace pf {
class ImageView;
}

// The overlay that asks for a second tap on an offer-wall banner: the banner darkened by the mask
// colour but for one light region (the unmask colour), a coloured edge between the two, a title
// swept by a spotlight, and the mark picture popping in and out. Button styles (0, 1) light a
// rounded button around the mark picture; warping styles (2, 3, 4) light a strip or the corner at
// the right end, bounded by a curve warpingGap from the right edge. Takes no touches: taps reach
// the banner below.
//
// The built-in pointer picture is laid out with the warping styles but never put on the screen.
// The mark picture's animations hold the overlay weakly: an overlay released mid-animation is gone
// with its animations, and their completions are not called. Main thread.
class LMADBannerConfirmClickView : public pf::View {
public:
    LMADBannerConfirmClickView() : LMADBannerConfirmClickView(pf::Rect()) { }
    explicit LMADBannerConfirmClickView(const pf::Rect& frame);
    ~LMADBannerConfirmClickView() override;

    static bool isStyleWarping(int style) { return style >= 2 && style <= 4; }
    static bool isStyleButton(int style) { return style == 0 || style == 1; }
    static constexpr double kShowDuration = 0.3;
    static constexpr double kSwellDuration = 0.2;
    static constexpr double kShrinkDuration = 0.3;

    int style() const { return style_; }
    void setStyle(int style);
    double warpingGap() const { return warpingGap_; }
    void setWarpingGap(double gap);
    // Stored only (no layout asked).
    const pf::Rect& markFrame() const { return markFrame_; }
    void setMarkFrame(const pf::Rect& frame) { markFrame_ = frame; }
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    const pf::Color& maskColor() const { return maskColor_; }
    void setMaskColor(const pf::Color& color);
    const pf::Color& unmaskColor() const { return unmaskColor_; }
    void setUnmaskColor(const pf::Color& color);
    const pf::Color& intersectantColor() const { return intersectantColor_; }
    void setIntersectantColor(const pf::Color& color);
    const pf::Color& titleColor() const { return titleColor_; }
    void setTitleColor(const pf::Color& color);
    const std::optional<pf::Color>& spotlightColor() const { return spotlightColor_; }
    void setSpotlightColor(const pf::Color& color);
    const pf::Font& titleFont() const { return titleFont_; }
    void setTitleFont(const pf::Font& font);
    std::shared_ptr<const pf::Data> markImageData() const;
    void setMarkImageData(std::shared_ptr<const pf::Data> data);

    const std::shared_ptr<LMLSearchlightLabel>& searchlightLabel() const { return searchlightLabel_; }
    const std::shared_ptr<pf::ImageView>& pointingView() const { return pointingView_; }
    const std::shared_ptr<LMLImageView>& markView() const { return markView_; }
    bool isAnimating() const { return animating_; }

    using Completion = std::function<void(bool finished)>;
    // Puts the mark picture on top, grown from nothing in 0.3 s when animated.
    void showMarkView(bool animated, Completion completion);
    // Swells the mark picture by 1.3 in 0.2 s, shrinks it to nothing in 0.3 s and takes it away
    // (at once when not animated); layout waits meanwhile. The completion gets YES.
    void hideMarkView(bool animated, Completion completion);

    void layoutSubviews() override;
    void drawRect(pf::GraphicsContext& context, const pf::Rect& rect) override;

private:
    void changed();
    void layoutButton();
    void layoutWarping();
    // The three outlines, appended to the context's path.
    void addEdgePath(pf::GraphicsContext& context, const pf::Rect& rect) const;
    void addMaskPath(pf::GraphicsContext& context, const pf::Rect& rect) const;
    void addUnmaskPath(pf::GraphicsContext& context, const pf::Rect& rect) const;
    // Styles 2 to 4: from the warped edge's top end along the corners to its bottom end, then the
    // edge (the part of the banner on the corners' side of it).
    void addPathAlongEdge(pf::GraphicsContext& context, const pf::Rect& rect, std::initializer_list<pf::Point> corners) const;

    int style_ = 2;
    double warpingGap_ = 0;
    pf::Rect markFrame_;
    std::string title_;
    pf::Color maskColor_ = pf::Color::rgba(0.15, 0.15, 0.15, 0.85);
    pf::Color unmaskColor_ = pf::Color::rgba(0.94, 0.94, 0.94, 0.99);
    pf::Color intersectantColor_ = pf::Color::rgba(0, 179 / 255.0, 237 / 255.0, 1.0);
    pf::Color titleColor_ = pf::Color::white(0.5, 1.0);
    std::optional<pf::Color> spotlightColor_;
    pf::Font titleFont_ = pf::Font::boldSystemFontOfSize(30);
    std::shared_ptr<LMLSearchlightLabel> searchlightLabel_;
    std::shared_ptr<pf::ImageView> pointingView_;
    std::shared_ptr<LMLImageView> markView_;
    bool animating_ = false;
};
