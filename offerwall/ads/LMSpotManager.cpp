/*
 * Keeps one shared spot manager. Once the kit's launch report has gone out, it fetches the
 * featured apps in two server steps, prefetches their spot pictures on a serial queue and
 * schedules the next fetch, replacing any pending one. Choosing and showing consider only apps
 * whose picture is already cached. The spot view's notifications, observed from setUp, turn taps,
 * more-points presses and shows into wall actions and reports.
 */
#include "offerwall/ads/LMSpotManager.h"

#include "offerwall/SharedLibrary/LMLCache.h"
#include "offerwall/SharedLibrary/Tool/LMLNetworkToolkit.h"
#include "offerwall/ads/LMADWallLinks.h"
#include "offerwall/ads/LMSpotView.h"
#include "offerwall/ads/LMSpotViewInternal.h"
#include "offerwall/ads/LMStateManager.h"
#include "offerwall/ads/LMStoreKitHelper.h"
#include "offerwall/ads/LMURIDetectData.h"
#include "offerwall/ads/LumoWall.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Random.h"
#include "platform/ui/Application.h"
#include "platform/ui/FullScreenClaim.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::shared_ptr<LMSpotManager>& sharedSlot()
{
    static std::shared_ptr<LMSpotManager> instance;
    return instance;
}

std::optional<pf::URL> spotURL(const LumoWallAppModel& app)
{
    if (app.spot().empty())
        return std::nullopt;
    return pf::URL::URLWithString(app.spot());
}

} // namespace

void LMSpotManagerClassmate::tellClassmateToRequestSpotADs() { LMSpotManager::sharedInstance()->requestSpotADs(); }

LMSpotManager::LMSpotManager()
    : wallRequestHandler_(LMADWallRequestHandler::create())
    , openDataHandler_(std::make_shared<LMADWallOpenDataHandler>())
{
    wallRequestHandler_->wallType = 2;
    wallRequestHandler_->isOpenData = true;
    wallRequestHandler_->tag = 0;
    wallRequestHandler_->URLConstructor = std::make_shared<LMWallURLConstructor>();
    openDataHandler_->pageCount = 1;
    openDataHandler_->appendPageInfo = false;
}

std::shared_ptr<LMSpotManager> LMSpotManager::sharedInstance()
{
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::make_shared<LMSpotManager>();
        // setUp runs after construction because it needs shared_from_this, which cannot be used
        // inside the constructor.
        slot->setUp();
    }
    return slot;
}

void LMSpotManager::resetSharedInstance()
{
    auto& slot = sharedSlot();
    if (slot) {
        *slot->fetchStopped_ = true;
        // The empty block waits behind the running prefetch task, which stops at its next flag
        // check, so no picture task is left running.
        slot->fetchQueue_->sync([] {});
    }
    slot.reset();
}

void LMSpotManager::setUp()
{
    auto& center = pf::NotificationCenter::defaultCenter();
    std::weak_ptr<LMSpotManager> weak = shared_from_this();
    tokens_.push_back(center.addObserver_selector_name_object(weak, &LMSpotManager::_spotTappedNotification,
                                                              LMSpotViewInternal::kSpotTappedNotification, nullptr));
    tokens_.push_back(center.addObserver_selector_name_object(weak, &LMSpotManager::_spotMoreButtonPressedNotification,
                                                              LMSpotViewInternal::kSpotMoreButtonPressedNotification, nullptr));
    tokens_.push_back(center.addObserver_selector_name_object(weak, &LMSpotManager::_spotShowActionNotification,
                                                              LMSpotViewInternal::kSpotShowActionNotification, nullptr));
}

LMSpotManager::~LMSpotManager()
{
    auto& center = pf::NotificationCenter::defaultCenter();
    for (const auto& token : tokens_)
        center.removeObserver(token);
    if (launchToken_)
        center.removeObserver(*launchToken_);
    pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(classmate_.get());
}

void LMSpotManager::setIsRewarded(bool rewarded)
{
    isRewarded_ = rewarded;
    // The wall is made only once: setting NO later keeps the existing wall.
    if (rewarded && !wall_) {
        wall_ = LumoWall::init();
        wall_->requestOffers(true);
    }
}

// ---- Fetching

void LMSpotManager::requestSpotADs()
{
    // Before the launch report, the fetch waits for its notification; launchToken_ stops a second
    // call from adding a second observer.
    if (LMStateManager::launchRequestSentBefore()) {
        _requestSpotADs();
        return;
    }
    if (launchToken_)
        return;
    std::weak_ptr<LMSpotManager> weak = shared_from_this();
    launchToken_ = pf::NotificationCenter::defaultCenter().addObserver_selector_name_object(
        weak, &LMSpotManager::_launchInitRequestSent, LMStateManager::kLaunchInitRequestFinishedNotification, nullptr);
}

void LMSpotManager::_launchInitRequestSent(const pf::Notification&)
{
    // The observer is removed first so it fires once; if the flag is still unset, nothing is
    // fetched and nothing is observed again.
    if (launchToken_) {
        pf::NotificationCenter::defaultCenter().removeObserver(*launchToken_);
        launchToken_.reset();
    }
    if (LMStateManager::launchRequestSentBefore())
        _requestSpotADs();
}

void LMSpotManager::_requestSpotADs()
{
    // The rewarded setting is copied into the handler at each fetch, so a change takes effect at
    // the next one.
    wallRequestHandler_->isRewarded = isRewarded_;
    std::weak_ptr<LMSpotManager> weak = shared_from_this();
    wallRequestHandler_->sendInitRequestWithCompletion([weak](std::shared_ptr<LMAdWallRequestData> reply, std::optional<pf::Error>) {
        auto self = weak.lock();
        if (!self)
            return;
        // A missing reply or any nonzero server code retries after kRetryDelay (120 s); the error
        // argument is not looked at.
        if (!reply || reply->code() != 0) {
            self->_prepareForNextRequest(kRetryDelay);
            return;
        }
        // The second step reads the open data under the first reply's content URL, or an empty
        // base.
        self->openDataHandler_->setBaseURL(reply->contentURL.value_or(""));
        self->openDataHandler_->fetchOpenAppDataWithCompletion([weak](std::shared_ptr<LMAdWallAppData> apps, std::optional<pf::Error> error) {
            if (auto self = weak.lock())
                self->finishFetchFeaturedAppData_error(std::move(apps), std::move(error));
        });
    });
}

void LMSpotManager::finishFetchFeaturedAppData_error(std::shared_ptr<LMAdWallAppData> reply, std::optional<pf::Error>)
{
    if (!reply || reply->code() != 0) {
        _prepareForNextRequest(kRetryDelay);
        return;
    }
    // The list is replaced, not merged; a reply without apps empties it. Each app gets the reply's
    // points unit.
    ads_ = reply->appsArray.value_or(Apps());
    for (auto& app : ads_)
        app->setUnit(reply->pointUnit);
    _fetchSpotImageFromWeb();
    _prepareForNextRequest(0);
}

void LMSpotManager::_prepareForNextRequest(double delay)
{
    // Zero is the only value derived and clamped; any other delay, such as the 120 s retry, is
    // used as given.
    if (delay == 0) {
        delay = kMaximumDelay;
        const double now = pf::Clock::now();
        for (const auto& app : ads_) {
            if (app->expiredDate())
                delay = std::min(delay, *app->expiredDate() - now);
        }
        // Example: at now 1000 with expiries 4000 and 1500, the minimum 500 is raised to 1200.
        // Expired apps also end at 1200, and no expiry dates give 7200.
        delay = std::max(delay, kMinimumDelay);
    }
    scheduledDelay_ = delay;
    ++scheduledCount_;
    // Cancelling first keeps at most one refetch pending on the classmate, the target it is filed
    // under.
    pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(classmate_.get());
    std::weak_ptr<LMSpotManagerClassmate> weak = classmate_;
    pf::DelayedPerform::performAfterDelay(classmate_.get(), kRefetchAction, delay, [weak] {
        if (auto classmate = weak.lock())
            classmate->tellClassmateToRequestSpotADs();
    });
}

void LMSpotManager::_fetchSpotImageFromWeb()
{
    // The task reads a copy of the list and the shared stop flag, not the manager, so a replaced
    // ads_ or a dropped manager does not affect it.
    Apps apps = ads_;
    fetchQueue_->async([apps = std::move(apps), stopped = fetchStopped_] {
        auto cache = LMLCache::sharedAdCache();
        for (const auto& app : apps) {
            if (*stopped)
                return;
            std::optional<pf::URL> url = spotURL(*app);
            // Apps without a usable spot URL, and pictures already cached, are skipped, so a
            // refetch downloads only new pictures.
            if (url && !cache->existCacheDataFromURL(*url))
                cache->getDataFromURL(*url, true);
        }
    });
}

// ---- Choosing

bool LMSpotManager::isSpotCached(const LumoWallAppModel& app)
{
    std::optional<pf::URL> url = spotURL(app);
    return url && LMLCache::sharedAdCache()->existCacheDataFromURL(*url);
}

std::shared_ptr<LumoWallAppModel> LMSpotManager::getRandomADOfType(int)
{
    Apps cached;
    for (const auto& app : ads_) {
        if (isSpotCached(*app))
            cached.push_back(app);
    }
    if (cached.empty())
        return nullptr;
    // The type is not used. Example: three cached apps and a random value of 7 pick index 7 % 3 =
    // 1.
    return cached[pf::Random::next() % cached.size()];
}

std::shared_ptr<LumoWallAppModel> LMSpotManager::chooseDifferentAD(const std::shared_ptr<LumoWallAppModel>& ad)
{
    auto found = std::find(ads_.begin(), ads_.end(), ad);
    // The given app must be in the list, by pointer, and there must be another app to move to.
    if (found == ads_.end() || ads_.size() < 2)
        return nullptr;
    const std::size_t start = static_cast<std::size_t>(found - ads_.begin());
    // Walks cyclically from the next app, never back to the given one: with four apps and the
    // given one at index 2, it checks 3, 0, 1.
    for (std::size_t step = 1; step < ads_.size(); ++step) {
        const auto& candidate = ads_[(start + step) % ads_.size()];
        if (isSpotCached(*candidate))
            return candidate;
    }
    return nullptr;
}

int LMSpotManager::validADCount()
{
    return static_cast<int>(std::count_if(ads_.begin(), ads_.end(), [](const auto& app) { return isSpotCached(*app); }));
}

// ---- Showing

bool LMSpotManager::showSpotOfType_dismiss(int type, std::function<void()> dismiss)
{
    // A spot comes by itself: over the app's own screens only, never over a browser, dialog or
    // full-screen ad (of any kit) the player is using. One due meanwhile is dropped.
    std::shared_ptr<LumoWallAppModel> app = pf::FullScreenClaim::isHeld() ? nullptr : getRandomADOfType(type);
    std::shared_ptr<LMSpotView> view = app ? LMSpotView::initWithSpotADData_isRewarded(app, isRewarded_) : nullptr;
    if (!view) {
        // No spot comes up: the caller's block still runs (it schedules the next try).
        if (dismiss)
            dismiss();
        return false;
    }
    // The view now owns the block and runs it when the dialog goes, or at once if the dialog fails
    // to come up.
    return view->showWithDismissBlock(std::move(dismiss));
}

void LMSpotManager::_spotTapped(const LumoWallAppModel& app)
{
    auto& application = pf::Application::sharedApplication();
    // A registered URI is opened directly with no install report; otherwise the install is
    // reported, with no completion, and its link opened.
    if (!app.URI().empty() && LMADWallLinks::isRegisteredAppURI(app.URI())) {
        application.openURL(*pf::URL::URLWithString(app.URI()));
        return;
    }
    wallRequestHandler_->sendInstallRequest_withCompletion(app, nullptr);
    LMADWallLinks::openInstall(app, "spot install link");
}

// ---- The spot view's notifications

namespace {

std::shared_ptr<LumoWallAppModel> spotOf(const pf::Notification& notification)
{
    // Only notifications posted by a spot content view with a dictionary payload count; the app is
    // decoded from the payload's spot entry.
    if (!LMSpotViewInternal::isSpotViewInternal(notification.object) || !notification.userInfo.isDictionary())
        return nullptr;
    return LumoWallAppModel::decode(notification.userInfo[LMSpotViewInternal::kSpotKey]);
}

} // namespace

void LMSpotManager::_spotTappedNotification(const pf::Notification& notification)
{
    if (auto app = spotOf(notification))
        _spotTapped(*app);
}

void LMSpotManager::_spotMoreButtonPressedNotification(const pf::Notification& notification)
{
    // Works only after setIsRewarded(YES) has made the manager's wall; before that the press does
    // nothing.
    if (LMSpotViewInternal::isSpotViewInternal(notification.object) && wall_)
        wall_->showOffers();
}

void LMSpotManager::_spotShowActionNotification(const pf::Notification& notification)
{
    if (auto app = spotOf(notification))
        wallRequestHandler_->sendShowRequest(*app);
}
