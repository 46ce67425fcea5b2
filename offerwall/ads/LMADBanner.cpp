/*
 * Implements the banner's set-up, its observation of the handler, the building and swapping of
 * content, the display report and the fitting of its appearance. A reply reaches adDataDidChange
 * through Observation and becomes adData_ through setAdData. _updateContentAd then fetches the
 * reply's pictures on operationQueue_ and builds an LMADBannerInternal on the main thread. That
 * view waits in heldContent_ until swapHeldContentWhenFree lets _refreshNewContentAd animate it
 * in; finishTransition and _refreshNewContentAdFinsih then record it and send the display report,
 * and displayReported opens clicks. JobTicket counts each queued job, for the banner and for the
 * whole process, until its blocks are gone.
 */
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

const LMADBanner::Fitting& LMADBanner::fittingFor(int identifier)
{
    // Identifier 1's title bounds stand as 18 / 14: the fit starts from the larger and stops at the smaller.
    static const Fitting table[] = {
        { 2.0, 0.0, 8, 36, 36, 18, 22, 14, 11, 20 }, // any other
        { 2.0, 4.0, 8, 36, 24, 18, 14, 10, 11, 20 },  { 2.5, 6.0, 10, 63, 36, 18, 22, 11, 14, 25 },
        { 3.0, 8.0, 10, 84, 48, 22, 27, 14, 17, 28 }, { 2.0, 5.0, 10, 45, 30, 20, 22, 12, 14, 28 },
        { 2.5, 6.0, 11, 68, 48, 26, 30, 16, 18, 30 },
    };
    // Identifiers 1–5 index their own row; 0, negatives and anything above 5 take row 0, whose
    // corner radius of 0 leaves even a rounded banner square.
    return table[identifier >= 1 && identifier <= 5 ? identifier : 0];
}

// Hears the handler's replies for a banner (weakly held).
class LMADBanner::Observation : public LMADBannerRequestHandler::AdDataObserver {
public:
    explicit Observation(std::weak_ptr<LMADBanner> banner) : banner_(std::move(banner)) { }
    // Only the new reply is passed on and the previous one is ignored; a reply for a banner
    // already freed is dropped.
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
    // The banner is owned by make_shared before setUp runs, because setUp calls self(), which
    // needs shared_from_this and so an owning shared_ptr; the constructor can't do this step
    // itself.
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
    // The notification blocks and the Observation hold the banner weakly, so neither the
    // notification center nor the handler keeps it alive.
    std::weak_ptr<LMADBanner> weak = self();
    observation_ = std::make_shared<Observation>(weak);
    auto& center = pf::NotificationCenter::defaultCenter();
    auto hide = [weak](const pf::Notification&) {
        if (auto banner = weak.lock())
            banner->hideDialogOnAppStateChange();
    };
    observers_.push_back(center.addObserverForName_object_queue_usingBlock(pf::kApplicationWillTerminateNotification, nullptr, nullptr,
                                                                           [](const pf::Notification&) { }));
    // Both going to the background and coming back to the foreground close a dialog that is
    // showing.
    observers_.push_back(center.addObserverForName_object_queue_usingBlock(pf::kApplicationDidEnterBackgroundNotification, nullptr,
                                                                           nullptr, hide));
    observers_.push_back(center.addObserverForName_object_queue_usingBlock(pf::kApplicationWillEnterForegroundNotification, nullptr,
                                                                           nullptr, hide));
    setUserInteractionEnabled(true);
    setMultipleTouchEnabled(true);
    setClipsToBounds(true);
    // Size identifier 1 starts unrounded; a banner made without a handler has identifier 0 and
    // stays rounded.
    indicateRounded_ = contentSizeIdentifier() != 1;
    layout();
    // With no handler yet this does nothing; setRequest later starts observing only if the banner
    // is already in a window.
    startObserving();
}

LMADBanner::~LMADBanner()
{
    for (auto token : observers_)
        pf::NotificationCenter::defaultCenter().removeObserver(token);
    // The handler is left only while the banner is still registered with it, the same check
    // stopObserving makes.
    if (isObserving_ && request_)
        request_->unregisterObserverForAdData(observation_);
    for (const auto& timer : { detectVisibleTimer_, confirmClickVisibilityTimer_, progressTimer_ })
        if (timer)
            timer->invalidate();
    if (dialog_)
        dialog_->setDelegate({});
    if (callAlert_)
        callAlert_->setDelegate({});
    // Cancelling drops the queued fetches, and their JobTickets go with the dropped blocks, which
    // brings both counts down.
    operationQueue_->cancelAllOperations();
}

void LMADBanner::layout()
{
    int identifier = contentSizeIdentifier();
    // Identifier 0 (no handler, or an unknown size) leaves the frame as given.
    if (identifier != 0)
        setSize(lml_banner_content_size(identifier));
}

int LMADBanner::contentSizeIdentifier() const
{
    auto handler = request();
    return handler ? LMADBannerRequestHandler::converContentSizeIdentifierFromString(handler->contentSizeIdentifier()) : 0;
}

namespace {
// Counts the tickets of every banner, including banners already freed.
std::atomic<int> gJobsInProcess { 0 };
}

class LMADBanner::JobTicket {
public:
    // The counter is shared, so a ticket that outlives its banner still decrements a live count.
    explicit JobTicket(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count))
    {
        ++*count_;
        ++gJobsInProcess;
    }
    ~JobTicket()
    {
        --*count_;
        --gJobsInProcess;
    }
    JobTicket(const JobTicket&) = delete;
    JobTicket& operator=(const JobTicket&) = delete;

private:
    std::shared_ptr<std::atomic<int>> count_;
};

std::shared_ptr<LMADBanner::JobTicket> LMADBanner::newJobTicket() const { return std::make_shared<JobTicket>(contentJobs_); }

size_t LMADBanner::pendingContentJobs() const { return size_t(contentJobs_->load()); }

size_t LMADBanner::pendingJobsInProcess() { return size_t(gJobsInProcess.load()); }

// ---- The handler and its replies

std::shared_ptr<LMADBannerRequestHandler> LMADBanner::request() const
{
    std::lock_guard lock(mutex_);
    return request_;
}

void LMADBanner::setRequest(const std::shared_ptr<LMADBannerRequestHandler>& request)
{
    // mutex_ is recursive, so the calls below, which lock it again on the same thread, don't
    // deadlock.
    std::lock_guard lock(mutex_);
    if (request == request_)
        return;
    // The old handler is left before the new one is stored, and observation resumes only when the
    // banner is in a window.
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
    // The same pointer again builds nothing, so a repeated reply doesn't rebuild the content.
    if (data == adData_)
        return;
    adData_ = data;
    _updateContentAd(data);
}

void LMADBanner::startObserving()
{
    std::lock_guard lock(mutex_);
    // This returns early when observing has already started or there is no handler, so each start
    // registers with the handler only once.
    if (isObserving_ || !request_)
        return;
    isObserving_ = true;
    // A good reply the handler already holds is shown at once, without waiting for the next one
    // and without any delegate notification.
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
    if (!newData)
        return;
    if (showingFullScreenAd_) {
        heldReply_ = newData; // taken when the click ends (the last one wins)
        return;
    }
    // Holding a strong reference keeps the banner alive through the delegate calls below, even if
    // those calls release its last other owner.
    auto keep = self();
    // Code 0 marks a good reply; any other code becomes an LMRequestError and a failure notice,
    // which is sent only if no success or failure was reported before.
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
    // Visibility checks begin once the ad has been announced; startVisibilityTimer does nothing
    // when its timer already runs.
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
    // Entering a window starts observation and the visibility checks; leaving it stops both.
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
    // The timer repeats every kVisibilityCheckInterval (5 s); the weak capture lets the banner be
    // freed while the timer is still scheduled.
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
    // Observation follows on-screen visibility: a hidden banner stops receiving replies and starts
    // again once it is shown.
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
    // A null member means the picture was not fetched or the fetch failed.
    std::shared_ptr<const pf::Data> contentImage, icon, mark;
};

// Returns null for an address URLWithString rejects or for a cache miss; the bytes are moved into
// shared read-only storage so the queue block and the main-thread block can both hold them.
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
    // The ticket is taken before the job is queued, so the job counts from this point on.
    auto ticket = newJobTicket();
    operationQueue_->addOperationWithBlock([weak, data, ticket]() mutable {
        // Only bytes here: the view is made and filled on the main thread.
        auto fetched = std::make_shared<FetchedContent>();
        bool usable = true;
        // Types 2 and 3 need their content image and are dropped without it; type 1 needs a title
        // or a subtitle, so both empty drops the reply; other types build from contentURL alone.
        if (data->adType == 2 || data->adType == 3) {
            fetched->contentImage = fetchThroughCache(data->contentURL);
            usable = fetched->contentImage != nullptr;
        } else if (data->adType == 1) {
            usable = hasText(data->title) || hasText(data->subTitle);
            if (usable)
                fetched->icon = fetchThroughCache(data->iconURL);
        }
        // The mark goes on a text ad and on the click-confirm overlay: fetched here, never on the
        // main thread.
        if (usable && (data->adType == 1 || data->confirmClick != 0))
            fetched->mark = fetchThroughCache(data->markURL);
        pf::RunLoop::main().perform([weak, data, fetched, usable, ticket = std::move(ticket)]() mutable {
            // Moving the ticket into a local releases it when this block returns, even if the
            // block object itself stays around longer.
            auto done = std::move(ticket); // counted until this block ends
            auto banner = weak.lock();
            // A reply that is dropped builds no view, so the content shown stays as it was.
            if (!banner || !usable)
                return;
            auto view = std::make_shared<LMADBannerInternal>(banner->bounds());
            if (data->adType == 2 || data->adType == 3) {
                view->setContentImageData(fetched->contentImage);
            } else if (data->adType == 1) {
                view->setIconImageData(fetched->icon);
                view->setMarkImageData(fetched->mark);
                view->setTitle(data->title);
                // On size 1 a subtitle longer than kTextAdTitleLimit UTF-16 units is left off: a
                // 25-unit subtitle is dropped there but kept on every other size.
                if (banner->contentSizeIdentifier() != 1 || pf::utf16Length(data->subTitle) <= size_t(kTextAdTitleLimit))
                    view->setSubTitle(data->subTitle);
            } else {
                view->setContentURL(data->contentURL);
            }
            // A newer build replaces one that is still held, so only the latest reply's content is
            // swapped in.
            banner->heldContent_ = HeldContent { view, data, fetched->mark };
            banner->swapHeldContentWhenFree();
        });
    });
}

void LMADBanner::swapHeldContentWhenFree()
{
    // Not while a click runs: the click, its report and the clicks it refuses belong to the ad
    // shown when it began. Nor while a finger is on the banner or the click-confirm mark is up:
    // the tap is the player's answer to the ad they see, and the mark names that ad.
    if (!heldContent_ || showingFullScreenAd_ || fingerDown_ || showingConfirmClick_)
        return;
    // The held content is cleared before the swap starts.
    HeldContent held = std::move(*heldContent_);
    heldContent_.reset();
    _refreshNewContentAd(held.view, held.data, held.mark);
}

void LMADBanner::_refreshNewContentAd(const std::shared_ptr<LMADBannerInternal>& newView,
                                      const std::shared_ptr<LMAdBannerRequestData>& data, std::shared_ptr<const pf::Data> mark)
{
    // Clicks stay off and the mark hides at once until this content's display has been reported.
    canBeClicked_ = false;
    awaitingDisplay_ = true;
    incoming_ = data;
    _setConfirmClickHidden(true, false, nullptr);
    showLumoLogo_ = data->showLumoLogo != 0;
    _fitInternalWithProperty(*newView);
    if (auto view = std::dynamic_pointer_cast<LumoView>(superview()))
        view->_showShadow();

    std::weak_ptr<LMADBanner> weak = self();
    std::shared_ptr<LMADBannerInternal> oldView = internal_;
    auto finished = [weak, oldView, newView, data, mark](bool) {
        if (auto banner = weak.lock()) {
            // The mark picture changes with the view only when the swap ends, so until then the
            // mark keeps naming the ad that is shown.
            banner->confirmMarkData_ = mark;
            banner->finishTransition(oldView, newView, data);
        }
    };
    // The first content and every non-bar size fade in; inserting at index 0 places the new view
    // beneath every existing subview.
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
    // On bars a nonzero draw from uniform(5) gives a cube turn, and zero gives a slide.
    if (pf::Random::uniform(5) != 0) {
        newView->setFrame(bounds());
        insertSubview_belowSubview(newView, oldView);
        LMLQuartzToolkit::cubeTransitionSuperView(self(), oldView, newView, kTransitionDuration, 0, [finished] { finished(true); });
        return;
    }
    // In the slide, on a bar 50 points high the new view starts at y = −50 and ends at 0, while
    // the old view moves from 0 to 50 and fades out.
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

void LMADBanner::finishTransition(const std::shared_ptr<LMADBannerInternal>& oldView, const std::shared_ptr<LMADBannerInternal>& newView,
                                  const std::shared_ptr<LMAdBannerRequestData>& data)
{
    if (oldView && oldView != newView)
        oldView->removeFromSuperview();
    // A swap that ended before this one (two replies close together) leaves no view behind.
    if (internal_ && internal_ != newView && internal_ != oldView)
        internal_->removeFromSuperview();
    internal_ = newView;
    // A swap that began later has already set incoming_ to its own reply, which is left in place
    // so that displayReported keeps waiting.
    if (incoming_ == data)
        incoming_.reset();
    _refreshNewContentAdFinsih(data);
}

void LMADBanner::_refreshNewContentAdFinsih(const std::shared_ptr<LMAdBannerRequestData>& data)
{
    // displayTimestamp_ records when this content appeared.
    displayTimestamp_ = pf::Clock::now();
    // The reply the content shown was made from (a later reply may already be building).
    forClickData_ = data;
    auto handler = request();
    // Without a handler no report is sent: clicks stay off and any held tap is dropped.
    if (!handler) {
        awaitingDisplay_ = false;
        heldTap_.reset();
        return;
    }
    // While the handler reports isRequestingForDisplay, no report is sent and the display counts
    // as reported successfully.
    if (handler->isRequestingForDisplay()) {
        displayReported(true);
        return;
    }
    std::weak_ptr<LMADBanner> weak = self();
    auto reported = forClickData_;
    handler->sendDisplayRequest(forClickData_, [weak, reported](bool success, std::shared_ptr<LMAdBannerAckData>) {
        auto banner = weak.lock();
        // The report of content that newer content replaced meanwhile settles nothing.
        if (banner && banner->forClickData_ == reported)
            banner->displayReported(success);
    });
}

void LMADBanner::displayReported(bool success)
{
    // New content swapping in meanwhile keeps the clicks and the tap waiting for its own report.
    if (incoming_)
        return;
    canBeClicked_ = success;
    awaitingDisplay_ = false;
    auto tap = std::exchange(heldTap_, std::nullopt);
    // A tap held at 10 s is taken on a success at 12.5 s but dropped on one at 13.2 s, past
    // kHeldTapLifetime (3 s); a failure always drops it.
    if (success && tap && pf::Clock::now() - tap->time <= kHeldTapLifetime)
        takeTap(tap->where);
}

// ---- Appearance

void LMADBanner::_fitInternalWithProperty(LMADBannerInternal& view)
{
    const int identifier = contentSizeIdentifier();
    const Fitting& fit = fittingFor(identifier);
    view.setFrame(bounds());
    view.setUserInteractionEnabled(false);
    // Border and rounding use the row's values only while their indicate flags are on; nil colours
    // leave the view's own colours in place.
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
    // Without the logo the position is 0; non-bar sizes use 1, and bars use 1 or 2 depending on
    // positionOnScreen.
    if (showLumoLogo_)
        position = !isBarSize(identifier) ? 1 : (positionOnScreen() == 0 ? 1 : 2);
    view.setLogoPosition(position);
    // The banner's layer takes the content's corner radius, so clipping follows the content's
    // rounded outline.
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
        // Every content view present is refitted, including one that is still turning in.
        for (const auto& view : banner->subviews()) {
            pf::View& each = *view;
            if (typeid(each) == typeid(LMADBannerInternal)) // exactly the content, no kind of it
                banner->_fitInternalWithProperty(static_cast<LMADBannerInternal&>(each));
        }
        banner->requestLayoutAndDisplay();
    };
    // The refit runs at once on the main thread and is posted there otherwise, so the setters
    // below can be called off the main thread.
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

// 0 before any content has been shown.
double LMADBanner::contentCornerRadius() const { return internal_ ? internal_->outerCornerRadius() : 0; }
