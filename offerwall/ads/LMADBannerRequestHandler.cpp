/*
 * Drives one banner size's traffic with the ad server. A table maps size identifiers to keys,
 * titles and point sizes. An ad request is built from keywords, size, counter and testing flag;
 * its finish publishes the parsed reply to weakly held observers and re-arms a refresh timer.
 * Statistics, display and click reports each run one connection at a time and end in a stored
 * completion. Each kind indexes parallel arrays of connection, buffer, running flag and
 * completion, and a per-connection delegate feeds results back only while its connection is still
 * the current one of that kind.
 */
#include "offerwall/ads/LMADBannerRequestHandler.h"

#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLGlobalTracking.h"
#include "offerwall/ads/LMDevConfiguration.h"
#include "platform/foundation/Ascii.h"
#include "platform/foundation/Timer.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/Application.h"

#include <algorithm>

namespace {

struct ContentSize {
    int identifier;
    const char* key;
    const char* title;
    double width, height;
};

// The lookups scan linearly and take the first match, so each identifier and each key must appear
// only once.
constexpr ContentSize kContentSizes[] = {
    { 1, "kADBannerContentSizeIdentifier320x50", "320x50", 320, 50 },
    { 2, "kADBannerContentSizeIdentifier200x200", "200x200", 200, 200 },
    { 3, "kADBannerContentSizeIdentifier300x250", "300x250", 300, 250 },
    { 4, "kADBannerContentSizeIdentifier468x60", "468x60", 468, 60 },
    { 5, "kADBannerContentSizeIdentifier728x90", "728x90", 728, 90 },
};

const ContentSize* contentSizeOf(int identifier)
{
    for (const auto& size : kContentSizes)
        if (size.identifier == identifier)
            return &size;
    return nullptr;
}

} // namespace

// For example, 4 gives 468 x 60, while 0 or 9 find no entry and give an empty size.
pf::Size lml_banner_content_size(int identifier)
{
    const ContentSize* size = contentSizeOf(identifier);
    return size ? pf::Size { size->width, size->height } : pf::Size {};
}

// Hands one connection's calls to its handler, which ignores calls from a connection that is no
// longer the current one of the kind.
class LMADBannerRequestHandler::ConnectionDelegate : public pf::URLConnectionDelegate {
public:
    ConnectionDelegate(std::weak_ptr<LMADBannerRequestHandler> handler, Kind kind) : handler_(std::move(handler)), kind_(kind) { }

    // Returning nothing keeps every response out of the URL cache.
    std::optional<pf::CachedURLResponse> connection_willCacheResponse(pf::URLConnection&, const pf::CachedURLResponse&) override
    {
        return std::nullopt;
    }
    void connection_didReceiveData(pf::URLConnection& connection, const pf::Data& data) override
    {
        // Bytes from a replaced or cancelled connection are dropped instead of being mixed into
        // the current buffer.
        if (auto handler = current(connection))
            handler->buffers_[kind_].insert(handler->buffers_[kind_].end(), data.begin(), data.end());
    }
    void connectionDidFinishLoading(pf::URLConnection& connection) override { finish(connection, true); }
    void connection_didFailWithError(pf::URLConnection& connection, const pf::Error&) override { finish(connection, false); }

private:
    std::shared_ptr<LMADBannerRequestHandler> current(pf::URLConnection& connection) const
    {
        auto handler = handler_.lock();
        // The raw connection pointer is compared with the slot; once connect replaces the slot or
        // a finish resets it, late calls from the old connection fail this test.
        return handler && handler->connections_[kind_].get() == &connection ? handler : nullptr;
    }
    void finish(pf::URLConnection& connection, bool success)
    {
        auto handler = current(connection);
        if (!handler)
            return;
        // Ad finishes go to the ad path, which parses and re-arms; every other kind goes to the
        // report path.
        if (kind_ == Ad)
            handler->_adRequestFinish(success);
        else
            handler->_reportFinish(kind_, success);
    }

    std::weak_ptr<LMADBannerRequestHandler> handler_;
    Kind kind_;
};

// ---- Set-up

LMADBannerRequestHandler::LMADBannerRequestHandler(std::string identifier) : contentSizeIdentifier_(std::move(identifier)) { }

std::shared_ptr<LMADBannerRequestHandler> LMADBannerRequestHandler::initWithContentSizeIdentifier(const std::string& identifier)
{
    auto handler = std::make_shared<LMADBannerRequestHandler>(identifier);
    // setUp uses weak_from_this, which stays empty until a shared_ptr owns the object, so it
    // cannot run in the constructor.
    handler->setUp();
    return handler;
}

void LMADBannerRequestHandler::setUp()
{
    testing_ = LMLDeviceInfo::isSimulator() || LMDevConfiguration::isTesting();
    std::weak_ptr<LMADBannerRequestHandler> weak = weak_from_this();
    // The block holds the handler weakly, so the notification center never keeps it alive; the
    // destructor removes the token.
    reachabilityToken_ = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
        LMLDeviceInfo::kReachabilityChangedNotification, nullptr, nullptr, [weak](const pf::Notification& notification) {
            if (auto handler = weak.lock())
                handler->reachabilityChanged(notification);
        });
}

LMADBannerRequestHandler::~LMADBannerRequestHandler()
{
    pf::NotificationCenter::defaultCenter().removeObserver(reachabilityToken_);
    dropRefreshTimer();
    for (auto& connection : connections_)
        if (connection)
            connection->cancel();
}

int LMADBannerRequestHandler::converContentSizeIdentifierFromString(const std::string& identifier)
{
    for (const auto& size : kContentSizes)
        if (identifier == size.key)
            return size.identifier;
    return 0;
}

std::string LMADBannerRequestHandler::contentSizeIdentifierString(int identifier)
{
    const ContentSize* size = contentSizeOf(identifier);
    return size ? size->key : kUnknownIdentifier;
}

std::string LMADBannerRequestHandler::titleForCurrentContentSizeIdentifier() const
{
    // The stored string round-trips through its numeric identifier; an unknown string maps to 0
    // and yields "0x0".
    const ContentSize* size = contentSizeOf(converContentSizeIdentifierFromString(contentSizeIdentifier_));
    return size ? size->title : "0x0";
}

void LMADBannerRequestHandler::setTesting(bool testing)
{
    // On a simulator the flag stays on whatever value is passed.
    testing_ = LMLDeviceInfo::isSimulator() ? true : testing;
}

// ---- Observers

std::shared_ptr<LMAdBannerRequestData> LMADBannerRequestHandler::adData() const
{
    std::lock_guard lock(adDataMutex_);
    return adData_;
}

void LMADBannerRequestHandler::setAdData(std::shared_ptr<LMAdBannerRequestData> data)
{
    std::shared_ptr<LMAdBannerRequestData> old;
    {
        std::lock_guard lock(adDataMutex_);
        // Only the swap is locked; observers are called after the lock is released, so they can
        // call adData() without blocking on the non-recursive mutex.
        old = adData_;
        adData_ = data;
    }
    // Holding self keeps members valid even if an observer drops the last outside reference during
    // the callback.
    auto self = shared_from_this(); // an observer may let the handler go
    // Iterating over a copy lets observers register or unregister during the callback; expired
    // entries are skipped but stay in the list.
    for (const auto& weak : std::vector<std::weak_ptr<AdDataObserver>>(observers_))
        if (auto observer = weak.lock())
            observer->adDataDidChange(*this, data, old);
}

void LMADBannerRequestHandler::registerObserverForAdData(const std::shared_ptr<AdDataObserver>& observer)
{
    // Any registration lifts the automatic pause that the last unregistration set.
    observers_.push_back(observer);
    ++observerCount_;
    if (observerCount_ != 0)
        autoPauseAdRequest_ = false;
}

void LMADBannerRequestHandler::unregisterObserverForAdData(const std::shared_ptr<AdDataObserver>& observer)
{
    auto found = std::find_if(observers_.begin(), observers_.end(), [&](const auto& weak) {
        // The entry is matched by its control block through owner_before, without locking the weak
        // pointer.
        return !weak.owner_before(observer) && !observer.owner_before(weak);
    });
    if (found == observers_.end())
        return;
    observers_.erase(found);
    // The post-decrement reads the old count: 1 means the last observer just left, so automatic
    // requests pause. Unknown observers returned earlier and leave the count alone.
    if (observerCount_-- == 1)
        autoPauseAdRequest_ = true;
}

// ---- The ad request

bool LMADBannerRequestHandler::networkReachable()
{
    // A reachability status of 0 means no network.
    return LMLDeviceInfo::sharedInstance()->reachabilityStatus() != 0;
}

bool LMADBannerRequestHandler::hasRefreshTimer() const
{
    return refreshTimer_ != nullptr;
}

void LMADBannerRequestHandler::sendAdRequest(bool automatic)
{
    autoAdRequest_ = automatic;
    pauseAdRequest_ = false;
    autoPauseAdRequest_ = false;
    _requestForAd();
}

void LMADBannerRequestHandler::stopAdRequest(bool cancel)
{
    // Cancelling drops the running ad request's bytes and the waiting refresh; without cancel, a
    // running request still finishes and publishes.
    if (cancel) {
        if (connections_[Ad])
            connections_[Ad]->cancel();
        connections_[Ad].reset();
        buffers_[Ad].clear();
        requesting_[Ad] = false;
        dropRefreshTimer();
    }
    autoAdRequest_ = false;
    pauseAdRequest_ = false;
    autoPauseAdRequest_ = false;
}

bool LMADBannerRequestHandler::connect(Kind kind, const std::optional<std::string>& url)
{
    // A missing or unparseable URL returns false before anything is touched, so a running
    // connection of the kind survives.
    std::optional<pf::URL> address = url ? pf::URL::URLWithString(*url) : std::nullopt;
    if (!address)
        return false;
    pf::URLRequest request(*address, pf::URLRequest::ReloadIgnoringLocalAndRemoteCacheData, kTimeoutInterval);
    if (!pf::URLConnection::canHandleRequest(request))
        return false;
    // The old connection is cancelled before the slot is replaced; the delegate's identity check
    // then ignores its late calls.
    if (connections_[kind])
        connections_[kind]->cancel();
    buffers_[kind].clear();
    connections_[kind] = pf::URLConnection::connectionWithRequest_delegate(
        request, std::make_shared<ConnectionDelegate>(weak_from_this(), kind));
    return connections_[kind] != nullptr;
}

void LMADBannerRequestHandler::_requestForAd()
{
    if (requesting_[Ad]) {
        // One is running: it goes on undisturbed, and the refresh comes after it anyway.
        armRefreshTimer();
        return;
    }
    const bool active = pf::Application::sharedApplication().applicationState() == pf::ApplicationState::Active;
    // When paused, unreachable or inactive, the request finishes as failed, which only re-arms the
    // timer in auto mode, so the request is retried after nextRequestInterval.
    if (autoPauseAdRequest_ || pauseAdRequest_ || !networkReachable() || !active) {
        _adRequestFinish(false);
        return;
    }
    // The flag is set before connecting so a re-entrant call during connect takes the early
    // branch.
    requesting_[Ad] = true;
    pf::Array words;
    for (const auto& word : keywords_)
        words.emplace_back(word);
    pf::Value parameters = pf::Value::makeDictionary(
        { { LMBannerURLConstructor::kRequestKeywordsKey, pf::Value(words) },
          { LMBannerURLConstructor::kRequestContentSizeIdentifierKey, converContentSizeIdentifierFromString(contentSizeIdentifier_) },
          { LMBannerURLConstructor::kRequestCounterKey, double(requestCounter_) },
          { LMBannerURLConstructor::kRequestTestingKey, bool(testing_) } });
    if (!connect(Ad, urlConstructor_.createBannerRequestURL(parameters)))
        _adRequestFinish(false);
}

void LMADBannerRequestHandler::_adRequestFinish(bool success)
{
    // State is cleared before parsing so observers told by setAdData, and the statistics report,
    // see no ad request running.
    requesting_[Ad] = false;
    connections_[Ad].reset();
    pf::Data received;
    // The swap hands over the bytes and leaves the buffer empty for the next request.
    received.swap(buffers_[Ad]);
    if (success) {
        // A reply is published even with a nonzero code; only code 0 updates the interval, reports
        // its cidCached and advances the counter.
        if (auto reply = LMAdBannerRequestData::initWithData(received)) {
            setAdData(reply);
            if (reply->code() == 0) {
                // For example, an rt of 0.4 gives 1.0 s, and an rt of 60 gives 60 s.
                nextRequestInterval_ = reply->requestInterval > 1.0 ? reply->requestInterval : 1.0;
                // The report is skipped while one runs, instead of being refused; its completion
                // does nothing.
                if (isValidFlagString(reply->cidCached) && !requesting_[Stat])
                    sendStatRequest(reply->cidCached, [](bool, std::shared_ptr<LMAdBannerAckData>) { });
                ++requestCounter_;
            }
        }
    }
    // The timer is re-armed after success and failure alike, so auto mode keeps polling.
    armRefreshTimer();
}

void LMADBannerRequestHandler::armRefreshTimer()
{
    if (!autoAdRequest_)
        return;
    // Dropping first ensures at most one refresh timer is ever pending.
    dropRefreshTimer();
    std::weak_ptr<LMADBannerRequestHandler> weak = weak_from_this();
    refreshTimer_ = pf::Timer::scheduledTimerWithTimeInterval(nextRequestInterval_, false, [weak](pf::Timer&) {
        if (auto handler = weak.lock()) {
            // Resetting before requesting makes hasRefreshTimer false during the request and lets
            // _requestForAd arm a fresh timer.
            handler->refreshTimer_.reset();
            handler->_requestForAd();
        }
    });
}

void LMADBannerRequestHandler::dropRefreshTimer()
{
    if (refreshTimer_)
        refreshTimer_->invalidate();
    refreshTimer_.reset();
}

void LMADBannerRequestHandler::reachabilityChanged(const pf::Notification& notification)
{
    std::lock_guard lock(reachabilityMutex_);
    auto info = LMLDeviceInfo::sharedInstance();
    // Notifications from other objects and a change to unreachable are ignored; any reachable
    // status drops the waiting refresh and requests at once.
    if (notification.object != info.get() || info->reachabilityStatus() == 0)
        return;
    dropRefreshTimer();
    _requestForAd();
}

// ---- The reports

bool LMADBannerRequestHandler::isValidFlagString(const std::string& flags)
{
    if (flags.empty())
        return false;
    unsigned long long value = 0;
    // Reading stops at the first non-hex character. ORing the digits is nonzero exactly when some
    // digit read is nonzero: "00a" gives true, "00" gives false, "0x5" gives false because reading
    // stops at 'x'.
    for (char c : flags) {
        int digit = pf::isASCIIDigit(c) ? c - '0'
            : (c >= 'a' && c <= 'f')     ? c - 'a' + 10
            : (c >= 'A' && c <= 'F')     ? c - 'A' + 10
                                         : -1;
        if (digit < 0)
            break;
        value |= unsigned(digit);
    }
    return value != 0;
}

void LMADBannerRequestHandler::refuse(const Completion& completion)
{
    // The running report of the kind keeps its completion, flag and bytes.
    if (completion)
        completion(false, nullptr);
}

void LMADBannerRequestHandler::sendStatRequest(const std::string& flagString, Completion completion)
{
    if (requesting_[Stat]) {
        refuse(completion);
        return;
    }
    // The completion is stored before the checks so the early-failure path in _reportFinish
    // delivers NO through it.
    completions_[Stat] = std::move(completion);
    if (!isValidFlagString(flagString) || !networkReachable()) {
        _reportFinish(Stat, false);
        return;
    }
    requesting_[Stat] = true;
    auto tracking = LMLGlobalTracking::currentTracking();
    std::weak_ptr<LMADBannerRequestHandler> weak = weak_from_this();
    // The closure holds the handler weakly; if the handler is gone when location arrives, nothing
    // is sent and no completion runs.
    auto send = [weak, tracking, flagString](bool located) {
        auto handler = weak.lock();
        if (!handler)
            return;
        // A fresh location supplies current coordinates; otherwise the last known ones are sent.
        LMLTrackingData data { tracking->lastBeginTime(), tracking->lastEndTime(),
                               located ? tracking->currentLatitude() : tracking->lastLatitude(),
                               located ? tracking->currentLongitude() : tracking->lastLongitude() };
        pf::Value parameters = pf::Value::makeDictionary(
            { { LMBannerURLConstructor::kStatCIDCacheKey, flagString }, { LMBannerURLConstructor::kStatSavedDataKey, data.encode() } });
        if (!handler->connect(Stat, handler->urlConstructor_.createBannerStatURL(parameters)))
            handler->_reportFinish(Stat, false);
    };
    // A fix already running would never answer this call: the report goes with what is known.
    if (tracking->isLocating())
        send(false);
    else
        tracking->updateLocationWithCompletion(send);
}

void LMADBannerRequestHandler::sendDisplayRequest(const std::shared_ptr<LMAdBannerRequestData>& ad, Completion completion)
{
    if (requesting_[Display]) {
        refuse(completion);
        return;
    }
    completions_[Display] = std::move(completion);
    // A missing ad or an unreachable network answers NO at once through the stored completion.
    if (!ad || !networkReachable()) {
        _reportFinish(Display, false);
        return;
    }
    requesting_[Display] = true;
    pf::Value parameters = pf::Value::makeDictionary({ { LMBannerURLConstructor::kDisplaySeedKey, ad->requestSeed },
                                                       { LMBannerURLConstructor::kDisplayEncryptedStringKey, ad->encryptedString } });
    if (!connect(Display, urlConstructor_.createBannerDisplayAckURL(parameters)))
        _reportFinish(Display, false);
}

void LMADBannerRequestHandler::sendClickRequest(const std::shared_ptr<LMAdBannerRequestData>& ad, double displayTimestamp,
                                                double clickTimestamp, double loadFullScreenTimestamp,
                                                double dismissFullScreenTimestamp, Completion completion)
{
    if (requesting_[Click]) {
        refuse(completion);
        return;
    }
    // As with the other reports, the completion is stored first so every failure below reaches it.
    completions_[Click] = std::move(completion);
    if (!ad || !networkReachable()) {
        _reportFinish(Click, false);
        return;
    }
    requesting_[Click] = true;
    pf::Value parameters = pf::Value::makeDictionary({ { LMBannerURLConstructor::kClickSeedKey, ad->requestSeed },
                                                       { LMBannerURLConstructor::kClickEncryptedStringKey, ad->encryptedString },
                                                       { LMBannerURLConstructor::kClickDisplayTimestampKey, displayTimestamp },
                                                       { LMBannerURLConstructor::kClickClickTimestampKey, clickTimestamp },
                                                       { LMBannerURLConstructor::kClickFinishLoadFullScreenKey, loadFullScreenTimestamp },
                                                       { LMBannerURLConstructor::kClickDismissFullScreenKey, dismissFullScreenTimestamp } });
    if (!connect(Click, urlConstructor_.createBannerClickedAckURL(parameters)))
        _reportFinish(Click, false);
}

void LMADBannerRequestHandler::_reportFinish(Kind kind, bool success)
{
    // The running flag is cleared and the completion moved out before the call, so the completion
    // may start another report of the same kind.
    requesting_[kind] = false;
    connections_[kind].reset();
    pf::Data received;
    received.swap(buffers_[kind]);
    std::shared_ptr<LMAdBannerAckData> reply;
    switch (kind) {
    case Stat:
        // The model is built from whatever bytes arrived, even when the connection failed.
        reply = LMAdBannerAckData::initWithData(received);
        break;
    case Display:
        reply = LMAdBannerDisplayAckData::initWithData(received);
        break;
    // This default branch serves Click, the only kind left once Ad is routed elsewhere.
    default:
        reply = LMAdBannerClickAckData::initWithData(received);
        break;
    }
    Completion completion = std::move(completions_[kind]);
    completions_[kind] = nullptr;
    if (completion)
        completion(success, reply);
}
