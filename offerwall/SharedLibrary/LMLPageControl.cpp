/*
 * Draws a row of page indicators, one per page, as filled ellipses or images, with the displayed
 * page in its own tint and image. currentPage_ is the selected page and displayedPage_ the one
 * drawn; with deferred display they differ until updateCurrentPageDisplay. measure keeps the slot
 * size from the diameter and the shared images, and leftOffset and topOffset place the row in the
 * bounds by alignment (1 start, 2 centre, 3 end). A tap left or right of the row's middle steps
 * one page and sends a value-changed event.
 */
#include "offerwall/SharedLibrary/LMLPageControl.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Touch.h"

#include <algorithm>
#include <cmath>

LMLPageControl::LMLPageControl(const pf::Rect& frame) : pf::Control(frame)
{
    setDefaults();
}

void LMLPageControl::setDefaults()
{
    // Alignment 2 centres the row both ways, through the default branches of leftOffset and
    // topOffset.
    numberOfPages_ = currentPage_ = displayedPage_ = 0;
    indicatorDiameter_ = 6.0;
    indicatorMargin_ = 10.0;
    measuredIndicatorWidth_ = measuredIndicatorHeight_ = 6.0;
    alignment_ = verticalAlignment_ = 2;
    hidesForSinglePage_ = defersCurrentPageDisplay_ = false;
    setBackgroundColor(pf::Color::clear());
    setOpaque(false);
}

void LMLPageControl::setNumberOfPages(int pages)
{
    // Negative counts become 0; an unchanged count skips the redraw.
    pages = std::max(pages, 0);
    if (pages == numberOfPages_)
        return;
    numberOfPages_ = pages;
    setNeedsDisplay();
}

void LMLPageControl::setCurrentPage_sendEvent_canDefer(int page, bool sendEvent, bool canDefer)
{
    if (!isPage(page))
        return;
    currentPage_ = page;
    // With deferred display, a change allowed to defer updates only currentPage_; the drawn page
    // waits for updateCurrentPageDisplay.
    if (!defersCurrentPageDisplay_ || !canDefer) {
        displayedPage_ = page;
        setNeedsDisplay();
    }
    if (sendEvent)
        sendActionsForControlEvents(pf::ControlEventValueChanged);
}

void LMLPageControl::updateCurrentPageDisplay()
{
    displayedPage_ = currentPage_;
    setNeedsDisplay();
}

void LMLPageControl::updatePageNumberForScrollView(const pf::ScrollView& scrollView)
{
    double width = scrollView.frame().width();
    if (!(width > 0))
        return; // no page can be told from a scroll view without width
    // The page is the number of whole widths scrolled: an offset of 750 in a 320-wide view gives
    // floor(2.34) = 2; offsets outside the pages are ignored.
    double page = std::floor(scrollView.contentOffset().x / width);
    if (page >= 0 && page < numberOfPages_)
        setCurrentPage(int(page));
}

void LMLPageControl::setIndicatorDiameter(double diameter)
{
    if (diameter == indicatorDiameter_)
        return;
    indicatorDiameter_ = diameter;
    measure();
    setNeedsDisplay();
}

void LMLPageControl::setIndicatorMargin(double margin)
{
    if (margin == indicatorMargin_)
        return;
    indicatorMargin_ = margin;
    setNeedsDisplay();
}

void LMLPageControl::setPageIndicatorImage(std::shared_ptr<pf::Image> image)
{
    if (image == pageIndicatorImage_)
        return;
    pageIndicatorImage_ = std::move(image);
    measure();
    setNeedsDisplay();
}

void LMLPageControl::setCurrentPageIndicatorImage(std::shared_ptr<pf::Image> image)
{
    if (image == currentPageIndicatorImage_)
        return;
    currentPageIndicatorImage_ = std::move(image);
    measure();
    setNeedsDisplay();
}

void LMLPageControl::measure()
{
    measuredIndicatorWidth_ = measuredIndicatorHeight_ = indicatorDiameter_;
    // Each set image widens the slot to at least the diameter; when both are set, the current-page
    // image's size is kept, because it is measured last.
    for (const auto& image : { pageIndicatorImage_, currentPageIndicatorImage_ })
        if (image) {
            measuredIndicatorWidth_ = std::max(indicatorDiameter_, image->size().width);
            measuredIndicatorHeight_ = std::max(indicatorDiameter_, image->size().height);
        }
}

void LMLPageControl::setImage_forPage(std::shared_ptr<pf::Image> image, int page)
{
    if (isPage(page))
        pageImages_[page] = std::move(image);
}

void LMLPageControl::setCurrentImage_forPage(std::shared_ptr<pf::Image> image, int page)
{
    if (isPage(page))
        currentPageImages_[page] = std::move(image);
}

std::shared_ptr<pf::Image> LMLPageControl::imageForPage(int page) const
{
    auto it = pageImages_.find(page);
    return isPage(page) && it != pageImages_.end() ? it->second : nullptr;
}

std::shared_ptr<pf::Image> LMLPageControl::currentImageForPage(int page) const
{
    auto it = currentPageImages_.find(page);
    return isPage(page) && it != currentPageImages_.end() ? it->second : nullptr;
}

pf::Size LMLPageControl::sizeForNumberOfPages(int pages) const
{
    // n slots plus n − 1 margins: five pages of 6 with a margin of 10 give 30 + 40 = 70; zero
    // pages give a width of 0.
    return { pages * measuredIndicatorWidth_ + std::max(pages - 1, 0) * indicatorMargin_, measuredIndicatorHeight_ };
}

pf::Rect LMLPageControl::rectForPageIndicator(int page) const
{
    if (!isPage(page))
        return {};
    // The right edge of page + 1 slots, less one slot: page 2 sits at leftOffset + 38 − 6 =
    // leftOffset + 32.
    double x = leftOffset() + sizeForNumberOfPages(page + 1).width - measuredIndicatorWidth_;
    return { x, 0, measuredIndicatorWidth_, measuredIndicatorWidth_ };
}

pf::Size LMLPageControl::sizeThatFits(pf::Size) const
{
    pf::Size size = sizeForNumberOfPages(numberOfPages_);
    size.height = std::max(size.height, kMinimumFittingHeight);
    return size;
}

void LMLPageControl::setFrame(const pf::Rect& frame)
{
    // The offsets depend on the bounds, so a new frame redraws.
    pf::View::setFrame(frame);
    setNeedsDisplay();
}

double LMLPageControl::leftOffset() const
{
    double total = sizeForNumberOfPages(numberOfPages_).width;
    switch (alignment_) {
    case 1: return 0;
    case 3: return bounds().maxX() - total;
    // Centred: in a 320-wide view, a 70-wide row starts at 160 − 35 = 125.
    default: return bounds().midX() - total / 2;
    }
}

double LMLPageControl::topOffset() const
{
    switch (verticalAlignment_) {
    case 1: return 0;
    case 3: return bounds().maxY() - measuredIndicatorHeight_;
    default: return bounds().midY() - measuredIndicatorHeight_ / 2;
    }
}

void LMLPageControl::drawRect(pf::GraphicsContext& context, const pf::Rect&)
{
    // Nothing is drawn without pages, or with one page when hidesForSinglePage_ is set.
    if (numberOfPages_ == 0 || (hidesForSinglePage_ && numberOfPages_ < 2))
        return;
    double x = leftOffset(), y = topOffset();
    for (int i = 0; i < numberOfPages_; ++i) {
        bool current = i == displayedPage_;
        pf::Color colour;
        std::shared_ptr<pf::Image> image;
        if (current) {
            // A per-page image wins over the shared one; without any image, the slot is filled as
            // an ellipse in the tint.
            colour = currentPageIndicatorTintColor_.value_or(pf::Color::white());
            image = currentImageForPage(i);
            if (!image)
                image = currentPageIndicatorImage_;
        } else {
            colour = pageIndicatorTintColor_.value_or(pf::Color::white(1, 0.3));
            image = imageForPage(i);
            if (!image)
                image = pageIndicatorImage_;
        }
        context.setFillColor(colour);
        // An image is drawn at its own size from the slot's top-left corner.
        if (image)
            context.drawImage(*image, { { x, y }, image->size() });
        else
            context.fillEllipseInRect({ x, y, measuredIndicatorWidth_, measuredIndicatorHeight_ });
        x += measuredIndicatorWidth_ + indicatorMargin_;
    }
}

void LMLPageControl::touchesEnded(const pf::TouchSet& touches)
{
    pf::Control::touchesEnded(touches);
    if (touches.empty())
        return;
    double x = touches.front()->locationInView(this).x;
    // With the row from 125 to 195, a tap left of 160 asks for currentPage_ − 1 and any other tap
    // asks for currentPage_ + 1; a page that isPage rejects changes nothing.
    double middle = leftOffset() + sizeForNumberOfPages(numberOfPages_).width / 2;
    setCurrentPage_sendEvent_canDefer(x < middle ? currentPage_ - 1 : currentPage_ + 1, true, true);
}
