#pragma once

#include "bannerads/mediation/BRXMAdNetworkConnector.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Timer.h"

#include <deque>
#include <memory>
#include <optional>

// Walks the networks of a mediation configuration in the server's order: asks each one that has an
// adapter for an ad, with a time-out per network, until one delivers; records an exit code per
// network; sends the impression, click and no-fill pings. Main thread; create with std::make_shared.
class BRXMAdManager : public std::enable_shared_from_this<BRXMAdManager> {
public:
    BRXMAdManager() = default;
    ~BRXMAdManager();

    std::shared_ptr<BRXMDelegate> delegate() const { return delegate_.lock(); }
    // Also the delegate of the requesting and the received connector. Not retained.
    void setDelegate(std::weak_ptr<BRXMDelegate> delegate);

    void mediateForAdType_config(const BRXAdType& type, std::shared_ptr<const BRXMConfig> config);
    // Asks the next network. Called while an adapter is being asked (it failed at once), it leaves
    // the ask to the loop of the running `makeAdRequest`, so the walk never deepens the stack.
    void requestNextAdNetwork();
    void makeAdRequest();
    // The next entry with an adapter; entries without one are dropped with exit code 4.
    std::optional<BRXMAdNetworkConfig> nextNetworkCfgByPriority();
    // Stops the walk: no delayed call, no time-out, both connectors asked to stop and detached, and
    // no network counted as being asked any more.
    void cancel();
    void cancelPendingActions();
    void resetRequestingState();
    void changeAdTypeTo(const BRXAdType& type) { adType_ = type; }
    bool changeAdSizeOfReceivedAdTo(const BRXAdType& type);
    void presentInterstitialFromRootViewController(const std::shared_ptr<pf::ViewController>& controller);

    void adNetworkTimeoutHandler(const std::weak_ptr<BRXMAdNetworkConnectorImpl>& connector);
    bool shouldProcessResponseFromConnector(const BRXMAdNetworkConnectorImpl& connector);
    void adRequestReturnsFromConnector_withView(BRXMAdNetworkConnectorImpl& connector, const std::shared_ptr<pf::View>& view);
    void adRequestReturnsFromConnector_withInterstitial(BRXMAdNetworkConnectorImpl& connector, const BRXMNetworkInterstitial& interstitial);
    void adRequestFailedFromConnector_withError(BRXMAdNetworkConnectorImpl& connector, const pf::Error& error);
    void updateAdapterTimingsForError(const pf::Error& error);
    void reportImpressionFromConnector_isRefresh(const BRXMAdNetworkConnectorImpl& connector, bool isRefresh);
    void reportClickFromConnector_isRefresh(const BRXMAdNetworkConnectorImpl& connector, bool isRefresh);
    void reportNoFill();
    void notifyDelegateOfFailureToReceiveWithError(const pf::Error& error);

    const std::shared_ptr<const BRXMConfig>& config() const { return config_; }
    const std::optional<BRXAdType>& adType() const { return adType_; }
    const std::deque<BRXMAdNetworkConfig>& prioritizedAdNetCfgs() const { return prioritizedAdNetCfgs_; }
    const std::shared_ptr<BRXMAdNetworkConnectorImpl>& requestingConnector() const { return requestingConnector_; }
    const std::shared_ptr<BRXMAdNetworkConnectorImpl>& receivedConnector() const { return receivedConnector_; }
    bool isRequesting() const { return requesting_; }
    const std::optional<pf::Date>& lastRequestTime() const { return lastRequestTime_; }
    bool hasTimeoutTimer() const { return adNetworkTimeoutTimer_ != nullptr; }

private:
    // One step of the walk: asks the next network that has an adapter (true), or ends the walk.
    bool askNextNetwork();
    void stopTimer();
    void detach(const std::shared_ptr<BRXMAdNetworkConnectorImpl>& connector);
    void becomeReceived(const std::shared_ptr<BRXMAdNetworkConnectorImpl>& connector);
    std::optional<std::string> durations() const;
    std::optional<std::string> exitCodes() const;

    std::weak_ptr<BRXMDelegate> delegate_;
    std::shared_ptr<const BRXMConfig> config_;
    std::optional<BRXAdType> adType_;
    std::deque<BRXMAdNetworkConfig> prioritizedAdNetCfgs_;
    std::shared_ptr<BRXMAdNetworkConnectorImpl> requestingConnector_;
    std::shared_ptr<BRXMAdNetworkConnectorImpl> receivedConnector_;
    std::weak_ptr<const BRXMAdNetworkConnectorImpl> lastConnectorNotifiedForAClick_;
    std::shared_ptr<pf::Timer> adNetworkTimeoutTimer_;
    bool requesting_ = false;
    bool askingAdapter_ = false;        // inside an adapter's getBannerWithSize / getInterstitial
    bool nextNetworkRequested_ = false; // the adapter being asked failed at once
    std::optional<pf::Date> lastRequestTime_;
};
