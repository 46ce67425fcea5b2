/*
 * Builds the paged spot view from cached ad pictures only, and rotates through apps as the user
 * swipes. The factory sizes the view and calls setUp, which lays out the background, a paging
 * scroller whose head page holds the current app's picture, the page control and, when rewarded,
 * the points label and more button. _loadAnotherImageView puts another app's picture on a second
 * page. When a swipe settles there, scrollViewDidEndDecelerating swaps head and tail, shrinks the
 * scroller back to one page and loads the next app. Shows, taps and more-button presses are posted
 * through the default notification center with the view as object, and every live instance's
 * address is kept in a registry so receivers can check the sender.
 */
#include "offerwall/ads/LMSpotViewInternal.h"

#include "offerwall/SharedLibrary/LMLCache.h"
#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLPageControl.h"
#include "offerwall/ads/LMLImageWebView.h"
#include "offerwall/ads/LMSpotImages.h"
#include "offerwall/ads/LMSpotManager.h"
#include "offerwall/ads/LMSpotPointsLabel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <set>

namespace {

// Registry of the addresses of the instances now alive. The constructor inserts and the destructor
// erases, so an address is found only between the two. The set holds plain addresses and owns
// nothing.
std::set<const void*>& liveViews()
{
    static std::set<const void*> views;
    return views;
}

// The app's picture as the cache holds it; never fetched here.
std::optional<pf::Data> cachedSpot(const LumoWallAppModel& app)
{
    // An empty spot string and a string that does not parse as a URL both give no data, the same
    // as a cache miss.
    std::optional<pf::URL> url = app.spot().empty() ? std::nullopt : pf::URL::URLWithString(app.spot());
    if (!url)
        return std::nullopt;
    return LMLCache::sharedAdCache()->cachedDataFromURL(*url);
}

// Traces r clockwise with every corner rounded by radius. It starts on the top edge, radius in
// from the left corner, and each addArcToPoint bends toward the next corner. For r = (0, 0, 300,
// 250) and radius 6, the path starts at (6, 0) and runs its first arc toward (300, 0).
void roundedRectPath(pf::GraphicsContext& c, const pf::Rect& r, double radius)
{
    const double x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    c.moveToPoint(x0 + radius, y0);
    c.addArcToPoint(x1, y0, x1, y1, radius);
    c.addArcToPoint(x1, y1, x0, y1, radius);
    c.addArcToPoint(x0, y1, x0, y0, radius);
    c.addArcToPoint(x0, y0, x1, y0, radius);
    c.closePath();
}

} // namespace

LMSpotViewInternal::LMSpotViewInternal(const pf::Rect& frame) : LMLUIView(frame) { liveViews().insert(this); }

LMSpotViewInternal::~LMSpotViewInternal()
{
    // The scroller can outlive this view, so its delegate pointer is cleared before the view goes.
    liveViews().erase(this);
    if (scroller_)
        scroller_->setDelegate(nullptr);
}

// A null address is refused; otherwise the result is membership in the registry of live views.
bool LMSpotViewInternal::isSpotViewInternal(const void* object) { return object && liveViews().count(object); }

std::shared_ptr<LMSpotViewInternal> LMSpotViewInternal::initWithSpotADData_isRewarded(const std::shared_ptr<LumoWallAppModel>& app,
                                                                                       bool rewarded)
{
    if (!app)
        return nullptr;
    // Pad gives 600x500 with a 24-point border, phone gives 300x250 with 12. Rewarded mode adds 30
    // points of height for the points line, so a rewarded phone spot is 300x280.
    const bool pad = LMLDeviceInfo::isPadUI();
    pf::Size size = pad ? pf::Size { 600, 500 } : pf::Size { 300, 250 };
    if (rewarded)
        size.height += 30;
    auto view = std::make_shared<LMSpotViewInternal>(pf::Rect(pf::Point(), size));
    view->spotData_ = app;
    view->borderWidth_ = pad ? 24.0 : 12.0;
    // setUp runs only after make_shared, because it calls shared_from_this for the tap and button
    // targets. A false result, meaning the picture is not cached, drops the whole view.
    if (!view->setUp(rewarded))
        return nullptr;
    return view;
}

bool LMSpotViewInternal::setUp(bool rewarded)
{
    isRewarded_ = rewarded;
    setBackgroundColor(pf::Color::clear());
    const pf::Rect b = bounds();
    auto background = std::make_shared<pf::View>(b);
    // Rewarded mode uses the stored background picture as layer contents and gets no shadow.
    // Otherwise the background is a white rounded card with a soft shadow.
    if (rewarded) {
        if (auto data = LMSpotImages::pngData(LMSpotImage::RewardedBackground))
            background->layer()->setContents(pf::Image::imageWithData(*data));
    } else {
        background->setBackgroundColor(pf::Color::white());
        background->setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight);
        auto* layer = background->layer().get();
        layer->setCornerRadius(6.0);
        // The shadow path captures the bounds as they are now, by value.
        layer->setShadowPath([b](pf::GraphicsContext& c) { roundedRectPath(c, b, 6.0); });
        layer->setShadowOffset(pf::Size { 3, 3 });
        layer->setShadowRadius(5.0);
        layer->setShadowColor(pf::Color::black());
        layer->setShadowOpacity(0.5);
    }
    addSubview(background);

    std::optional<pf::Data> data = cachedSpot(*spotData_);
    // Returning here leaves the background already added. The factory then discards the view.
    if (!data)
        return false;
    imageViewHead_ = LMLImageWebView::initWithImageData(*data);
    if (!imageViewHead_)
        return false;

    const double bw = borderWidth_;
    // Rewarded frames leave room at the bottom for the points line. On a rewarded phone, bounds
    // 300x280 with border 12 give (12, 8, 276, 230). Otherwise the frame is the bounds inset by 5,
    // which is (5, 5, 290, 240) on a phone.
    pf::Rect frame = rewarded ? pf::Rect(bw, bw - 4, b.size.width - 2 * bw, b.size.height - 2 * bw - 26) : b.insetBy(5, 5);
    scroller_ = std::make_shared<pf::ScrollView>(frame);
    // One page of content until a second app has loaded, so there is nothing to swipe to yet.
    scroller_->setContentSize(frame.size);
    scroller_->setPagingEnabled(true);
    scroller_->setShowsHorizontalScrollIndicator(false);
    scroller_->setDelegate(this);
    addSubview(scroller_);
    imageViewHead_->setFrame(pf::Rect(pf::Point(), frame.size));
    // The page takes the frame's size now: the engine lays out and draws the picture once, at its
    // place's size, not first at the picture's own size (the bounds it was made with).
    imageViewHead_->layoutIfNeeded();
    // Touches pass through the picture to the scroller, whose tap recognizer posts the tap.
    imageViewHead_->setUserInteractionEnabled(false);
    imageViewHead_->setExclusiveTouch(true);
    scroller_->addSubview(imageViewHead_);

    auto manager = LMSpotManager::sharedInstance();
    const int pages = manager->validADCount();
    if (pages > 0) {
        // A 10-point row sitting 13 points above the bottom of the scroller, over the pictures. It
        // shows one dot per valid ad the manager counts, and no row at all when that count is
        // zero.
        pageControl_ = std::make_shared<LMLPageControl>(pf::Rect(frame.origin.x, frame.origin.y + frame.size.height - 13, frame.size.width, 10));
        pageControl_->setNumberOfPages(pages);
        // Many cached apps: the dots and their gaps shrink alike until the row fits the page.
        const double row = pageControl_->sizeForNumberOfPages(pages).width;
        if (row > frame.size.width) {
            // For example, a 400-point row in a 276-point frame gives a scale of 0.69 for both the
            // dot size and the gap.
            const double scale = frame.size.width / row;
            pageControl_->setIndicatorDiameter(pageControl_->indicatorDiameter() * scale);
            pageControl_->setIndicatorMargin(pageControl_->indicatorMargin() * scale);
        }
        pageControl_->setPageIndicatorTintColor(pf::Color::lightGray());
        addSubview(pageControl_);
    }
    _loadAnotherImageView();

    auto tap = std::make_shared<pf::TapGestureRecognizer>();
    // The target must be the shared pointer to this view, which is why this step needs the view to
    // be owned by make_shared already.
    tap->addTarget_action(std::static_pointer_cast<LMSpotViewInternal>(shared_from_this()), &LMSpotViewInternal::_tapRecognized);
    scroller_->addGestureRecognizer(tap);
    tap_ = tap;

    if (rewarded)
        _addIntroduction();
    // The first show notification is for the app on the head page.
    postShowAction();
    return true;
}

void LMSpotViewInternal::_loadAnotherImageView()
{
    // spotDataAnother_ is set even when its picture then fails to load. In that case the content
    // stays one page wide, so the swap in scrollViewDidEndDecelerating never triggers.
    spotDataAnother_ = LMSpotManager::sharedInstance()->chooseDifferentAD(spotData_);
    if (!spotDataAnother_)
        return;
    std::optional<pf::Data> data = cachedSpot(*spotDataAnother_);
    const pf::Size page = scroller_->frame().size;
    if (!imageViewTail_) {
        // The tail page is created once, one page width to the right. After that it is refilled
        // through setImageData; a missing picture is passed as null, and a false result leaves a
        // single page.
        if (!data || !(imageViewTail_ = LMLImageWebView::initWithImageData(*data)))
            return;
        imageViewTail_->setFrame(pf::Rect(page.width, 0, page.width, page.height));
        imageViewTail_->layoutIfNeeded();
        imageViewTail_->setUserInteractionEnabled(false);
        imageViewTail_->setExclusiveTouch(true);
        scroller_->addSubview(imageViewTail_);
    } else if (!imageViewTail_->setImageData(data ? &*data : nullptr)) {
        return;
    }
    // Two pages wide only once the tail holds a picture, so the user can swipe to it.
    scroller_->setContentSize(pf::Size { page.width * 2, page.height });
}

void LMSpotViewInternal::scrollViewDidEndDecelerating(pf::ScrollView& scrollView)
{
    const pf::Size page = scrollView.frame().size;
    // Acts only when a swipe has settled exactly on the second page. That offset is reachable only
    // while the content is two pages wide.
    if (scrollView.contentOffset().x != page.width || !spotDataAnother_ || !imageViewTail_)
        return;
    spotData_ = spotDataAnother_;
    // The tail becomes the head at x = 0, and the old head goes to the right to be refilled.
    // Resetting the offset to 0 and the content to one page keeps the view on the new app and
    // stops a swipe back.
    std::swap(imageViewHead_, imageViewTail_);
    imageViewHead_->setFrame(pf::Rect(0, 0, page.width, page.height));
    imageViewTail_->setFrame(pf::Rect(page.width, 0, page.width, page.height));
    scrollView.setContentOffset(pf::Point());
    scrollView.setContentSize(page);
    if (isRewarded_)
        _updateIntroduction();
    if (pageControl_ && pageControl_->numberOfPages() > 0)
        pageControl_->setCurrentPage((pageControl_->currentPage() + 1) % pageControl_->numberOfPages());
    _loadAnotherImageView();
    postShowAction();
}

void LMSpotViewInternal::_spotTapped()
{
    // The userInfo carries the encoded model of whichever app is on the head page now.
    pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo(
        kSpotTappedNotification, this, pf::Value::makeDictionary({ { kSpotKey, spotData_->encode() } }));
}

void LMSpotViewInternal::postShowAction()
{
    pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo(
        kSpotShowActionNotification, this, pf::Value::makeDictionary({ { kSpotKey, spotData_->encode() } }));
}

void LMSpotViewInternal::_addIntroduction()
{
    const pf::Rect b = bounds();
    const double bw = borderWidth_;
    // The points line runs along the bottom inside the border. On a rewarded phone (300x280,
    // border 12) it is (12, 241, 276, 30).
    pointsLabel_ = std::make_shared<LMSpotPointsLabel>(pf::Rect(bw, b.size.height - 30 - bw + 3, b.size.width - 2 * bw, 30));
    pointsLabel_->setBackgroundColor(pf::Color::clear());
    addSubview(pointsLabel_);
    const pf::Rect label = pointsLabel_->frame();
    // The button is 61 wide and aligned to the label's right end. On that phone its x is 12 + 276
    // - 61 = 227.
    moreButton_ = std::make_shared<pf::Button>(pf::Rect(label.origin.x + label.size.width - 61, label.origin.y, 61, 30));
    moreButton_->setBackgroundColor(pf::Color::clear());
    if (auto normal = LMSpotImages::pngData(LMSpotImage::MoreButton))
        moreButton_->setImage_forState(pf::Image::imageWithData(*normal), pf::ControlStateNormal);
    if (auto highlighted = LMSpotImages::pngData(LMSpotImage::MoreButtonHighlighted))
        moreButton_->setImage_forState(pf::Image::imageWithData(*highlighted), pf::ControlStateHighlighted);
    moreButton_->addTarget_action_forControlEvents(std::static_pointer_cast<LMSpotViewInternal>(shared_from_this()),
                                                   &LMSpotViewInternal::_moreButtonPressed, pf::ControlEventTouchUpInside);
    addSubview(moreButton_);
    _updateIntroduction();
}

void LMSpotViewInternal::_updateIntroduction()
{
    // Only rewarded views have a label, so this is a no-op for the others. It runs after each swap
    // so the line matches the head app.
    if (!pointsLabel_)
        return;
    pointsLabel_->preTitle = spotData_->installIntroduction();
    pointsLabel_->points = spotData_->points();
    pointsLabel_->unit = spotData_->unit();
    pointsLabel_->setNeedsDisplay();
}

void LMSpotViewInternal::_moreButtonPressed()
{
    // The userInfo is an empty value; receivers identify the spot by the posting object.
    pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo(kSpotMoreButtonPressedNotification, this, pf::Value());
}
