/*
 * Runs a mediation walk. mediateForAdType_config copies the configured networks into a queue, and
 * makeAdRequest asks them one at a time through a banner or interstitial connector, each with a
 * timer set to the configured time-out. Connectors report back through the adRequest... methods,
 * and only the connector currently being asked is heard. A delivery makes that connector the
 * received one, a failure or time-out moves on to the next network, and an empty queue ends the
 * walk with a no-fill ping and a failure sent to the delegate. The delegate times each network and
 * supplies the durations and exit codes carried by the impression and no-fill pings.
 */
#include "bannerads/mediation/BRXMAdManager.h"

#include "bannerads/mediation/BRXMUtilities.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/RunLoop.h"

namespace {
// Exit codes passed to the delegate's endTimingAdapterWithExitCode, one for each network tried.
enum ExitCode : unsigned { kDelivered = 0, kNoAd = 1, kFailed = 2, kTimedOut = 3, kNoAdapter = 4 };
}

BRXMAdManager::~BRXMAdManager()
{
    stopTimer();
    pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(this);
    // Detaching both connectors cuts their links to this manager and the delegate, and reports any
    // full-screen ads they still counted.
    if (requestingConnector_)
        requestingConnector_->detach();
    if (receivedConnector_)
        receivedConnector_->detach();
}

void BRXMAdManager::setDelegate(std::weak_ptr<BRXMDelegate> delegate)
{
    delegate_ = std::move(delegate);
    // Connectors keep their own weak copy of the delegate, so a change must be pushed to both of
    // them.
    if (requestingConnector_)
        requestingConnector_->setBrxmDelegate(delegate_);
    if (receivedConnector_)
        receivedConnector_->setBrxmDelegate(delegate_);
}

void BRXMAdManager::mediateForAdType_config(const BRXAdType& type, std::shared_ptr<const BRXMConfig> config)
{
    adType_ = type;
    config_ = std::move(config);
    // While a walk runs, the new type and config are stored but the queue is not rebuilt; the
    // running walk reads config_ for its next connector and time-out.
    if (requesting_)
        return;
    prioritizedAdNetCfgs_.assign(config_->adNetworkConfigs().begin(), config_->adNetworkConfigs().end());
    // Timing starts fresh, so the exit codes and durations cover this walk only.
    if (auto d = delegate())
        d->resetTimingAdapters();
    makeAdRequest();
}

std::optional<BRXMAdNetworkConfig> BRXMAdManager::nextNetworkCfgByPriority()
{
    // Example: with the queue [A without adapter, B with adapter], A is dropped with exit code 4
    // and B is returned; B stays at the front until askNextNetwork pops it.
    while (!prioritizedAdNetCfgs_.empty()) {
        if (prioritizedAdNetCfgs_.front().adapterClass())
            return prioritizedAdNetCfgs_.front();
        prioritizedAdNetCfgs_.pop_front();
        if (auto d = delegate())
            d->endTimingAdapterWithExitCode(kNoAdapter);
    }
    return std::nullopt;
}

void BRXMAdManager::requestNextAdNetwork()
{
    // An adapter that fails inside the ask would otherwise start the next ask one level deeper, and
    // a long reply of such networks would run the stack out: the ask that is running goes on.
    if (askingAdapter_) {
        nextNetworkRequested_ = true;
        return;
    }
    makeAdRequest();
}

void BRXMAdManager::makeAdRequest()
{
    // Holds a strong reference so the manager survives a delegate callback during the walk that
    // drops its last other owner.
    auto self = shared_from_this();
    // Loops instead of recursing. A failure reported from inside the adapter call sets
    // nextNetworkRequested_, and the loop asks the next network once the current ask returns.
    // Example: A fails at once, the flag is set, askNextNetwork returns true, and the loop asks B.
    do {
        nextNetworkRequested_ = false;
        if (!askNextNetwork())
            return;
    } while (nextNetworkRequested_);
}

bool BRXMAdManager::askNextNetwork()
{
    if (!prioritizedAdNetCfgs_.empty()) {
        // Off the main thread, the step is reposted to the main run loop through a weak pointer,
        // so a manager already freed is skipped; returning false ends this loop.
        if (!pf::RunLoop::isMainThread()) {
            std::weak_ptr<BRXMAdManager> weak = shared_from_this();
            pf::RunLoop::main().perform([weak] {
                if (auto manager = weak.lock())
                    manager->makeAdRequest();
            });
            return false;
        }
        // requesting_ is set before any network is picked, so a mediateForAdType_config call
        // arriving meanwhile keeps the queue as it is.
        requesting_ = true;
        // The timing starts before nextNetworkCfgByPriority, which may close timings with exit
        // code 4 for the networks it drops.
        if (auto d = delegate())
            d->startTimingAdapter();
        if (std::optional<BRXMAdNetworkConfig> network = nextNetworkCfgByPriority()) {
            std::shared_ptr<BRXMAdNetworkConnectorImpl> connector;
            // Without an ad type, or with a non-interstitial one, the banner connector is used.
            if (adType_ && adType_->isInterstitial())
                connector = BRXMAdNetworkConnectorInterstitial::initWithConfig_networkConfig(config_, *network);
            else
                connector = BRXMAdNetworkConnectorBanner::initWithConfig_networkConfig(config_, *network);
            connector->setBrxmDelegate(delegate_);
            connector->setAdManager(shared_from_this());
            // Only answers from requestingConnector_ are processed, so from this point an answer
            // from an earlier connector is dropped.
            requestingConnector_ = connector;
            prioritizedAdNetCfgs_.pop_front();
            lastRequestTime_ = pf::Date::now();
            // A timer left from the previous network is stopped first, so at most one time-out is
            // pending.
            stopTimer();
            std::weak_ptr<BRXMAdManager> weakSelf = shared_from_this();
            std::weak_ptr<BRXMAdNetworkConnectorImpl> weakConnector = connector;
            // The timer captures weak pointers, so it keeps neither the manager nor a replaced
            // connector alive, and the handler learns which connector timed out.
            adNetworkTimeoutTimer_ = pf::Timer::timerWithTimeInterval(config_->adNetworkTimeout(), false, [weakSelf, weakConnector](pf::Timer&) {
                if (auto manager = weakSelf.lock())
                    manager->adNetworkTimeoutHandler(weakConnector);
            });
            pf::RunLoop::main().addTimer(adNetworkTimeoutTimer_);
            // The flag is saved and restored rather than cleared, so an ask started inside another
            // ask leaves the outer flag as it was.
            bool outerAsk = askingAdapter_;
            askingAdapter_ = true;
            // The adapter may answer synchronously inside this call; a failure then only sets
            // nextNetworkRequested_ through requestNextAdNetwork.
            connector->getAdFromAdapterWithType(adType_);
            askingAdapter_ = outerAsk;
            return true;
        }
    }
    // Reached when the queue is empty or holds no network with an adapter: the walk ends with a
    // no-fill ping, then a failure reported to the delegate.
    stopTimer();
    requesting_ = false;
    reportNoFill();
    notifyDelegateOfFailureToReceiveWithError(BRXRequestError::errorWithCode(9));
    return false;
}

void BRXMAdManager::adNetworkTimeoutHandler(const std::weak_ptr<BRXMAdNetworkConnectorImpl>& weakConnector)
{
    // Keeps the manager alive while the delegate calls and detaching run.
    auto self = shared_from_this();
    if (auto d = delegate())
        d->endTimingAdapterWithExitCode(kTimedOut);
    // requesting_ is cleared before moving on, so askNextNetwork can set it again for the next
    // network.
    resetRequestingState();
    if (auto connector = weakConnector.lock()) {
        connector->askAdapterToStopBeingDelegate();
        // The received connector stays attached, because the impression and click reports of its
        // delivered ad still go through it.
        if (connector != receivedConnector_)
            connector->detach();
    }
    requestNextAdNetwork();
}

void BRXMAdManager::stopTimer()
{
    if (adNetworkTimeoutTimer_)
        adNetworkTimeoutTimer_->invalidate();
    adNetworkTimeoutTimer_ = nullptr;
}

void BRXMAdManager::resetRequestingState()
{
    stopTimer();
    requesting_ = false;
}

void BRXMAdManager::cancelPendingActions() { pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(this); }

void BRXMAdManager::cancel()
{
    auto self = shared_from_this();
    cancelPendingActions();
    stopTimer();
    // A cancelled manager is asking no network: the next walk must not wait for this one.
    requesting_ = false;
    nextNetworkRequested_ = false;
    // The pointers themselves stay set; only the connectors are cut off from the manager and the
    // delegate.
    for (const auto& connector : { requestingConnector_, receivedConnector_ }) {
        if (!connector)
            continue;
        connector->askAdapterToStopBeingDelegate();
        connector->detach();
    }
}

void BRXMAdManager::detach(const std::shared_ptr<BRXMAdNetworkConnectorImpl>& connector)
{
    if (connector)
        connector->detach();
}

bool BRXMAdManager::changeAdSizeOfReceivedAdTo(const BRXAdType& type)
{
    // The new type is stored even when the resize fails, so the next walk asks for this size.
    adType_ = type;
    // Returns false when nothing was received or the received adapter cannot resize.
    if (!receivedConnector_ || !receivedConnector_->adapter() || !receivedConnector_->adapter()->answersChangeAdSizeTo())
        return false;
    auto adapter = receivedConnector_->adapter();
    adapter->changeAdSizeTo(type.adSize());
    return true;
}

void BRXMAdManager::presentInterstitialFromRootViewController(const std::shared_ptr<pf::ViewController>& controller)
{
    if (receivedConnector_ && receivedConnector_->adapter()) {
        auto adapter = receivedConnector_->adapter();
        adapter->presentInterstitialFromRootViewController(controller);
    }
}

bool BRXMAdManager::shouldProcessResponseFromConnector(const BRXMAdNetworkConnectorImpl& connector)
{
    // Any answer, from this connector or an older one, stops the time-out and clears requesting_;
    // only the current requesting connector gets true.
    resetRequestingState();
    return requestingConnector_.get() == &connector;
}

void BRXMAdManager::becomeReceived(const std::shared_ptr<BRXMAdNetworkConnectorImpl>& connector)
{
    // Receiving the same connector again must not detach it.
    if (receivedConnector_ == connector)
        return;
    // The connector that delivered before is detached, so it lets go of its full-screen ads and
    // the delegate learns how many were up.
    detach(receivedConnector_);
    receivedConnector_ = connector;
}

void BRXMAdManager::adRequestReturnsFromConnector_withView(BRXMAdNetworkConnectorImpl& connector, const std::shared_ptr<pf::View>& view)
{
    auto self = shared_from_this();
    if (!shouldProcessResponseFromConnector(connector))
        return;
    if (auto d = delegate())
        d->endTimingAdapterWithExitCode(kDelivered);
    becomeReceived(requestingConnector_);
    if (auto d = delegate())
        d->brxmDidReceiveAd(view);
}

void BRXMAdManager::adRequestReturnsFromConnector_withInterstitial(BRXMAdNetworkConnectorImpl& connector, const BRXMNetworkInterstitial& interstitial)
{
    auto self = shared_from_this();
    if (!shouldProcessResponseFromConnector(connector))
        return;
    // When the received connector delivers again, timing is not ended a second time.
    if (receivedConnector_ != requestingConnector_) {
        if (auto d = delegate())
            d->endTimingAdapterWithExitCode(kDelivered);
        becomeReceived(requestingConnector_);
    }
    if (auto d = delegate())
        d->brxmDidReceiveInterstitial(interstitial);
    // Cleared after delivery, so later answers from this connector are ignored; a banner's
    // connector is not cleared, which lets its refreshes through.
    requestingConnector_ = nullptr;
}

void BRXMAdManager::adRequestFailedFromConnector_withError(BRXMAdNetworkConnectorImpl& connector, const pf::Error& error)
{
    auto self = shared_from_this();
    if (!shouldProcessResponseFromConnector(connector))
        return;
    // Read before detaching: it is true when the banner network had answered before this failure,
    // for example after a delivered ad.
    bool networkHadDelivered = connector.didNetworkRefresh();
    if (requestingConnector_ != receivedConnector_)
        detach(requestingConnector_);
    requestingConnector_ = nullptr;
    // In that case no exit code is recorded and no next network is asked.
    if (!connector.isInterstitial() && networkHadDelivered)
        return; // the network's earlier ad stays
    updateAdapterTimingsForError(error);
    requestNextAdNetwork();
}

void BRXMAdManager::updateAdapterTimingsForError(const pf::Error& error)
{
    // Code 1 in the request error domain counts as no ad (exit code 1); any other error counts as
    // failed (exit code 2).
    bool noAd = error.domain == BRXRequestError::kDomain && error.code == 1;
    if (auto d = delegate())
        d->endTimingAdapterWithExitCode(noAd ? kNoAd : kFailed);
}

std::optional<std::string> BRXMAdManager::durations() const
{
    auto d = delegate();
    return d ? d->adapterDurationsParameter() : std::nullopt;
}

std::optional<std::string> BRXMAdManager::exitCodes() const
{
    auto d = delegate();
    return d ? d->adapterExitCodesParameter() : std::nullopt;
}

void BRXMAdManager::reportImpressionFromConnector_isRefresh(const BRXMAdNetworkConnectorImpl& connector, bool isRefresh)
{
    // Only the received connector reports, and only when a config is present.
    if (receivedConnector_.get() != &connector || !config_)
        return;
    const BRXMAdNetworkConfig& network = connector.networkConfig();
    // The network's own impression URLs take precedence over the config's.
    const std::optional<pf::Value>& urls = network.impressionURLs() ? network.impressionURLs() : config_->impressionUrls();
    std::optional<std::string> allocation = network.allocationId().isNull() ? std::nullopt : std::optional<std::string>(network.allocationId().stringValue());
    // Durations and exit codes are read before the reset, so the ping carries this walk's values.
    std::optional<std::string> durationsCopy = durations(), exitCodesCopy = exitCodes();
    if (auto d = delegate())
        d->resetTimingAdapters();
    BRXMUtilities::pingMediationUrls(urls, BRXMUtilities::defaultImpressionTemplate(), network.nid(), allocation, config_->qdata(), config_->appKey(),
        isRefresh, durationsCopy, exitCodesCopy);
}

void BRXMAdManager::reportClickFromConnector_isRefresh(const BRXMAdNetworkConnectorImpl& connector, bool isRefresh)
{
    // A click is pinged at most once in a row for each received connector; for example, a
    // will-present-modal followed by a will-leave-application from the same connector pings only
    // once.
    if (receivedConnector_.get() != &connector || !config_ || lastConnectorNotifiedForAClick_.lock().get() == &connector)
        return;
    // Stored as a weak pointer, so a connector the manager has let go of is not kept alive by it.
    lastConnectorNotifiedForAClick_ = receivedConnector_;
    const BRXMAdNetworkConfig& network = connector.networkConfig();
    std::optional<std::string> allocation = network.allocationId().isNull() ? std::nullopt : std::optional<std::string>(network.allocationId().stringValue());
    BRXMUtilities::pingMediationUrls(config_->clickUrls(), BRXMUtilities::defaultClickTemplate(), network.nid(), allocation, config_->qdata(),
        config_->appKey(), isRefresh, std::nullopt, std::nullopt);
}

void BRXMAdManager::reportNoFill()
{
    if (!config_)
        return;
    std::optional<std::string> durationsCopy = durations(), exitCodesCopy = exitCodes();
    if (auto d = delegate())
        d->resetTimingAdapters();
    // No network or allocation is named, because no network delivered.
    BRXMUtilities::pingMediationUrls(config_->noFillUrls(), BRXMUtilities::defaultNoFillTemplate(), std::nullopt, std::nullopt, config_->qdata(),
        config_->appKey(), false, durationsCopy, exitCodesCopy);
}

void BRXMAdManager::notifyDelegateOfFailureToReceiveWithError(const pf::Error& error)
{
    // Keeps the manager alive while the delegate handles the failure.
    auto self = shared_from_this();
    if (auto d = delegate())
        d->brxmDidFailToReceiveAdWithError(error);
}
