/*
 * Builds and lays out an offer-wall banner in one of two forms. A content ad, chosen when picture
 * data or a page address is set, shows a picture view or web view that fills the banner beneath
 * the background view. A text ad shows an icon, a mark picture, a title and a subtitle over the
 * background, with frames and font sizes worked out from the banner's height and its
 * width-to-height ratio. The background view holds the chrome, and most chrome accessors just
 * forward to it. Content setters store their value and call _updateDisplay, and each
 * layoutSubviews pass chooses the form again.
 */
#include "offerwall/ads/LMADBannerInternal.h"

#include "offerwall/SharedLibrary/LMLImageView.h"
#include "offerwall/ads/LMADBannerInternalBackground.h"
#include "offerwall/ads/LMADBannerInternalTranslucency.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"
#include "platform/web/WebView.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr unsigned kFlexibleSize = pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight;

// Compared without regard to ASCII case, so "HTTPS" passes too.
bool isWebScheme(const pf::URL& url)
{
    const std::string scheme = url.scheme();
    return pf::equalsIgnoringASCIICase(scheme, "http") || pf::equalsIgnoringASCIICase(scheme, "https");
}

// The page of a content ad: it may only go to web addresses (a page sending the banner to a phone
// number, a store or an app's own scheme is stopped).
class ContentWebView : public pf::WebView {
public:
    using pf::WebView::WebView;

protected:
    bool shouldStartLoad(const pf::URLRequest& request, const pf::WebNavigationInfo& info) override
    {
        // The base class is asked only for http or https requests; any other scheme is refused
        // first.
        return isWebScheme(request.url()) && pf::WebView::shouldStartLoad(request, info);
    }
};

// Only emptiness counts, so a title of spaces is shown.
bool present(const std::string& text) { return !text.empty(); }

// 1 gives centre, 2 right; any other code, negative or out of range included, gives left.
pf::TextAlignment alignmentOf(int code)
{
    switch (code) {
    case 1:
        return pf::TextAlignment::Center;
    case 2:
        return pf::TextAlignment::Right;
    default:
        return pf::TextAlignment::Left;
    }
}

// One line of the width in the font, shrunk down to the minimum size at most: the size taken and
// the font size reached.
pf::Size fitOneLine(const std::string& text, const pf::Font& font, double width, double minimumSize, double* actualSize)
{
    // The minimum is handed on as a fraction of the font's size: 12 for a 24-point font gives 0.5.
    // A size-zero font gives 1, so no shrinking. The returned width is capped at the width given.
    double scale = font.pointSize() > 0 ? minimumSize / font.pointSize() : 1;
    double size = pf::TextLayout::fontSizeToFitWidth(text, font, width, scale);
    pf::Size measured = pf::TextLayout::sizeWithFont(text, font.fontWithSize(size));
    *actualSize = size;
    return { std::min(measured.width, std::max(width, 0.0)), measured.height };
}

} // namespace

LMADBannerInternal::LMADBannerInternal(const pf::Rect& frame) : LMLUIView(frame)
{
    _setup();
}

LMADBannerInternal::~LMADBannerInternal() = default;

void LMADBannerInternal::_setup()
{
    // The frame height read here fixes the default icon and mark sizes: 0.75H up to 60 and 0.5H up
    // to 50. A 50-high banner gets 37.5 and 25, a 100-high one 60 and 50, and a zero-height one
    // gets zero sizes.
    const double H = frame().height();
    backgroundView_ = std::make_shared<LMADBannerInternalBackground>(bounds());
    backgroundView_->setAutoresizingMask(kFlexibleSize);
    addSubview(backgroundView_);
    translucencyView_ = std::make_shared<LMADBannerInternalTranslucency>(bounds());
    translucencyView_->setAutoresizingMask(kFlexibleSize);
    // Added in order, so later views sit on top: the translucency view starts above the background
    // but below the labels and pictures until layout brings it to the front.
    addSubview(translucencyView_);
    iconImageView_ = std::make_shared<LMLImageView>();
    iconImageView_->setContentMode(pf::ContentMode::ScaleToFill);
    markImageView_ = std::make_shared<LMLImageView>();
    markImageView_->setContentMode(pf::ContentMode::ScaleToFill);
    // Both labels wrap by character with a clear background; showText replaces their alignment on
    // each layout.
    for (auto* label : { &titleLabel_, &subTitleLabel_ }) {
        *label = std::make_shared<pf::Label>(pf::Rect());
        (*label)->setLineBreakMode(pf::LineBreakMode::CharacterWrap);
        (*label)->setTextAlignment(pf::TextAlignment::Left);
        (*label)->setBackgroundColor(pf::Color::clear());
    }
    addSubview(titleLabel_);
    addSubview(subTitleLabel_);
    addSubview(iconImageView_);
    addSubview(markImageView_);
    double s = std::min(0.75 * H, 60.0), m = std::min(0.5 * H, 50.0);
    iconSize_ = { s, s };
    markSize_ = { m, m };
}

// ---- The chrome

int LMADBannerInternal::shadowStyle() const { return backgroundView_->shadowStyle(); }
void LMADBannerInternal::setShadowStyle(int style) { backgroundView_->setShadowStyle(style); }
double LMADBannerInternal::outerBorderWidth() const { return backgroundView_->outerBorderWidth(); }
void LMADBannerInternal::setOuterBorderWidth(double width) { backgroundView_->setOuterBorderWidth(width); }
double LMADBannerInternal::outerCornerRadius() const { return backgroundView_->outerCornerRadius(); }
void LMADBannerInternal::setOuterCornerRadius(double radius)
{
    // The translucency view gets the same radius, so its corners match the background's.
    backgroundView_->setOuterCornerRadius(radius);
    if (translucencyView_)
        translucencyView_->setCornerRadius(radius);
}
double LMADBannerInternal::innerCornerRadius() const { return backgroundView_->innerCornerRadius(); }
void LMADBannerInternal::setInnerCornerRadius(double radius) { backgroundView_->setInnerCornerRadius(radius); }
double LMADBannerInternal::gradientDelta() const { return backgroundView_->gradientDelta(); }
void LMADBannerInternal::setGradientDelta(double delta) { backgroundView_->setGradientDelta(delta); }
int LMADBannerInternal::logoStyle() const { return backgroundView_->logoStyle(); }
void LMADBannerInternal::setLogoStyle(int style) { backgroundView_->setLogoStyle(style); }
int LMADBannerInternal::logoPosition() const { return backgroundView_->logoPosition(); }
void LMADBannerInternal::setLogoPosition(int position) { backgroundView_->setLogoPosition(position); }
double LMADBannerInternal::logoFontSize() const { return backgroundView_->logoFontSize(); }
void LMADBannerInternal::setLogoFontSize(double size) { backgroundView_->setLogoFontSize(size); }
double LMADBannerInternal::logoGap() const { return backgroundView_->logoGap(); }
void LMADBannerInternal::setLogoGap(double gap) { backgroundView_->setLogoGap(gap); }
double LMADBannerInternal::logoWidth() const { return backgroundView_->logoWidth(); }
double LMADBannerInternal::logoHeight() const { return backgroundView_->logoHeight(); }

void LMADBannerInternal::setInnerColor(const pf::Color& color)
{
    // The inner colour is kept here as well because layoutContentAd clears the background's inner
    // colour and layoutTextAd puts this one back. The first call always stores, since the optional
    // starts empty.
    if (backupInnerColor_ == color)
        return;
    backupInnerColor_ = color;
    backgroundView_->setInnerColor(color);
    _updateDisplay();
}

bool LMADBannerInternal::isTranslucency() const
{
    // Counts as on only while the view exists and this banner is its superview.
    return translucencyView_ && translucencyView_->superview().get() == this;
}

void LMADBannerInternal::setTranslucency(bool on)
{
    // Off releases the view entirely. On reuses the view if one exists, otherwise creates it, then
    // fits it to the bounds and brings it to the front.
    if (!on) {
        if (translucencyView_)
            translucencyView_->removeFromSuperview();
        translucencyView_.reset();
        return;
    }
    if (!translucencyView_) {
        translucencyView_ = std::make_shared<LMADBannerInternalTranslucency>(bounds());
        translucencyView_->setAutoresizingMask(kFlexibleSize);
        addSubview(translucencyView_);
    }
    translucencyView_->setFrame(bounds());
    bringSubviewToFront(translucencyView_);
}

// ---- Content

void LMADBannerInternal::setTitle(std::string title)
{
    title_ = std::move(title);
    _updateDisplay();
}

void LMADBannerInternal::setSubTitle(std::string subTitle)
{
    subTitle_ = std::move(subTitle);
    _updateDisplay();
}

void LMADBannerInternal::setIconImageData(std::shared_ptr<const pf::Data> data)
{
    iconImageData_ = std::move(data);
    _updateDisplay();
}

void LMADBannerInternal::setMarkImageData(std::shared_ptr<const pf::Data> data)
{
    markImageData_ = std::move(data);
    _updateDisplay();
}

void LMADBannerInternal::removeContentView()
{
    if (contentView_)
        contentView_->removeFromSuperview();
    contentView_.reset();
}

void LMADBannerInternal::setContentImageData(std::shared_ptr<const pf::Data> data)
{
    // Shared pointers are compared, not bytes: the same data object is ignored, but equal data in
    // a new object rebuilds the picture. Any change, null included, replaces the content view.
    if (data == contentImageData_)
        return;
    contentImageData_ = data;
    removeContentView();
    auto picture = std::make_shared<LMLImageView>(std::move(data));
    picture->setContentMode(pf::ContentMode::ScaleToFill);
    addSubview(picture);
    contentView_ = picture;
    _updateDisplay();
}

void LMADBannerInternal::setContentURL(std::string url)
{
    // The address is stored at once on any thread. Off the main thread, the page is built later on
    // the main queue, holding the banner weakly, so a banner released meanwhile builds nothing.
    if (url == contentURL_)
        return;
    contentURL_ = url;
    if (pf::Thread::isMainThread()) {
        _updateContentURL(url);
        return;
    }
    std::weak_ptr<pf::View> weak = weak_from_this();
    pf::DispatchQueue::main()->async([weak, url] {
        if (auto self = std::static_pointer_cast<LMADBannerInternal>(weak.lock()))
            self->_updateContentURL(url);
    });
}

void LMADBannerInternal::_updateContentURL(const std::string& url)
{
    // The page is not added here: layoutContentAd inserts it below the background. It is loaded
    // only for a parsable http(s) address; any other string still replaces the old content with an
    // empty page.
    removeContentView();
    auto page = std::make_shared<ContentWebView>(bounds());
    page->setContentMode(pf::ContentMode::ScaleToFill);
    // Media may play inside the page and start without a tap.
    page->setAllowsInlineMediaPlayback(true);
    page->setMediaPlaybackRequiresUserAction(false);
    if (auto address = pf::URL::URLWithString(url); address && isWebScheme(*address))
        page->loadRequest(pf::URLRequest::requestWithURL(*address));
    contentView_ = page;
    _updateDisplay();
}

// ---- Sizes and colours

void LMADBannerInternal::setIconSize(pf::Size size)
{
    iconSize_ = size;
    _updateDisplay();
}

void LMADBannerInternal::setMarkSize(pf::Size size)
{
    markSize_ = size;
    _updateDisplay();
}

void LMADBannerInternal::setTitleMinFontSize(double size)
{
    // The four font-size limits ignore negative values and accept zero.
    if (size < 0)
        return;
    titleMinFontSize_ = size;
    _updateDisplay();
}

void LMADBannerInternal::setTitleMaxFontSize(double size)
{
    if (size < 0)
        return;
    titleMaxFontSize_ = size;
    _updateDisplay();
}

void LMADBannerInternal::setSubtitleMinFontSize(double size)
{
    if (size < 0)
        return;
    subtitleMinFontSize_ = size;
    _updateDisplay();
}

void LMADBannerInternal::setSubtitleMaxFontSize(double size)
{
    if (size < 0)
        return;
    subtitleMaxFontSize_ = size;
    _updateDisplay();
}

void LMADBannerInternal::setTitleColor(const pf::Color& color)
{
    if (color == titleColor_)
        return;
    titleColor_ = color;
    _updateDisplay();
}

void LMADBannerInternal::setSubTitleColor(const pf::Color& color)
{
    if (color == subTitleColor_)
        return;
    subTitleColor_ = color;
    _updateDisplay();
}

void LMADBannerInternal::setTitleAligement(int alignment)
{
    // The code is stored as given and read through alignmentOf when the text is laid out.
    titleAligement_ = alignment;
    _updateDisplay();
}

void LMADBannerInternal::setSubTitleAligement(int alignment)
{
    subTitleAligement_ = alignment;
    _updateDisplay();
}

// ---- Geometry

bool LMADBannerInternal::_isBarStyle() const
{
    // Bar when height is under half the width: 320 × 50 gives 0.156, a bar, while 300 × 250 gives
    // 0.83, a panel.
    return height() / width() < 0.5;
}

pf::Rect LMADBannerInternal::frameForIcon() const
{
    // The icon is inset by half the spare height, capped at 16, and the same value is used for x
    // and y. H 50 with a 37.5 icon gives 6.25, and H 250 with a 60 icon gives 16.
    double i = std::min(16.0, (height() - iconSize_.height) / 2);
    return pf::Rect(i, i, iconSize_.width, iconSize_.height);
}

pf::Rect LMADBannerInternal::frameForMark() const
{
    const double W = width(), H = height(), ob = backgroundView_->outerBorderWidth();
    const double mw = markSize_.width, mh = markSize_.height;
    if (backgroundView_->logoPosition() == 0) {
        // Logo position 0: the margin is half the spare height below the borders, rounded up and
        // capped at 5% of the width. For W 320, H 50, border 2 and mark 25: ceil(10.5) = 11, under
        // 16, so the mark lands at (284, 12).
        double m = std::ceil((H - 2 * ob - mh) / 2);
        if (0.05 * W < m)
            m = 0.05 * W;
        return pf::Rect(W - std::min(m, 12.0) - mw, H - mh - ob - m, mw, mh);
    }
    const double lw = backgroundView_->logoWidth(), lh = backgroundView_->logoHeight();
    // Logo style 0 uses the height left after logo and mark. Other logo styles use the logo gap
    // plus half the width by which the logo exceeds the mark, which centres the mark over the
    // logo.
    double a = backgroundView_->logoStyle() == 0 ? (H - 2 * ob - lh - mh) / 2 : backgroundView_->logoGap() + (lw - mw) / 2;
    if (0.05 * W < a)
        a = 0.05 * W;
    // The right margin is a floored, but never below 8. The bottom margin d is capped at it.
    // Unless the logo position is 1, the logo's height lifts the mark above the logo. Example: W
    // 320, H 50, border 2, mark 25, logo 10 high, style 0, position 2: a = 5.5, f = 8, d = 5.5,
    // frame (287, 7.5, 25, 25).
    double f = a > 8 ? std::floor(a) : 8;
    double d = (H - 2 * ob - lh - mh) / 2;
    if (f < d)
        d = f;
    double t = backgroundView_->logoPosition() != 1 ? lh : 0;
    return pf::Rect(W - f - mw, H - mh - ob - t - d, mw, mh);
}

// ---- Layout

void LMADBannerInternal::layoutSubviews()
{
    // The content form is chosen as soon as picture data or a non-empty address is stored, even
    // before the page built on the main queue exists.
    if (contentImageData_ || !contentURL_.empty())
        layoutContentAd();
    else
        layoutTextAd();
}

void LMADBannerInternal::layoutContentAd()
{
    if (contentView_) {
        // The content fills the bounds, is rounded to the outer corner radius and clipped, and is
        // put just below the background so the chrome draws over it.
        contentView_->setFrame(bounds());
        contentView_->layer()->setCornerRadius(backgroundView_->outerCornerRadius());
        contentView_->setClipsToBounds(true);
        insertSubview_belowSubview(contentView_, backgroundView_);
    }
    // The inner colour is cleared so the content shows through the background.
    backgroundView_->setInnerColor(pf::Color::clear());
    if (translucencyView_) {
        translucencyView_->setTranslucency(_isBarStyle() ? 0.16 : 0.12);
        translucencyView_->setTranslucencyGradientLocation(0.9);
        bringSubviewToFront(translucencyView_);
    }
}

void LMADBannerInternal::layoutTextAd()
{
    // The content view is given an empty frame rather than removed, so it stays in place but shows
    // nothing.
    if (contentView_)
        contentView_->setFrame(pf::Rect());
    if (backupInnerColor_)
        backgroundView_->setInnerColor(*backupInnerColor_);
    const bool bar = _isBarStyle();
    // In a bar the gradient delta is 0.004 × height, clamped to 0.2..0.4: height 50 gives 0.2, 75
    // gives 0.3, and 120 gives 0.48 clamped to 0.4. A panel always gets 0.48.
    backgroundView_->setGradientDelta(bar ? std::clamp(0.004 * frame().height(), 0.2, 0.4) : 0.48);
    if (translucencyView_) {
        translucencyView_->setTranslucency(bar ? 0.15 : 0.05);
        translucencyView_->setTranslucencyGradientLocation(0.5);
    }

    // Without data, a view gets an empty frame, so the later text layouts, which read its frame
    // width, leave no room for it. Corner radius is 10% of the icon width up to 10, and 20% of the
    // mark width up to 8: 3.75 for a 37.5 icon and 5 for a 25 mark.
    if (iconImageData_) {
        iconImageView_->setFrame(frameForIcon());
        iconImageView_->setImageData(iconImageData_);
        iconImageView_->layer()->setCornerRadius(std::min(0.1 * iconSize_.width, 10.0));
        iconImageView_->setClipsToBounds(true);
    } else {
        iconImageView_->setFrame(pf::Rect());
        iconImageView_->setImageData(nullptr);
    }
    if (markImageData_) {
        markImageView_->setFrame(frameForMark());
        markImageView_->setImageData(markImageData_);
        markImageView_->layer()->setCornerRadius(std::min(0.2 * markSize_.width, 8.0));
        markImageView_->setClipsToBounds(true);
    } else {
        markImageView_->setFrame(pf::Rect());
        markImageView_->setImageData(nullptr);
    }

    const bool hasTitle = present(title_), hasSubTitle = present(subTitle_);
    if (hasTitle && hasSubTitle) {
        if (bar)
            layoutTwoLinesInBar();
        else
            layoutTwoLinesInPanel();
    } else if (hasTitle) {
        subTitleLabel_->setFrame(pf::Rect());
        layoutOneLine(*titleLabel_, title_, titleColor_, titleAligement_);
    } else if (hasSubTitle) {
        titleLabel_->setFrame(pf::Rect());
        layoutOneLine(*subTitleLabel_, subTitle_, subTitleColor_, subTitleAligement_);
    }
    // Brought forward last, so it covers the labels and pictures placed above.
    if (translucencyView_)
        bringSubviewToFront(translucencyView_);
}

void LMADBannerInternal::showText(pf::Label& label, const std::string& text, const pf::Color& color, int alignment)
{
    label.setText(text);
    label.setTextColor(color);
    label.setTextAlignment(alignmentOf(alignment));
    label.setNumberOfLines(0);
}

void LMADBannerInternal::layoutOneLine(pf::Label& label, const std::string& text, const pf::Color& color, int alignment)
{
    showText(label, text, color, alignment);
    const double W = width(), H = height();
    // frameForIcon is computed from iconSize_ even without an icon, so its inset still sets the
    // margins. iw and mv come from the real frames and are 0 when a picture is missing.
    const pf::Rect F = frameForIcon();
    const pf::LineBreakMode mode = titleLabel_->lineBreakMode();
    if (_isBarStyle()) {
        const pf::Rect M = frameForMark();
        const double iw = iconImageView_->frame().width(), mv = markImageView_->frame().width();
        const double left = iw + 2 * F.x();
        // In a bar the font is the icon height less 4, floored and capped at the title maximum.
        // The width runs between the icon and the mark area. With the examples above (icon 37.5 at
        // 6.25, mark at 284, W 320): size 33 and width 320 − 50 − (25 + 22) = 223.
        const double s = std::min(std::floor(F.height() - 4), titleMaxFontSize_);
        pf::Size t = pf::TextLayout::sizeWithFont_constrainedToSize_lineBreakMode(
            text, pf::Font::systemFontOfSize(s), { W - left - (mv + 2 * (W - M.maxX())), F.height() }, mode);
        label.setFont(pf::Font::boldSystemFontOfSize(s));
        label.setFrame(pf::Rect(left, (H - t.height) / 2, t.width + 8, t.height));
        return;
    }
    // In a panel the text sits below the icon and its font fills the height left below it less 4,
    // capped at the title maximum. The label is centred across the width, with 8 points of spare
    // width.
    const double top = 2 * F.y() + iconImageView_->frame().height();
    const double s = std::min(std::floor(H - top - 4), titleMaxFontSize_);
    pf::Size t = pf::TextLayout::sizeWithFont_constrainedToSize_lineBreakMode(text, pf::Font::systemFontOfSize(s),
                                                                              { W - 2 * F.x(), H - top }, mode);
    label.setFont(pf::Font::boldSystemFontOfSize(s));
    label.setFrame(pf::Rect((W - t.width) / 2, top, t.width + 8, t.height));
}

void LMADBannerInternal::layoutTwoLinesInBar()
{
    const double W = width();
    const pf::Rect F = frameForIcon(), M = frameForMark();
    const double iw = iconImageView_->frame().width(), mv = markImageView_->frame().width();
    const double left = iw + 2 * F.x(), ih = F.height(), m = F.x();
    // Font sizes come from the icon height. ih 37.5 gives b = floor(29.5 / 2.6) = 11 and a =
    // floor(17.6) = 17, each then kept between its minimum and maximum.
    const double b = std::floor((ih - 8) / 2.6), a = std::floor(1.6 * b);
    double t = std::max(std::min(a, titleMaxFontSize_), titleMinFontSize_);
    double u = std::max(std::min(b, subtitleMaxFontSize_), subtitleMinFontSize_);
    const double w = W - left - (mv + 2 * (W - M.maxX()));
    double titleSize = t;
    pf::Size ts = fitOneLine(title_, pf::Font::boldSystemFontOfSize(t), w, titleMinFontSize_, &titleSize);
    // The subtitle is never larger than the size the title reached after shrinking to fit.
    if (titleSize < u)
        u = titleSize;
    double subSize = u;
    pf::Size ss = fitOneLine(subTitle_, pf::Font::systemFontOfSize(u), w, subtitleMinFontSize_, &subSize);
    // The gap between the lines is at most 4; when the two lines take more than the icon height it
    // becomes 0.
    const double g = std::min(4.0, ih - ts.height - ss.height), gp = g > 0 ? g : 0;

    showText(*titleLabel_, title_, titleColor_, titleAligement_);
    titleLabel_->setFont(pf::Font::boldSystemFontOfSize(titleSize));
    // The title's bottom aims at 8/13 of the icon height below the margin, with its top no higher
    // than the margin, then rises by 0.6 of the gap. For m 6.25, ih 37.5, a 20-high title and a
    // 13-high subtitle: 9.33 − 2.4 = 6.93.
    double y = std::max(m, m + ih * 8 / 13 - ts.height) - 0.6 * gp;
    // Lines taller than the icon (Chinese lines are) go up until the subtitle ends inside the
    // border, but no higher than the border at the top; what still does not fit is cut there.
    const double ob = backgroundView_->outerBorderWidth(), innerBottom = height() - ob;
    const double over = y + ts.height + gp + ss.height - innerBottom;
    // Example: a 50-high banner with a 2 border (inner bottom 48), a 30-high title and a 20-high
    // subtitle: gap 0, y 6.25, over = 8.25, so y = max(2, −2) = 2. The subtitle then starts at 32
    // and is cut to 16.
    if (over > 0)
        y = std::max(std::min(y, ob), y - over);
    titleLabel_->setFrame(pf::Rect(left, y, ts.width + 8, ts.height));
    showText(*subTitleLabel_, subTitle_, subTitleColor_, subTitleAligement_);
    subTitleLabel_->setFont(pf::Font::systemFontOfSize(subSize));
    const double subY = titleLabel_->frame().maxY() + gp;
    // The subtitle's height stops at the inner bottom and never goes below zero.
    subTitleLabel_->setFrame(pf::Rect(left, subY, ss.width + 8, std::max(0.0, std::min(ss.height, innerBottom - subY))));
}

void LMADBannerInternal::layoutTwoLinesInPanel()
{
    const double W = width(), H = height();
    const pf::Rect C = iconImageView_->frame();
    // Reads the icon frame that layoutTextAd has just set; without an icon that frame is empty, so
    // the margin is 16.
    const double m = std::max(16.0, C.x());
    const pf::LineBreakMode mode = titleLabel_->lineBreakMode();
    // The panel uses the maximum font sizes without shrinking. The title may use the full width
    // less both margins. The subtitle gets the width to the right of the icon and the height left
    // under the title.
    pf::Size ts = pf::TextLayout::sizeWithFont_constrainedToSize_lineBreakMode(
        title_, pf::Font::boldSystemFontOfSize(titleMaxFontSize_), { W - 2 * m, H }, mode);
    pf::Size ss = pf::TextLayout::sizeWithFont_constrainedToSize_lineBreakMode(
        subTitle_, pf::Font::systemFontOfSize(subtitleMaxFontSize_), { W - m - C.width() - 16, H - ts.height },
        subTitleLabel_->lineBreakMode());

    showText(*titleLabel_, title_, titleColor_, titleAligement_);
    titleLabel_->setFont(pf::Font::boldSystemFontOfSize(titleMaxFontSize_));
    titleLabel_->setFrame(pf::Rect((W - ts.width) / 2, m, ts.width + 8, ts.height));
    const double below = titleLabel_->frame().maxY();
    // The icon moves to 8 below the title. The subtitle sits 8 to the right of the icon, 16 below
    // the title.
    iconImageView_->setFrame(pf::Rect(C.x(), below + 8, C.width(), C.height()));
    showText(*subTitleLabel_, subTitle_, subTitleColor_, subTitleAligement_);
    subTitleLabel_->setFont(pf::Font::systemFontOfSize(subtitleMaxFontSize_));
    subTitleLabel_->setFrame(pf::Rect(iconImageView_->frame().maxX() + 8, below + 16, ss.width + 8, ss.height));
}
