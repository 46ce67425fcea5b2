#pragma once

#include "offerwall/SharedLibrary/LMLUIView.h"
#include "platform/foundation/Data.h"
#include "platform/ui/Color.h"

#include <memory>
#include <optional>
#include <string>

namespace pf {
class Font;
class Label;
}
class LMADBannerInternalBackground;
class LMADBannerInternalTranslucency;
class LMLImageView;

// The drawn content of one offer-wall banner ad, over the panel chrome and under the gloss.
// A content ad (content image data or a content URL) fills the banner with a picture or a web page,
// the chrome reduced to border, hairlines, inner shadow and tab. A text ad sets an icon, a title
// and/or subtitle and a small mark on the panel: in one row on a bar (height under half the width),
// stacked on a panel. The ad record is not read here: the banner ad view hands over the texts and
// pictures.
//
// Views are main-thread; setters may be called from another thread, and the layout, display and
// the content web view then happen on the main thread (queued without waiting). A content URL loads
// over http or https only, and the content page navigates to http(s) addresses only.
class LMADBannerInternal : public LMLUIView {
public:
    LMADBannerInternal() : LMADBannerInternal(pf::Rect()) { }
    explicit LMADBannerInternal(const pf::Rect& frame);
    ~LMADBannerInternal() override;

    // ---- The chrome, kept by the background view (ranges there).
    int shadowStyle() const;
    void setShadowStyle(int style);
    double outerBorderWidth() const;
    void setOuterBorderWidth(double width);
    double outerCornerRadius() const;
    // Also rounds the gloss.
    void setOuterCornerRadius(double radius);
    double innerCornerRadius() const;
    void setInnerCornerRadius(double radius);
    double gradientDelta() const;
    void setGradientDelta(double delta);
    int logoStyle() const;
    void setLogoStyle(int style);
    int logoPosition() const;
    void setLogoPosition(int position);
    double logoFontSize() const;
    void setLogoFontSize(double size);
    double logoGap() const;
    void setLogoGap(double gap);
    double logoWidth() const;
    double logoHeight() const;

    // The panel colour of a text ad; none until given.
    const std::optional<pf::Color>& innerColor() const { return backupInnerColor_; }
    void setInnerColor(const pf::Color& color);
    // Whether the gloss is shown. NO removes and drops it; YES makes one when needed and puts it on top.
    bool isTranslucency() const;
    void setTranslucency(bool on);

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::string& subTitle() const { return subTitle_; }
    void setSubTitle(std::string subTitle);
    const std::shared_ptr<const pf::Data>& iconImageData() const { return iconImageData_; }
    void setIconImageData(std::shared_ptr<const pf::Data> data);
    const std::shared_ptr<const pf::Data>& markImageData() const { return markImageData_; }
    void setMarkImageData(std::shared_ptr<const pf::Data> data);
    // A picture filling the banner (replacing any content view) when the data is new.
    const std::shared_ptr<const pf::Data>& contentImageData() const { return contentImageData_; }
    void setContentImageData(std::shared_ptr<const pf::Data> data);
    // A web page filling the banner when the address is new (made on the main thread).
    const std::string& contentURL() const { return contentURL_; }
    void setContentURL(std::string url);

    pf::Size iconSize() const { return iconSize_; }
    void setIconSize(pf::Size size);
    pf::Size markSize() const { return markSize_; }
    void setMarkSize(pf::Size size);
    // Font size bounds; negatives ignored.
    double titleMinFontSize() const { return titleMinFontSize_; }
    void setTitleMinFontSize(double size);
    double titleMaxFontSize() const { return titleMaxFontSize_; }
    void setTitleMaxFontSize(double size);
    double subtitleMinFontSize() const { return subtitleMinFontSize_; }
    void setSubtitleMinFontSize(double size);
    double subtitleMaxFontSize() const { return subtitleMaxFontSize_; }
    void setSubtitleMaxFontSize(double size);
    const pf::Color& titleColor() const { return titleColor_; }
    void setTitleColor(const pf::Color& color);
    const pf::Color& subTitleColor() const { return subTitleColor_; }
    void setSubTitleColor(const pf::Color& color);
    // The platform's alignment codes: 0 left, 1 centre, 2 right.
    int titleAligement() const { return titleAligement_; }
    void setTitleAligement(int alignment);
    int subTitleAligement() const { return subTitleAligement_; }
    void setSubTitleAligement(int alignment);

    const std::shared_ptr<pf::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<pf::Label>& subTitleLabel() const { return subTitleLabel_; }
    const std::shared_ptr<LMLImageView>& iconImageView() const { return iconImageView_; }
    const std::shared_ptr<LMLImageView>& markImageView() const { return markImageView_; }
    const std::shared_ptr<LMADBannerInternalBackground>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<LMADBannerInternalTranslucency>& translucencyView() const { return translucencyView_; }
    const std::shared_ptr<pf::View>& contentView() const { return contentView_; }

    // Height under half the width.
    bool _isBarStyle() const;
    pf::Rect frameForIcon() const;
    pf::Rect frameForMark() const;

    void layoutSubviews() override;

private:
    void _setup();
    void _updateDisplay() { requestLayoutAndDisplay(); }
    void _updateContentURL(const std::string& url);
    void removeContentView();
    void layoutContentAd();
    void layoutTextAd();
    void layoutOneLine(pf::Label& label, const std::string& text, const pf::Color& color, int alignment);
    void layoutTwoLinesInBar();
    void layoutTwoLinesInPanel();
    void showText(pf::Label& label, const std::string& text, const pf::Color& color, int alignment);

    std::shared_ptr<LMADBannerInternalBackground> backgroundView_;
    std::shared_ptr<LMADBannerInternalTranslucency> translucencyView_;
    std::optional<pf::Color> backupInnerColor_;
    std::shared_ptr<pf::View> contentView_;
    std::shared_ptr<pf::Label> titleLabel_, subTitleLabel_;
    std::shared_ptr<LMLImageView> iconImageView_, markImageView_;
    std::string title_, subTitle_;
    std::shared_ptr<const pf::Data> iconImageData_, markImageData_, contentImageData_;
    std::string contentURL_;
    pf::Size iconSize_, markSize_;
    double titleMinFontSize_ = 18, titleMaxFontSize_ = 22, subtitleMinFontSize_ = 11, subtitleMaxFontSize_ = 14;
    pf::Color titleColor_ = pf::Color::white(), subTitleColor_ = pf::Color::white();
    int titleAligement_ = 0, subTitleAligement_ = 0;
};
