#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Control.h"

#include <map>
#include <memory>
#include <optional>

namespace pf {
class Image;
class ScrollView;
}

// A page indicator drawn by itself: a row of dots (or images, one per page if wanted), the
// displayed page highlighted, with chosen dot size, spacing and alignment (1 left or top, 2 centre,
// 3 right or bottom). A tap left of the row's middle asks for the previous page, right of it for the
// next, sending the value-changed actions; with deferred display the old page stays drawn until
// updateCurrentPageDisplay. Main thread.
class LMLPageControl : public pf::Control {
public:
    LMLPageControl() : LMLPageControl(pf::Rect()) { }
    explicit LMLPageControl(const pf::Rect& frame);

    static constexpr double kMinimumFittingHeight = 36.0;

    int numberOfPages() const { return numberOfPages_; }
    void setNumberOfPages(int pages);
    int currentPage() const { return currentPage_; }
    void setCurrentPage(int page) { setCurrentPage_sendEvent_canDefer(page, false, false); }
    void setCurrentPage_sendEvent_canDefer(int page, bool sendEvent, bool canDefer);
    int displayedPage() const { return displayedPage_; }
    void updateCurrentPageDisplay();
    void updatePageNumberForScrollView(const pf::ScrollView& scrollView);

    double indicatorDiameter() const { return indicatorDiameter_; }
    void setIndicatorDiameter(double diameter);
    double indicatorMargin() const { return indicatorMargin_; }
    void setIndicatorMargin(double margin);
    double measuredIndicatorWidth() const { return measuredIndicatorWidth_; }
    double measuredIndicatorHeight() const { return measuredIndicatorHeight_; }
    unsigned alignment() const { return alignment_; }
    void setAlignment(unsigned alignment) { alignment_ = alignment; }
    unsigned verticalAlignment() const { return verticalAlignment_; }
    void setVerticalAlignment(unsigned alignment) { verticalAlignment_ = alignment; }
    const std::optional<pf::Color>& pageIndicatorTintColor() const { return pageIndicatorTintColor_; }
    void setPageIndicatorTintColor(std::optional<pf::Color> color) { pageIndicatorTintColor_ = color; }
    const std::optional<pf::Color>& currentPageIndicatorTintColor() const { return currentPageIndicatorTintColor_; }
    void setCurrentPageIndicatorTintColor(std::optional<pf::Color> color) { currentPageIndicatorTintColor_ = color; }
    const std::shared_ptr<pf::Image>& pageIndicatorImage() const { return pageIndicatorImage_; }
    void setPageIndicatorImage(std::shared_ptr<pf::Image> image);
    const std::shared_ptr<pf::Image>& currentPageIndicatorImage() const { return currentPageIndicatorImage_; }
    void setCurrentPageIndicatorImage(std::shared_ptr<pf::Image> image);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool hides) { hidesForSinglePage_ = hides; }
    bool defersCurrentPageDisplay() const { return defersCurrentPageDisplay_; }
    void setDefersCurrentPageDisplay(bool defers) { defersCurrentPageDisplay_ = defers; }

    // Images of one page (ignored outside the pages); before the shared indicator images.
    void setImage_forPage(std::shared_ptr<pf::Image> image, int page);
    void setCurrentImage_forPage(std::shared_ptr<pf::Image> image, int page);
    std::shared_ptr<pf::Image> imageForPage(int page) const;
    std::shared_ptr<pf::Image> currentImageForPage(int page) const;

    pf::Size sizeForNumberOfPages(int pages) const;
    pf::Rect rectForPageIndicator(int page) const;
    // The row's size, at least kMinimumFittingHeight high (sizeToFit keeps the origin).
    pf::Size sizeThatFits(pf::Size size) const override;
    // Also redraws. Hides View::setFrame.
    void setFrame(const pf::Rect& frame);

    void drawRect(pf::GraphicsContext& context, const pf::Rect& rect) override;
    void touchesEnded(const pf::TouchSet& touches) override;

private:
    void setDefaults();
    void measure();
    double leftOffset() const;
    double topOffset() const;
    bool isPage(int page) const { return page >= 0 && page < numberOfPages_; }

    int numberOfPages_ = 0;
    int currentPage_ = 0;
    int displayedPage_ = 0;
    double indicatorDiameter_ = 6;
    double indicatorMargin_ = 10;
    double measuredIndicatorWidth_ = 6;
    double measuredIndicatorHeight_ = 6;
    unsigned alignment_ = 2;
    unsigned verticalAlignment_ = 2;
    std::optional<pf::Color> pageIndicatorTintColor_;
    std::optional<pf::Color> currentPageIndicatorTintColor_;
    std::shared_ptr<pf::Image> pageIndicatorImage_;
    std::shared_ptr<pf::Image> currentPageIndicatorImage_;
    std::map<int, std::shared_ptr<pf::Image>> pageImages_;
    std::map<int, std::shared_ptr<pf::Image>> currentPageImages_;
    bool hidesForSinglePage_ = false;
    bool defersCurrentPageDisplay_ = false;
};
