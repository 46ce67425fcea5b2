#pragma once

#include "offerwall/ads/LMAdBannerData.h"
#include "offerwall/ads/LMBannerURLConstructor.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Geometry.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pf {
class Timer;
class URLConnection;
class URLRequest;
}

// The point size of a banner content size identifier (1 320 x 50, 2 200 x 200, 3 300 x 250,
// 4 468 x 60, 5 728 x 90); 0 x 0 for any other.
pf::Size lml_banner_content_size(int identifier);

// Fetches the banner ads of one size from the kit's ad server and sends the banner's three reports
// (statistics, display, click). The banners of that size share it: they observe its latest ad reply
// (adData) and register themselves, and the handler pauses on its own once the last one has gone.
// While refreshing, the next ad request follows each finish after nextRequestInterval: 30 s until a
// reply with code 0, then that reply's "rt" (at least 1 s). The network coming back requests an ad
// at once. Only one request of each kind runs at a time; one asked for meanwhile is refused and
// leaves the running one alone (a refused ad request only sets the refresh timer again, a refused
// report hears NO at once).
//
// Timers, connections and notifications hold the handler weakly and end with it. Main thread.
class LMADBannerRequestHandler : public std::enable_shared_from_this<LMADBannerRequestHandler> {
public:
    static constexpr const char* kUnknownIdentifier = "kADBannerContentSizeIdentifierUnknow";
    static constexpr double kInitialRequestInterval = 30.0;
    static constexpr double kTimeoutInterval = 20.0;

    // Told of each new ad reply (the new and the old one), on the thread that sets it.
    class AdDataObserver {
    public:
        virtual ~AdDataObserver() = default;
        virtual void adDataDidChange(LMADBannerRequestHandler& handler, const std::shared_ptr<LMAdBannerRequestData>& newData,
                                     const std::shared_ptr<LMAdBannerRequestData>& oldData) = 0;
    };
    // A report's outcome: whether it was answered, and the reply's model (none without a JSON object).
    using Completion = std::function<void(bool success, std::shared_ptr<LMAdBannerAckData> reply)>;

    static std::shared_ptr<LMADBannerRequestHandler> initWithContentSizeIdentifier(const std::string& identifier);
    static std::shared_ptr<LMADBannerRequestHandler> init() { return initWithContentSizeIdentifier(kUnknownIdentifier); }
    ~LMADBannerRequestHandler();

    // The identifier of a string of the table, 0 for any other; and back.
    static int converContentSizeIdentifierFromString(const std::string& identifier);
    static std::string contentSizeIdentifierString(int identifier);

    const std::string& contentSizeIdentifier() const { return contentSizeIdentifier_; }
    std::string titleForCurrentContentSizeIdentifier() const;
    bool isTesting() const { return testing_; }
    void setTesting(bool testing);
    const std::vector<std::string>& keywords() const { return keywords_; }
    void addKeyword(const std::string& keyword) { keywords_.push_back(keyword); }

    // ---- The ad
    // Refreshes by timer when auto; clears both pauses and requests an ad now.
    void sendAdRequest(bool automatic);
    void pauseAdRequest() { pauseAdRequest_ = true; }
    void restartAdRequest() { pauseAdRequest_ = false; }
    // With cancel, stops the running ad request and the refresh timer; then neither refreshes nor pauses.
    void stopAdRequest(bool cancel);
    void registerObserverForAdData(const std::shared_ptr<AdDataObserver>& observer);
    void unregisterObserverForAdData(const std::shared_ptr<AdDataObserver>& observer);

    std::shared_ptr<LMAdBannerRequestData> adData() const;
    unsigned observerCount() const { return observerCount_; }
    bool isAutoAdRequest() const { return autoAdRequest_; }
    bool isAutoPauseAdRequest() const { return autoPauseAdRequest_; }
    bool isPauseAdRequest() const { return pauseAdRequest_; }
    double nextRequestInterval() const { return nextRequestInterval_; }
    unsigned requestCounter() const { return requestCounter_; }
    // Whether a refresh is waiting on its timer.
    bool hasRefreshTimer() const;

    // ---- The reports
    void sendStatRequest(const std::string& flagString, Completion completion);
    void sendDisplayRequest(const std::shared_ptr<LMAdBannerRequestData>& ad, Completion completion);
    void sendClickRequest(const std::shared_ptr<LMAdBannerRequestData>& ad, double displayTimestamp, double clickTimestamp,
                          double loadFullScreenTimestamp, double dismissFullScreenTimestamp, Completion completion);

    bool isRequestingForStat() const { return requesting_[Stat]; }
    bool isRequestingForAd() const { return requesting_[Ad]; }
    bool isRequestingForDisplay() const { return requesting_[Display]; }
    bool isRequestingForClick() const { return requesting_[Click]; }

    // What the running ad request has received so far (tests).
    size_t adBytesReceived() const { return buffers_[Ad].size(); }

    explicit LMADBannerRequestHandler(std::string identifier);

private:
    enum Kind { Stat = 0, Ad = 1, Display = 2, Click = 3 };
    class ConnectionDelegate;
    friend class ConnectionDelegate;

    void setUp();
    void _requestForAd();
    void _adRequestFinish(bool success);
    void _reportFinish(Kind kind, bool success);
    // A report asked for while one of its kind runs: NO at once.
    static void refuse(const Completion& completion);
    // Starts a connection of the kind for the URL; false when none could be made.
    bool connect(Kind kind, const std::optional<std::string>& url);
    void armRefreshTimer();
    void dropRefreshTimer();
    void setAdData(std::shared_ptr<LMAdBannerRequestData> data);
    void reachabilityChanged(const pf::Notification& notification);
    static bool networkReachable();
    // A flag string worth a statistics report: not empty and not zero.
    static bool isValidFlagString(const std::string& flags);

    const std::string contentSizeIdentifier_;
    std::atomic<bool> testing_ { false };
    std::vector<std::string> keywords_;
    LMBannerURLConstructor urlConstructor_;
    std::array<std::shared_ptr<pf::URLConnection>, 4> connections_;
    std::array<pf::Data, 4> buffers_;
    std::array<std::atomic<bool>, 4> requesting_ {};
    std::array<Completion, 4> completions_;

    mutable std::mutex adDataMutex_;
    std::shared_ptr<LMAdBannerRequestData> adData_;
    std::vector<std::weak_ptr<AdDataObserver>> observers_;
    unsigned observerCount_ = 0;
    bool autoAdRequest_ = false;
    bool autoPauseAdRequest_ = false;
    bool pauseAdRequest_ = false;
    std::shared_ptr<pf::Timer> refreshTimer_;
    double nextRequestInterval_ = kInitialRequestInterval;
    unsigned requestCounter_ = 0;

    std::recursive_mutex reachabilityMutex_;
    pf::NotificationCenter::ObserverToken reachabilityToken_ {};
};
