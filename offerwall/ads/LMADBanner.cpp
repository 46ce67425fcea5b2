#include "offerwall/ads/LMADBanner.h"

#include "offerwall/SharedLibrary/LMLCache.h"
#include "offerwall/SharedLibrary/LMLDialogView.h"
#include "offerwall/SharedLibrary/LMLFocusView.h"
#include "offerwall/SharedLibrary/LMLImageView.h"
#include "offerwall/SharedLibrary/LMLProgressView.h"
#include "offerwall/SharedLibrary/Tool/LMLQuartzToolkit.h"
#include "offerwall/ads/LMADBannerConfirmClickView.h"
#include "offerwall/ads/LMADBannerInternal.h"
#include "offerwall/ads/LMAdBannerData.h"
#include "offerwall/ads/LMRequestError.h"
#include "offerwall/ads/LumoView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/telephony/CallCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Font.h"
#include "platform/ui/Touch.h"

#include <cmath>
#include <typeinfo>

// The values each content view is fitted with, by size identifier.
struct LMADBanner::Fitting {
    double borderWidth, cornerRadius, logoFont, iconSide, markSide, titleMin, titleMax, subtitleMin, subtitleMax, confirmTitleFont;
};

const LMADBanner::Fitting& LMADBanner::fittingFor(int identifier)
{
    // Identifier 1's title bounds stand as 18 / 14: the fit starts from the larger and stops at the smaller.
    static const Fitting table[] = {
        { 2.0, 0.0, 8, 36, 36, 18, 22, 14, 11, 20 }, // any other
        { 2.0, 4.0, 8, 36, 24, 18, 14, 10, 11, 20 },  { 2.5, 6.0, 10, 63, 36, 18, 22, 11, 14, 25 },
        { 3.0, 8.0, 10, 84, 48, 22, 27, 14, 17, 28 }, { 2.0, 5.0, 10, 45, 30, 20, 22, 12, 14, 28 },
        { 2.5, 6.0, 11, 68, 48, 26, 30, 16, 18, 30 },
    };
    return table[identifier >= 1 && identifier <= 5 ? identifier : 0];
}

// Hears the handler's replies for a banner (weakly held).
class LMADBanner::Observation : public LMADBannerRequestHandler::AdDataObserver {
public:
    explicit Observation(std::weak_ptr<LMADBanner> banner) : banner_(std::move(banner)) { }
    void adDataDidChange(LMADBannerRequestHandler&, const std::shared_ptr<LMAdBannerRequestData>& newData,
                         const std::shared_ptr<LMAdBannerRequestData>&) override
    {
        if (auto banner = banner_.lock())
            banner->adDataDidChange(newData);
    }

private:
    std::weak_ptr<LMADBanner> banner_;
};

// ---- Set-up and teardown

LMADBanner::LMADBanner(const pf::Rect& frame)
    : LMLUIView(frame), operationQueue_(std::make_unique<pf::OperationQueue>()), contentJobs_(std::make_shared<std::atomic<int>>(0))
{
}

std::shared_ptr<LMADBanner> LMADBanner::initWithAdRequest(const std::shared_ptr<LMADBannerRequestHandler>& request)
{
    auto banner = std::make_shared<LMADBanner>(pf::Rect());
    banner->request_ = request;
    banner->setUp();
    return banner;
}

std::shared_ptr<LMADBanner> LMADBanner::initWithFrame(const pf::Rect& frame)
{
    auto banner = std::make_shared<LMADBanner>(frame);
    banner->setUp();
    return banner;
}

std::shared_ptr<LMADBanner> LMADBanner::self() { return std::static_pointer_cast<LMADBanner>(shared_from_this()); }

void LMADBanner::setUp()
{
    std::weak_ptr<LMADBanner> weak = self();
    observation_ = std::make_shared<Observation>(weak);
    auto& center = pf::NotificationCenter::defaultCenter();
    auto hide = [weak](const pf::Notification&) {
        if (auto banner = weak.lock())
            banner->hideDialogOnAppStateChange();
    };
    observers_.push_back(center.addObserverForName_object_queue_usingBlock(pf::kApplicationWillTerminateNotification, nullptr, nullptr,
                                                                           [](const pf::Notification&) { }));
    observers_.push_back(center.addObserverForName_object_queue_usingBlock(pf::kApplicationDidEnterBackgroundNotification, nullptr,
                                                                           nullptr, hide));
    observers_.push_back(center.addObserverForName_object_queue_usingBlock(pf::kApplicationWillEnterForegroundNotification, nullptr,
                                                                           nullptr, hide));
    setUserInteractionEnabled(true);
    setMultipleTouchEnabled(true);
    setClipsToBounds(true);
    indicateRounded_ = contentSizeIdentifier() != 1;
    layout();
    startObserving();
}

LMADBanner::~LMADBanner()
{
    for (auto token : observers_)
        pf::NotificationCenter::defaultCenter().removeObserver(token);
    if (isObserving_ && request_)
        request_->unregisterObserverForAdData(observation_);
    for (const auto& timer : { detectVisibleTimer_, confirmClickVisibilityTimer_, progressTimer_ })
        if (timer)
            timer->invalidate();
    if (dialog_)
        dialog_->setDelegate({});
    if (callAlert_)
        callAlert_->setDelegate({});
    operationQueue_->cancelAllOperations();
}

void LMADBanner::layout()
{
    int identifier = contentSizeIdentifier();
    if (identifier != 0)
        setSize(lml_banner_content_size(identifier));
}

int LMADBanner::contentSizeIdentifier() const
{
    auto handler = request();
    return handler ? LMADBannerRequestHandler::converContentSizeIdentifierFromString(handler->contentSizeIdentifier()) : 0;
}

size_t LMADBanner::pendingContentJobs() const { return size_t(contentJobs_->load()); }

// ---- The handler and its replies

std::shared_ptr<LMADBannerRequestHandler> LMADBanner::request() const
{
    std::lock_guard lock(mutex_);
    return request_;
}

void LMADBanner::setRequest(const std::shared_ptr<LMADBannerRequestHandler>& request)
{
    std::lock_guard lock(mutex_);
    if (request == request_)
        return;
    stopObserving();
    request_ = request;
    layout();
    if (window())
        startObserving();
}

std::shared_ptr<LMAdBannerRequestData> LMADBanner::adData() const
{
    std::lock_guard lock(mutex_);
    return adData_;
}

void LMADBanner::setAdData(const std::shared_ptr<LMAdBannerRequestData>& data)
{
    std::lock_guard lock(mutex_);
    if (data == adData_)
        return;
    adData_ = data;
    _updateContentAd(data);
}

void LMADBanner::startObserving()
{
    std::lock_guard lock(mutex_);
    if (isObserving_ || !request_)
        return;
    isObserving_ = true;
    if (auto present = request_->adData(); present && present->code() == 0)
        setAdData(present);
    request_->registerObserverForAdData(observation_);
}

void LMADBanner::stopObserving()
{
    std::lock_guard lock(mutex_);
    if (!isObserving_)
        return;
    isObserving_ = false;
    if (request_)
        request_->unregisterObserverForAdData(observation_);
}

void LMADBanner::adDataDidChange(const std::shared_ptr<LMAdBannerRequestData>& newData)
{
    if (showingFullScreenAd_ || !newData)
        return;
    auto keep = self();
    if (newData->code() == 0) {
        setAdData(newData);
        postDidReceiveAdNotification();
    } else {
        postDidFailToReceiveAdNotification(LMRequestError::requestErrorWithCode(newData->code()));
    }
}

bool LMADBanner::postDidReceiveAdNotification()
{
    auto target = delegate();
    if (hasNotifyReceiveAd_ || !target)
        return false;
    hasNotifyReceiveAd_ = true;
    auto view = std::dynamic_pointer_cast<LumoView>(superview());
    if (!view)
        return false; // the one chance is spent
    target->didReceiveAd(*view);
    startVisibilityTimer();
    return true;
}

bool LMADBanner::postDidFailToReceiveAdNotification(const pf::Error& error)
{
    auto target = delegate();
    if (hasNotifyReceiveAd_ || hasNotifyFailToReceiveAd_ || !target)
        return false;
    hasNotifyFailToReceiveAd_ = true;
    auto view = std::dynamic_pointer_cast<LumoView>(superview());
    if (!view)
        return false;
    target->didFailToReceiveAd_error(*view, error);
    return true;
}

// ---- Window and visibility

void LMADBanner::didMoveToWindow()
{
    if (window()) {
        startObserving();
        startVisibilityTimer();
    } else {
        stopObserving();
        stopVisibilityTimer();
    }
}

void LMADBanner::startVisibilityTimer()
{
    if (detectVisibleTimer_)
        return;
    std::weak_ptr<LMADBanner> weak = self();
    detectVisibleTimer_ = pf::Timer::scheduledTimerWithTimeInterval(kVisibilityCheckInterval, true, [weak](pf::Timer&) {
        if (auto banner = weak.lock())
            banner->checkVisibility();
    });
}

void LMADBanner::stopVisibilityTimer()
{
    if (detectVisibleTimer_)
        detectVisibleTimer_->invalidate();
    detectVisibleTimer_.reset();
}

void LMADBanner::checkVisibility()
{
    std::lock_guard lock(mutex_);
    bool visible = isVisibleOnScreen();
    if (visible && !isObserving_)
        startObserving();
    else if (!visible && isObserving_)
        stopObserving();
}

void LMADBanner::hideDialogOnAppStateChange()
{
    if (dialog_ && dialog_->isShowing())
        dialog_->hideWithAnimation(3);
}

// ---- Building content: pictures fetched on the banner's queue, the view made and filled here

namespace {

// What the queue fetched for one reply.
struct FetchedContent {
    std::shared_ptr<const pf::Data> contentImage, icon, mark;
};

std::shared_ptr<const pf::Data> fetchThroughCache(const std::string& url)
{
    auto address = pf::URL::URLWithString(url);
    if (!address)
        return nullptr;
    auto data = LMLCache::sharedAdCache()->getDataFromURL(*address, true);
    return data ? std::make_shared<const pf::Data>(std::move(*data)) : nullptr;
}

bool hasText(const std::string& text) { return !text.empty(); }

} // namespace

void LMADBanner::_updateContentAd(const std::shared_ptr<LMAdBannerRequestData>& data)
{
    if (!data)
        return;
    std::weak_ptr<LMADBanner> weak = self();
    auto jobs = contentJobs_;
    ++*jobs;
    operationQueue_->addOperationWithBlock([weak, data, jobs] {
        // Only bytes here: the view is made and filled on the main thread.
        auto fetched = std::make_shared<FetchedContent>();
        bool usable = true;
        if (data->adType == 2 || data->adType == 3) {
            fetched->contentImage = fetchThroughCache(data->contentURL);
            usable = fetched->contentImage != nullptr;
        } else if (data->adType == 1) {
            usable = hasText(data->title) || hasText(data->subTitle);
            if (usable) {
                fetched->icon = fetchThroughCache(data->iconURL);
                fetched->mark = fetchThroughCache(data->markURL);
            }
        }
        pf::RunLoop::main().perform([weak, data, fetched, usable, jobs] {
            --*jobs;
            auto banner = weak.lock();
            if (!banner || !usable)
                return;
            auto view = std::make_shared<LMADBannerInternal>(banner->bounds());
            if (data->adType == 2 || data->adType == 3) {
                view->setContentImageData(fetched->contentImage);
            } else if (data->adType == 1) {
                view->setIconImageData(fetched->icon);
                view->setMarkImageData(fetched->mark);
                view->setTitle(data->title);
                if (banner->contentSizeIdentifier() != 1 || pf::utf16Length(data->subTitle) <= size_t(kTextAdTitleLimit))
                    view->setSubTitle(data->subTitle);
            } else {
                view->setContentURL(data->contentURL);
            }
            banner->_refreshNewContentAd(view);
        });
    });
}

void LMADBanner::_refreshNewContentAd(const std::shared_ptr<LMADBannerInternal>& newView)
{
    canBeClicked_ = false;
    _setConfirmClickHidden(true, false, nullptr);
    if (auto data = adData())
        showLumoLogo_ = data->showLumoLogo != 0;
    _fitInternalWithProperty(*newView);
    if (auto view = std::dynamic_pointer_cast<LumoView>(superview()))
        view->_showShadow();

    std::weak_ptr<LMADBanner> weak = self();
    std::shared_ptr<LMADBannerInternal> oldView = internal_;
    auto finished = [weak, oldView, newView](bool) {
        if (auto banner = weak.lock())
            banner->finishTransition(oldView, newView);
    };
    if (!oldView || !isBarSize(contentSizeIdentifier())) {
        insertSubview_atIndex(newView, 0);
        newView->setAlpha(0);
        pf::View::animateWithDuration(kTransitionDuration, [oldView, newView] {
            if (oldView)
                oldView->setAlpha(0);
            newView->setAlpha(1);
        }, finished);
        return;
    }
    if (pf::Random::uniform(5) != 0) {
        newView->setFrame(bounds());
        insertSubview_belowSubview(newView, oldView);
        LMLQuartzToolkit::cubeTransitionSuperView(self(), oldView, newView, kTransitionDuration, 0, [finished] { finished(true); });
        return;
    }
    pf::Rect above = bounds();
    above.origin.y -= newView->frame().height();
    newView->setFrame(above);
    newView->setAlpha(0);
    insertSubview_atIndex(newView, 0);
    pf::Rect target = bounds();
    pf::View::animateWithDuration(kTransitionDuration, [oldView, newView, target] {
        pf::Rect below = oldView->frame();
        below.origin.y += below.height();
        oldView->setFrame(below);
        oldView->setAlpha(0);
        newView->setFrame(target);
        newView->setAlpha(1);
    }, finished);
}

void LMADBanner::finishTransition(const std::shared_ptr<LMADBannerInternal>& oldView, const std::shared_ptr<LMADBannerInternal>& newView)
{
    if (oldView && oldView != newView)
        oldView->removeFromSuperview();
    // A swap that ended before this one (two replies close together) leaves no view behind.
    if (internal_ && internal_ != newView && internal_ != oldView)
        internal_->removeFromSuperview();
    internal_ = newView;
    _refreshNewContentAdFinsih();
}

void LMADBanner::_refreshNewContentAdFinsih()
{
    displayTimestamp_ = pf::Clock::now();
    forClickData_ = adData();
    auto handler = request();
    if (!handler)
        return;
    if (handler->isRequestingForDisplay()) {
        canBeClicked_ = true;
        return;
    }
    std::weak_ptr<LMADBanner> weak = self();
    handler->sendDisplayRequest(forClickData_, [weak](bool success, std::shared_ptr<LMAdBannerAckData>) {
        if (auto banner = weak.lock())
            banner->canBeClicked_ = success;
    });
}

// ---- Appearance

void LMADBanner::_fitInternalWithProperty(LMADBannerInternal& view)
{
    const int identifier = contentSizeIdentifier();
    const Fitting& fit = fittingFor(identifier);
    view.setFrame(bounds());
    view.setUserInteractionEnabled(false);
    view.setOuterBorderWidth(indicateBorder_ ? fit.borderWidth : 0);
    view.setOuterCornerRadius(indicateRounded_ ? fit.cornerRadius : 0);
    view.setTranslucency(indicateTranslucency_);
    if (indicateBackgroundColor_)
        view.setInnerColor(*indicateBackgroundColor_);
    if (textColor_)
        view.setTitleColor(*textColor_);
    if (subTextColor_)
        view.setSubTitleColor(*subTextColor_);
    view.setLogoFontSize(fit.logoFont);
    view.setIconSize({ fit.iconSide, fit.iconSide });
    view.setMarkSize({ fit.markSide, fit.markSide });
    view.setTitleMinFontSize(fit.titleMin);
    view.setTitleMaxFontSize(fit.titleMax);
    view.setSubtitleMinFontSize(fit.subtitleMin);
    view.setSubtitleMaxFontSize(fit.subtitleMax);
    int position = 0;
    if (showLumoLogo_)
        position = !isBarSize(identifier) ? 1 : (positionOnScreen() == 0 ? 1 : 2);
    view.setLogoPosition(position);
    layer()->setCornerRadius(view.outerCornerRadius());
    setClipsToBounds(true);
}

void LMADBanner::refitContent()
{
    auto weak = std::weak_ptr<LMADBanner>(self());
    auto refit = [weak] {
        auto banner = weak.lock();
        if (!banner)
            return;
        for (const auto& view : banner->subviews()) {
            pf::View& each = *view;
            if (typeid(each) == typeid(LMADBannerInternal)) // exactly the content, no kind of it
                banner->_fitInternalWithProperty(static_cast<LMADBannerInternal&>(each));
        }
        banner->requestLayoutAndDisplay();
    };
    if (pf::RunLoop::isMainThread())
        refit();
    else
        pf::RunLoop::main().perform(refit);
}

void LMADBanner::setShowLumoLogo(bool show)
{
    showLumoLogo_ = show;
    refitContent();
}

void LMADBanner::setIndicateBorder(bool on)
{
    indicateBorder_ = on;
    refitContent();
}

void LMADBanner::setIndicateTranslucency(bool on)
{
    indicateTranslucency_ = on;
    refitContent();
}

void LMADBanner::setIndicateRounded(bool on)
{
    indicateRounded_ = on;
    refitContent();
}

void LMADBanner::setIndicateBackgroundColor(const std::optional<pf::Color>& color)
{
    indicateBackgroundColor_ = color;
    refitContent();
}

void LMADBanner::setTextColor(const std::optional<pf::Color>& color)
{
    if (!color || color == textColor_)
        return;
    textColor_ = color;
    refitContent();
}

void LMADBanner::setSubTextColor(const std::optional<pf::Color>& color)
{
    if (!color || color == subTextColor_)
        return;
    subTextColor_ = color;
    refitContent();
}

double LMADBanner::contentCornerRadius() const { return internal_ ? internal_->outerCornerRadius() : 0; }

// ---- Touches

void LMADBanner::layoutSubviews()
{
    if (conver_)
        bringSubviewToFront(conver_);
}

void LMADBanner::setCoverHidden(bool hidden)
{
    if (!conver_) {
        if (hidden)
            return;
        conver_ = std::make_shared<pf::View>(bounds());
        conver_->setBackgroundColor(pf::Color::black());
        conver_->setAlpha(0.35);
        conver_->setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight);
        conver_->setUserInteractionEnabled(false);
        addSubview(conver_);
    }
    conver_->setFrame(bounds());
    conver_->layer()->setCornerRadius(contentCornerRadius());
    conver_->setHidden(hidden);
    if (!hidden)
        bringSubviewToFront(conver_);
}

void LMADBanner::touchesBegan(const pf::TouchSet&)
{
    setCoverHidden(false);
    cancelConfirmClickTimer();
}

void LMADBanner::touchesMoved(const pf::TouchSet&) { }

void LMADBanner::touchesEnded(const pf::TouchSet& touches)
{
    setCoverHidden(true);
    if (!canBeClicked_ || touches.empty())
        return;
    pf::Point where = touches.front()->locationInView(this);
    std::weak_ptr<LMADBanner> weak = self();
    if (directClickRegion().containsPoint(where)) {
        if (!showingConfirmClick_) {
            _handleClickAction();
            return;
        }
        _setConfirmClickHidden(true, true, [weak](bool) {
            if (auto banner = weak.lock())
                banner->_handleClickAction();
        });
    } else if (bounds().containsPoint(where)) {
        _setConfirmClickHidden(showingConfirmClick_, !showingConfirmClick_, nullptr);
    } else {
        _setConfirmClickHidden(true, false, nullptr);
    }
}

void LMADBanner::touchesCancelled(const pf::TouchSet&)
{
    setCoverHidden(true);
    _setConfirmClickHidden(true, false, nullptr);
}

pf::Rect LMADBanner::directClickRegion() const
{
    const pf::Rect all = bounds();
    if (!forClickData_ || forClickData_->confirmClick == 0)
        return all;
    if (showingConfirmClick_ && confirmClickView_ && LMADBannerConfirmClickView::isStyleButton(confirmClickView_->style()))
        return markFrameForStyle(confirmClickView_->style());
    double side = 0;
    switch (contentSizeIdentifier()) {
    case 1:
        side = 50;
        break;
    case 2:
    case 4:
        side = 60;
        break;
    case 3:
        side = 80;
        break;
    case 5:
        side = 90;
        break;
    default: {
        double w = std::fmin(0.3 * all.width(), 80), h = std::fmin(0.3 * all.height(), 80);
        return { all.maxX() - w, all.maxY() - h, w, h };
    }
    }
    return { all.maxX() - side, all.maxY() - side, side, side };
}

pf::Rect LMADBanner::markFrameForStyle(int style) const
{
    const double W = bounds().width(), H = bounds().height();
    if (LMADBannerConfirmClickView::isStyleWarping(style))
        return internal_ ? internal_->frameForMark() : pf::Rect();
    const int identifier = contentSizeIdentifier();
    if (identifier == 2 || identifier == 3) {
        double w = std::ceil(0.615 * W), h = std::ceil(0.2 * H), margin = std::ceil(0.05 * H);
        return { W - margin - w, H - margin - h, w, h };
    }
    double w = std::ceil(0.385 * W), h = std::ceil(0.7 * H);
    double top = (H - h) / 2;
    return { W - top - w, top, w, h };
}

std::string LMADBanner::confirmClickTitle(int openType, bool warping, bool bar)
{
    struct Titles {
        int openType;
        const char *bar, *pane, *button;
    };
    static const Titles titles[] = {
        { 11, "点击右侧浏览网页", "点击右下角浏览网页", "点击浏览网页" },
        { 21, "点击右侧下载应用", "点击右下角下载应用", "AppStore应用下载" },
        { 31, "点击右侧浏览图片", "点击右下角浏览图片", "点击浏览图片" },
        { 32, "点击右侧观看视频", "点击右下角观看视频", "点击观看视频" },
        { 41, "点击右侧拨打电话", "点击右下角拨打电话", "点击拨打电话" },
        { 42, "点击右侧发送短信至", "点击右下角发送短信至", "点击发送短信" },
        { 43, "点击右侧查看商家位置", "点击右下角查看商家位置", "查看商家位置" },
        { 44, "点击右侧发送邮件至", "点击右下角发送邮件至", "点击发送邮件" },
        { 0, "点击右侧查看详情", "点击右下角查看详情", "点击查看详情" },
    };
    const Titles* row = &titles[std::size(titles) - 1];
    for (const auto& candidate : titles)
        if (candidate.openType == openType) {
            row = &candidate;
            break;
        }
    return !warping ? row->button : bar ? row->bar : row->pane;
}

// ---- The click-confirm mark

void LMADBanner::_setConfirmClickHidden(bool hidden, bool markAnimated, MarkCompletion completion)
{
    if (hidden)
        hideConfirmClick(markAnimated, std::move(completion));
    else
        showConfirmClick(markAnimated, std::move(completion));
    rearmConfirmClickTimer();
}

void LMADBanner::showConfirmClick(bool markAnimated, MarkCompletion completion)
{
    if (!confirmClickView_) {
        confirmClickView_ = std::make_shared<LMADBannerConfirmClickView>(bounds());
        confirmClickView_->setUserInteractionEnabled(false);
        confirmClickView_->setHidden(true);
        insertSubview_atIndex(confirmClickView_, 0);
    }
    if (showingConfirmClick_) {
        if (completion)
            completion(false);
        return;
    }
    showingConfirmClick_ = true;
    auto& mark = *confirmClickView_;
    mark.setFrame(bounds());
    mark.layer()->setCornerRadius(contentCornerRadius());
    mark.setClipsToBounds(true);
    mark.setHidden(false);
    bringSubviewToFront(confirmClickView_);

    const int identifier = contentSizeIdentifier();
    const bool bar = isBarSize(identifier);
    const unsigned confirm = forClickData_ ? forClickData_->confirmClick : 0;
    const bool button = (confirm & 1) != 0;
    if (button) {
        mark.setStyle(bar ? 0 : 1);
        mark.setMaskColor(pf::Color::rgba(0.05, 0.05, 0.05, 0.93));
        mark.setUnmaskColor(pf::Color::rgba(0.95, 0.95, 0.95, 1));
        mark.setIntersectantColor(pf::Color::rgba(0.85, 0.85, 0.85, 1));
        mark.setTitleColor(pf::Color::white(0.385, 1));
        mark.setSpotlightColor(pf::Color::white(0.0, 1));
    } else {
        if (bar) {
            double gap = internal_ ? std::ceil(internal_->logoGap() + 0.7 * internal_->logoWidth()) : 0;
            mark.setWarpingGap(gap);
            mark.setStyle(internal_ && internal_->logoPosition() == 1 ? 3 : 2);
        } else {
            mark.setWarpingGap(std::ceil(0.35 * bounds().height()));
            mark.setStyle(4);
        }
        mark.setMaskColor(pf::Color::rgba(0.15, 0.15, 0.15, 0.85));
        mark.setUnmaskColor(pf::Color::rgba(0.94, 0.94, 0.94, 0.99));
        mark.setIntersectantColor(pf::Color::rgba(0, 179 / 255.0, 237 / 255.0, 1));
        mark.setTitleColor(pf::Color::white(0.5, 1));
        mark.setSpotlightColor(pf::Color::white(1.0, 1));
    }
    mark.setMarkFrame(markFrameForStyle(mark.style()));
    mark.setMarkImageData(forClickData_ ? fetchThroughCache(forClickData_->markURL) : nullptr);
    mark.setTitle(confirmClickTitle(forClickData_ ? forClickData_->openType : 0, !button, bar));
    mark.setTitleFont(pf::Font::boldSystemFontOfSize(fittingFor(identifier).confirmTitleFont));
    std::weak_ptr<LMADBanner> weak = self();
    mark.showMarkView(markAnimated, [](bool) { });
    if (!markAnimated) {
        if (completion)
            completion(true);
        return;
    }
    auto view = confirmClickView_;
    view->setAlpha(0);
    pf::View::animateWithDuration(0.2, [view] { view->setAlpha(1); }, [weak, completion](bool) {
        if (weak.lock() && completion)
            completion(true);
    });
}

void LMADBanner::hideConfirmClick(bool markAnimated, MarkCompletion completion)
{
    if (!showingConfirmClick_ || !confirmClickView_) {
        if (completion)
            completion(false);
        return;
    }
    std::weak_ptr<LMADBanner> weak = self();
    auto view = confirmClickView_;
    auto fadeOut = [weak, view, completion](double duration, bool restoreMark) {
        pf::View::animateWithDuration(duration, [view] { view->setAlpha(0); }, [weak, view, completion, restoreMark](bool) {
            auto banner = weak.lock();
            if (!banner)
                return;
            view->setAlpha(1);
            view->setHidden(true);
            banner->showingConfirmClick_ = false;
            banner->cancelConfirmClickTimer();
            if (restoreMark && banner->internal_ && banner->internal_->markImageView()) {
                auto markImage = banner->internal_->markImageView();
                markImage->setHidden(false);
                markImage->setAlpha(0);
                pf::View::animateWithDuration(0.5, [markImage] { markImage->setAlpha(1); });
            }
            if (completion)
                completion(true);
        });
    };
    if (!markAnimated) {
        fadeOut(0.2, false);
        return;
    }
    view->hideMarkView(true, [weak, fadeOut](bool) {
        auto banner = weak.lock();
        if (!banner)
            return;
        if (banner->internal_ && banner->internal_->markImageView())
            banner->internal_->markImageView()->setHidden(true);
        fadeOut(0.3, true);
    });
}

void LMADBanner::cancelConfirmClickTimer()
{
    if (confirmClickVisibilityTimer_)
        confirmClickVisibilityTimer_->invalidate();
    confirmClickVisibilityTimer_.reset();
}

void LMADBanner::rearmConfirmClickTimer()
{
    cancelConfirmClickTimer();
    if (!showingConfirmClick_)
        return;
    std::weak_ptr<LMADBanner> weak = self();
    confirmClickVisibilityTimer_ = pf::Timer::scheduledTimerWithTimeInterval(kConfirmClickHideDelay, false, [weak](pf::Timer&) {
        if (auto banner = weak.lock()) {
            banner->confirmClickVisibilityTimer_.reset();
            banner->_setConfirmClickHidden(true, false, nullptr);
        }
    });
}
