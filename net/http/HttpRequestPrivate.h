// What the parts of HttpRequest's implementation share: the class-wide state every request uses,
// the limits the transfer works to, and small helpers. Included only by HttpRequest*.cpp.
#pragma once

#include "net/http/HttpHeaderLookup.h"
#include "net/http/HttpRequest.h"
#include "net/http/Reachability.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace http_request_internal {

using pf::Data;
using pf::Date;
using pf::Error;
using pf::HttpCookie;
using pf::URL;
using pf::Value;

// Body files and download files are copied in chunks of this size.
constexpr size_t kFileChunkSize = 262144;
// Redirects followed before the request fails.
constexpr int kMaxRedirects = 5;
// The status timer's period.
constexpr double kStatusTimerInterval = 0.25;
// The activity indicator stays up this long after the last request, so back-to-back requests do
// not make it flicker.
constexpr double kActivityIndicatorHideDelay = 0.5;
// The mobile-network budget, bytes per second.
constexpr std::uint32_t kWWANBandwidthLimit = 14800;

using Locked = std::lock_guard<pf::RecursiveLock>;

// What every request shares. Made once, never destroyed (the network thread outlives static
// destruction).
struct ClassState {
    pf::RecursiveLock connectionsLock;
    std::vector<std::shared_ptr<HttpConnectionInfo>> pool;
    std::int64_t nextConnectionID = 0;
    std::uint32_t nextRequestID = 0;
    int runningRequestCount = 0;
    // When the last request left the network, and whether a hide timer is already on its way:
    // back-to-back requests share one timer instead of each scheduling its own.
    std::optional<Date> networkIdleSince;
    bool hideIndicatorScheduled = false;
    bool shouldUpdateNetworkActivityIndicator = true;
    bool networkActivityIndicatorVisible = false;

    pf::RecursiveLock progressLock;

    std::mutex bandwidthLock;
    std::uint32_t maxBandwidthPerSecond = 0;
    std::uint32_t bandwidthUsedInLastSecond = 0;
    std::optional<Date> bandwidthMeasurementDate;
    std::vector<std::uint32_t> bandwidthUsageTracker;
    std::uint32_t averageBandwidthUsedPerSecond = 0;
    std::optional<Date> throttleWakeUpTime;
    bool isBandwidthThrottledForWWAN = false;
    bool shouldThrottleBandwidthOnlyForWWAN = false;
    std::shared_ptr<Reachability> internetReachability;
    std::optional<pf::NotificationCenter::ObserverToken> reachabilityObserver;

    pf::RecursiveLock sessionCookiesLock;
    std::vector<HttpCookie> sessionCookies;
    pf::RecursiveLock sessionCredentialsLock;
    std::vector<HttpRequest::SessionCredentials> sessionCredentials;
    std::vector<HttpRequest::SessionCredentials> sessionProxyCredentials;

    // Asynchronous requests between their start and the main thread's having run their last
    // report, those of them whose end report has not begun, and the spins they ask for (see
    // HttpRequest::changeRequestsInFlight).
    std::mutex inFlightLock;
    int requestsInFlight = 0;
    int requestsAwaitingEndReport = 0;
    pf::RunLoop::SpinWhileWaiting networkThreadSpin;
    pf::RunLoop::SpinWhileWaiting mainThreadSpin;

    std::mutex settingsLock;
    std::shared_ptr<HttpCacheDelegate> defaultCache;
    double defaultTimeOutSeconds = 10.0;
};

inline ClassState& shared()
{
    static ClassState* state = new ClassState;
    return *state;
}

// Called with the bandwidth lock held.
inline bool throttledLocked(const ClassState& s)
{
    return s.isBandwidthThrottledForWWAN || (!s.shouldThrottleBandwidthOnlyForWWAN && s.maxBandwidthPerSecond);
}

inline Value errorValue(const Error& error)
{
    return Value::makeDictionary({ { "domain", error.domain }, { "code", error.code }, { "userInfo", error.userInfo } });
}

inline Error errorWithUnderlying(long code, std::string description, const std::optional<Error>& underlying)
{
    Error error = HttpRequest::makeError(code, std::move(description));
    if (underlying)
        error.userInfo.mutableDictionary().set(Error::kUnderlyingErrorKey, errorValue(*underlying));
    return error;
}

inline std::string trimmed(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

inline std::string urlString(const std::optional<URL>& url)
{
    return url ? url->absoluteString() : std::string();
}

inline HttpRequest::Credentials makeCredentials(const std::string& user, const std::string& password,
    const std::optional<std::string>& domain = std::nullopt)
{
    pf::Dictionary dictionary;
    dictionary.set(HttpAuthenticationUsernameKey, user);
    dictionary.set(HttpAuthenticationPasswordKey, password);
    if (domain)
        dictionary.set(HttpAuthenticationAccountDomainKey, *domain);
    return std::make_shared<const Value>(Value(std::move(dictionary)));
}

// The integer at the start of `text` (after blanks), 0 when there is none, as a scanner reads it.
inline long long scanInteger(std::string_view text)
{
    std::string copy(text.substr(0, 32));
    return std::strtoll(copy.c_str(), nullptr, 10);
}

inline std::optional<std::uint64_t> fileSize(const std::string& path, Error* error)
{
    auto attributes = pf::FileManager::attributesOfItem(path, error);
    if (!attributes)
        return std::nullopt;
    return attributes->size;
}

// The shared errors.
inline Error timedOutError() { return HttpRequest::makeError(RequestTimedOutErrorType, "The request timed out"); }
inline Error authenticationError() { return HttpRequest::makeError(AuthenticationErrorType, "Authentication needed"); }
inline Error cancelledError() { return HttpRequest::makeError(RequestCancelledErrorType, "The request was cancelled"); }
inline Error badURLError() { return HttpRequest::makeError(UnableToCreateRequestErrorType, "Unable to create request (bad url?)"); }
inline Error tooManyRedirectsError() { return HttpRequest::makeError(TooMuchRedirectionErrorType, "The request failed because it redirected too many times"); }

} // namespace http_request_internal
