/*
 * Class-wide state and helpers shared by every HttpRequest: the session cookie list and
 * credentials, a cached default User-Agent, proxy lookup through a PAC script, the process-wide
 * bandwidth budget, the network activity indicator and codecs for base64, RFC 1123 dates and
 * Content-Type parameters. The state lives in the ClassState returned by shared(), behind separate
 * locks: sessionCookiesLock, sessionCredentialsLock, bandwidthLock, connectionsLock and
 * inFlightLock. Bytes read are added through incrementBandwidthUsedInLastSecond.
 * recordBandwidthUsageLocked folds them into a rolling average about once a second.
 * measureBandwidthUsageLocked turns an over-budget second into throttleWakeUpTime, which
 * performThrottling uses to pause or resume a request's read stream.
 */
#include "net/http/HttpRequest.h"
#include "net/http/HttpRequestPrivate.h"

#include "net/http/Reachability.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/CLocale.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/net/CookieStorage.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/net/MimeTypes.h"
#include "platform/net/ProxyAutoConfig.h"

#include <algorithm>
#include <mutex>

using namespace http_request_internal;

// ============================================================================================
// Session cookies, User-Agent, proxy scripts, MIME types
// ============================================================================================

std::vector<HttpCookie> HttpRequest::sessionCookies()
{
    // The list is returned by value while the lock is held, so callers can walk the result while
    // other threads change the shared list.
    Locked lock(shared().sessionCookiesLock);
    return shared().sessionCookies;
}

void HttpRequest::setSessionCookies(std::vector<HttpCookie> cookies)
{
    Locked lock(shared().sessionCookiesLock);
    // Every cookie of the outgoing list is removed from the shared cookie storage. The incoming
    // cookies only replace the list and are not added to the storage here.
    for (const auto& cookie : shared().sessionCookies)
        pf::CookieStorage::sharedHTTPCookieStorage().deleteCookie(cookie);
    shared().sessionCookies = std::move(cookies);
}

void HttpRequest::addSessionCookie(const HttpCookie& cookie)
{
    Locked lock(shared().sessionCookiesLock);
    auto& list = shared().sessionCookies;
    // A cookie with the same identity (as sameIdentity decides) replaces the earlier entry, so the
    // list holds at most one cookie per identity, and the newest one goes at the end.
    auto same = std::find_if(list.begin(), list.end(), [&](const HttpCookie& c) { return c.sameIdentity(cookie); });
    if (same != list.end())
        list.erase(same);
    list.push_back(cookie);
}

void HttpRequest::clearSession()
{
    {
        // The credentials lock is released before setSessionCookies takes the cookies lock, so
        // this method never holds both at once.
        Locked lock(shared().sessionCredentialsLock);
        shared().sessionCredentials.clear();
    }
    setSessionCookies({});
    // Cached responses kept only for the session are dropped along with the cookies and
    // credentials.
    if (auto cache = defaultCache())
        cache->clearCachedResponsesForStoragePolicy(HttpCacheStoragePolicy::CacheForSessionDuration);
}

namespace {

// The agent named after the app (from its bundle), the device, the system and the locale.
std::optional<std::string> userAgentStringFor(const pf::Bundle& bundle, const std::string& locale)
{
    std::string name = bundle.objectForInfoDictionaryKey("CFBundleDisplayName").stringValue();
    // The display name is preferred and the bundle name is the fallback. With neither, no agent is
    // made and buildRequestHeaders adds no User-Agent header.
    if (name.empty())
        name = bundle.objectForInfoDictionaryKey("CFBundleName").stringValue();
    if (name.empty())
        return std::nullopt;
    std::string shortVersion = bundle.objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue();
    std::string build = bundle.objectForInfoDictionaryKey("CFBundleVersion").stringValue();
    std::string version;
    // Example: short version "2.1" and build "345" give "2.1 rv:345". Equal values give just
    // "2.1". If only one is set, that one is used, and if neither is set the version is empty.
    if (!shortVersion.empty() && !build.empty())
        version = shortVersion == build ? shortVersion : shortVersion + " rv:" + build;
    else
        version = shortVersion.empty() ? build : shortVersion;
    // The result reads as "name version (model; system-name system-version; locale)", with each
    // part taken from the bundle, DeviceInfo and the locale passed in.
    return pf::format("%@ %@ (%@; %@ %@; %@)", name, version, pf::DeviceInfo::model(), pf::DeviceInfo::systemName(),
                      pf::DeviceInfo::systemVersion(), locale);
}

} // namespace

std::optional<std::string> HttpRequest::defaultUserAgentString()
{
    // Every request without an agent of its own asks for this: it is made again only when the main
    // bundle or the locale changed (the device and system it names stay for the process).
    struct Made {
        std::shared_ptr<pf::Bundle> bundle;
        std::string locale;
        std::optional<std::string> agent;
    };
    static std::mutex mutex;
    static Made made;
    auto bundle = pf::Bundle::mainBundle();
    std::string locale = pf::DeviceInfo::currentLocaleIdentifier();
    {
        std::lock_guard lock(mutex);
        // The bundles are compared as shared_ptr, by pointer identity, so a different Bundle
        // object from mainBundle counts as a change even if it has the same contents.
        if (made.bundle == bundle && made.locale == locale)
            return made.agent;
    }
    // The agent is built outside the lock, so slow bundle and device queries never block other
    // callers. Two threads that both miss each build and return their own agent, and the last one
    // to store wins.
    std::optional<std::string> agent = userAgentStringFor(*bundle, locale);
    std::lock_guard lock(mutex);
    made = { bundle, locale, agent };
    return agent;
}

std::optional<std::string> HttpRequest::mimeTypeForFileAtPath(const std::string& path)
{
    return pf::MimeTypes::mimeTypeForFileAtPath(path);
}

std::optional<std::vector<pf::ProxyDescription>> HttpRequest::proxiesForURL_fromPAC(const URL& url, const URL& pacURL)
{
    std::optional<Error> error;
    // A script that cannot be read gives an empty proxy list rather than nullopt, so startRequest
    // goes direct instead of failing the request.
    auto script = pf::ProxyAutoConfig::readScript(pacURL.absoluteString(), error);
    if (!script)
        return std::vector<pf::ProxyDescription> {};
    return pf::ProxyAutoConfig::proxiesForURLWithScript(url.absoluteString(), *script).proxies;
}

// ============================================================================================
// Bandwidth
// ============================================================================================

namespace {

// Closes the current measuring second. An idle second clears the history, so the average restarts
// from that second's zero. Otherwise one old sample is dropped for each whole second that has
// passed since the recorded end, and more are dropped while over five remain. Example: if the end
// was 2.5 s ago, samples are dropped at end, end+1 and end+2, and the loop stops at end+3, which
// is after now. After the push, at most six samples remain.
void recordBandwidthUsageLocked(ClassState& s)
{
    Date now = Date::now();
    if (s.bandwidthUsedInLastSecond == 0) {
        s.bandwidthUsageTracker.clear();
    } else if (s.bandwidthMeasurementDate) {
        Date end = *s.bandwidthMeasurementDate;
        while (!s.bandwidthUsageTracker.empty() && (end < now || s.bandwidthUsageTracker.size() > 5)) {
            s.bandwidthUsageTracker.erase(s.bandwidthUsageTracker.begin());
            end = end.addingTimeInterval(1);
        }
    }
    s.bandwidthUsageTracker.push_back(s.bandwidthUsedInLastSecond);
    // The next measuring second ends one second from now, and measureBandwidthUsageLocked rolls it
    // over once that moment has passed.
    s.bandwidthMeasurementDate = now.addingTimeInterval(1);
    s.bandwidthUsedInLastSecond = 0;
    std::uint64_t total = 0;
    for (std::uint32_t sample : s.bandwidthUsageTracker)
        total += sample;
    // The push above keeps at least one sample, so this division always has a nonzero divisor.
    // Example: samples 1000 and 3000 average 2000 bytes per second.
    s.averageBandwidthUsedPerSecond = std::uint32_t(total / s.bandwidthUsageTracker.size());
}

void measureBandwidthUsageLocked(ClassState& s)
{
    // recordBandwidthUsageLocked always sets bandwidthMeasurementDate, so the date used on the
    // next lines has a value.
    if (!s.bandwidthMeasurementDate || *s.bandwidthMeasurementDate <= Date::now())
        recordBandwidthUsageLocked(s);
    // A zero budget means no limit and is skipped, which also keeps the division below from
    // dividing by zero. Example: a budget of 10000 with 15000 used gives an excess of 0.5, so
    // streams wake half a second after the measuring second ends.
    if (throttledLocked(s) && s.maxBandwidthPerSecond && s.bandwidthUsedInLastSecond > s.maxBandwidthPerSecond) {
        double excess = double(s.bandwidthUsedInLastSecond - s.maxBandwidthPerSecond) / double(s.maxBandwidthPerSecond);
        s.throttleWakeUpTime = s.bandwidthMeasurementDate->addingTimeInterval(excess);
    }
}

} // namespace

bool HttpRequest::isBandwidthThrottled()
{
    std::lock_guard lock(shared().bandwidthLock);
    return throttledLocked(shared());
}

std::uint32_t HttpRequest::maxBandwidthPerSecond()
{
    std::lock_guard lock(shared().bandwidthLock);
    return shared().maxBandwidthPerSecond;
}

void HttpRequest::setMaxBandwidthPerSecond(std::uint32_t bytes)
{
    std::lock_guard lock(shared().bandwidthLock);
    // A new budget starts a new measuring second: bytes moved unthrottled just before do not
    // park every stream for as many seconds as they would have taken under the new budget.
    if (bytes != shared().maxBandwidthPerSecond) {
        recordBandwidthUsageLocked(shared());
        shared().throttleWakeUpTime.reset();
    }
    shared().maxBandwidthPerSecond = bytes;
}

void HttpRequest::incrementBandwidthUsedInLastSecond(std::uint32_t bytes)
{
    std::lock_guard lock(shared().bandwidthLock);
    // Only the running counter grows here; it is rolled into the average only by
    // recordBandwidthUsageLocked.
    shared().bandwidthUsedInLastSecond += bytes;
}

void HttpRequest::recordBandwidthUsage()
{
    std::lock_guard lock(shared().bandwidthLock);
    recordBandwidthUsageLocked(shared());
}

void HttpRequest::measureBandwidthUsage()
{
    std::lock_guard lock(shared().bandwidthLock);
    measureBandwidthUsageLocked(shared());
}

std::uint32_t HttpRequest::averageBandwidthUsedPerSecond()
{
    std::lock_guard lock(shared().bandwidthLock);
    return shared().averageBandwidthUsedPerSecond;
}

// Normally a quarter of the budget may be read at once. Near the limit, only what is left may be
// read. Example: with a budget of 8000 and 7000 used, the quarter is 2000, and 7000 + 2000 > 8000,
// so 1000 is allowed. With 8500 used, the answer is 0. The sum is widened to 64 bits so it cannot
// wrap.
std::uint32_t HttpRequest::maxUploadReadLength()
{
    std::lock_guard lock(shared().bandwidthLock);
    auto& s = shared();
    std::uint32_t quarter = s.maxBandwidthPerSecond / 4;
    std::uint32_t answer = quarter;
    if (std::uint64_t(s.bandwidthUsedInLastSecond) + quarter > s.maxBandwidthPerSecond)
        answer = s.bandwidthUsedInLastSecond >= s.maxBandwidthPerSecond ? 0 : s.maxBandwidthPerSecond - s.bandwidthUsedInLastSecond;
    // When nothing may be read, or the measuring second is over or never started, streams are
    // parked until the end of that second, or until now if there is none. That is when
    // performThrottling will let them read again.
    if (answer == 0 || !s.bandwidthMeasurementDate || *s.bandwidthMeasurementDate <= Date::now())
        s.throttleWakeUpTime = s.bandwidthMeasurementDate.value_or(Date::now());
    return answer;
}

void HttpRequest::setShouldThrottleBandwidthForWWAN(bool throttle)
{
    if (throttle) {
        throttleBandwidthForWWANUsingLimit(kWWANBandwidthLimit);
        return;
    }
    // The budget is written directly rather than through setMaxBandwidthPerSecond, and both WWAN
    // flags are cleared together with it.
    unsubscribeFromNetworkReachabilityNotifications();
    std::lock_guard lock(shared().bandwidthLock);
    shared().maxBandwidthPerSecond = 0;
    shared().isBandwidthThrottledForWWAN = false;
    shared().shouldThrottleBandwidthOnlyForWWAN = false;
}

void HttpRequest::throttleBandwidthForWWANUsingLimit(std::uint32_t limit)
{
    {
        std::lock_guard lock(shared().bandwidthLock);
        // The lock is released before setMaxBandwidthPerSecond, which takes bandwidthLock again.
        shared().shouldThrottleBandwidthOnlyForWWAN = true;
    }
    setMaxBandwidthPerSecond(limit);
    registerForNetworkReachabilityNotifications();
    // Called once directly, so the WWAN flag matches the current network without waiting for the
    // first notification.
    reachabilityChanged();
}

void HttpRequest::registerForNetworkReachabilityNotifications()
{
    std::shared_ptr<Reachability> reachability;
    {
        std::lock_guard lock(shared().bandwidthLock);
        auto& s = shared();
        // The Reachability object and the observer are made once and kept in shared state, so
        // repeated registrations reuse them. startNotifier is still called on every registration,
        // outside the lock.
        if (!s.internetReachability)
            s.internetReachability = Reachability::reachabilityForInternetConnection();
        reachability = s.internetReachability;
        if (!s.reachabilityObserver)
            s.reachabilityObserver = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
                kNetworkReachabilityChangedNotification, nullptr, nullptr, [](const pf::Notification&) { reachabilityChanged(); });
    }
    if (reachability)
        reachability->startNotifier();
}

void HttpRequest::unsubscribeFromNetworkReachabilityNotifications()
{
    std::lock_guard lock(shared().bandwidthLock);
    // Only the observer is removed; the stored Reachability object is kept and its notifier is
    // left running.
    if (shared().reachabilityObserver)
        pf::NotificationCenter::defaultCenter().removeObserver(*shared().reachabilityObserver);
    shared().reachabilityObserver.reset();
}

bool HttpRequest::isNetworkReachableViaWWAN()
{
    // This asks a freshly made Reachability object rather than the stored one. If none can be
    // made, the answer is false.
    auto reachability = Reachability::reachabilityForInternetConnection();
    return reachability && reachability->currentReachabilityStatus() == ReachableViaWWAN;
}

void HttpRequest::reachabilityChanged()
{
    // The network is queried before bandwidthLock is taken, so the query never runs under the
    // lock.
    bool wwan = isNetworkReachableViaWWAN();
    std::lock_guard lock(shared().bandwidthLock);
    shared().isBandwidthThrottledForWWAN = wwan;
}

void HttpRequest::performThrottling()
{
    // Only a request with a live read stream can be paused or resumed.
    if (!readStream_)
        return;
    bool throttled;
    std::optional<Date> wakeUp;
    {
        // The throttle state is copied out under the lock. Scheduling below takes connectionsLock
        // and may run stream events, so it happens after this lock is released.
        std::lock_guard lock(shared().bandwidthLock);
        measureBandwidthUsageLocked(shared());
        throttled = throttledLocked(shared());
        wakeUp = shared().throttleWakeUpTime;
    }
    // The stream is paused only while throttled and the wake-up time is still ahead.
    // scheduleReadStream and unscheduleReadStream do nothing when the stream is already in the
    // wanted state, so calling this on every event is harmless.
    if (throttled && wakeUp && *wakeUp > Date::now())
        unscheduleReadStream();
    else
        scheduleReadStream();
}

// ============================================================================================
// Activity indicator
// ============================================================================================

bool HttpRequest::isNetworkInUse()
{
    Locked lock(shared().connectionsLock);
    // runningRequestCount counts scheduled read streams. scheduleReadStream raises it, and
    // requestLeftNetwork lowers it.
    return shared().runningRequestCount != 0;
}

bool HttpRequest::isNetworkActivityIndicatorVisible()
{
    Locked lock(shared().connectionsLock);
    return shared().networkActivityIndicatorVisible;
}

void HttpRequest::setShouldUpdateNetworkActivityIndicator(bool update)
{
    Locked lock(shared().connectionsLock);
    shared().shouldUpdateNetworkActivityIndicator = update;
}

void HttpRequest::changeRequestsInFlight(int inFlight, int awaitingEndReport)
{
    // Both arguments are deltas and may be negative.
    ClassState& s = shared();
    std::lock_guard lock(s.inFlightLock);
    s.requestsInFlight += inFlight;
    s.requestsAwaitingEndReport += awaitingEndReport;
    // The value returned by spinWhileWaiting is kept while any request is in flight, and reset to
    // empty when the count returns to zero.
    if (s.requestsInFlight > 0 && !s.networkThreadSpin)
        s.networkThreadSpin = threadForRequest(nullptr).spinWhileWaiting();
    else if (s.requestsInFlight == 0)
        s.networkThreadSpin = {};
    // The main run loop's value is kept only while exactly one request awaits its end report, and
    // is reset for any other count.
    if (s.requestsAwaitingEndReport == 1 && !s.mainThreadSpin)
        s.mainThreadSpin = pf::RunLoop::main().spinWhileWaiting();
    else if (s.requestsAwaitingEndReport != 1)
        s.mainThreadSpin = {};
}

void HttpRequest::showNetworkActivityIndicator()
{
    // scheduleReadStream calls this while already holding connectionsLock, so that lock has to
    // allow re-entry from the same thread.
    Locked lock(shared().connectionsLock);
    shared().networkActivityIndicatorVisible = true;
}

void HttpRequest::hideNetworkActivityIndicator()
{
    Locked lock(shared().connectionsLock);
    shared().networkActivityIndicatorVisible = false;
}

void HttpRequest::hideNetworkActivityIndicatorAfterDelay()
{
    hideNetworkActivityIndicatorAfter(kActivityIndicatorHideDelay);
}

// Called with connectionsLock held, when a scheduled request stops using the network.
void HttpRequest::requestLeftNetwork()
{
    ClassState& s = shared();
    // Only the last running request to leave, with indicator updates on, starts the idle clock.
    if (--s.runningRequestCount != 0 || !s.shouldUpdateNetworkActivityIndicator)
        return;
    s.networkIdleSince = Date::now();
    // While a hide is already pending, a later request only moves networkIdleSince, and the
    // pending timer then waits out the rest of the delay.
    if (s.hideIndicatorScheduled)
        return;
    s.hideIndicatorScheduled = true;
    performOnMainThread([] { hideNetworkActivityIndicatorAfterDelay(); });
}

// The indicator goes when the network has been idle for the whole delay; a request that came and
// went meanwhile pushes the moment back instead of scheduling a timer of its own.
void HttpRequest::hideNetworkActivityIndicatorAfter(double delay)
{
    auto timer = pf::Timer::timerWithTimeInterval(delay, false, [](pf::Timer&) {
        Locked lock(shared().connectionsLock);
        ClassState& s = shared();
        // An unset idle time counts as idle for the full delay. Example: with a delay of 1 s and
        // the network idle for 0.3 s, a new timer runs for the remaining 0.7 s.
        double idleFor = s.networkIdleSince ? Date::now().timeIntervalSince(*s.networkIdleSince) : kActivityIndicatorHideDelay;
        if (s.runningRequestCount == 0 && idleFor < kActivityIndicatorHideDelay) {
            hideNetworkActivityIndicatorAfter(kActivityIndicatorHideDelay - idleFor);
            return;
        }
        // If requests are running, the flag is still cleared and nothing is hidden, so the next
        // requestLeftNetwork schedules a fresh timer.
        s.hideIndicatorScheduled = false;
        hideNetworkActivityIndicatorIfNeeeded();
    });
    // The timer is added in the common modes, so it fires whichever of those modes the main run
    // loop is running.
    pf::RunLoop::main().addTimer(timer, pf::kRunLoopCommonModes);
}

void HttpRequest::hideNetworkActivityIndicatorIfNeeeded()
{
    Locked lock(shared().connectionsLock);
    // The count is checked again under the lock, because a request may have started after the
    // timer fired.
    if (shared().runningRequestCount == 0)
        hideNetworkActivityIndicator();
}

// ============================================================================================
// Codecs
// ============================================================================================

std::string HttpRequest::base64forData(const Data& data)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters are reserved for each started group of three bytes. Example: 5 bytes reserve
    // 8 characters.
    out.reserve(4 * ((data.size() + 2) / 3));
    for (size_t i = 0; i < data.size(); i += 3) {
        std::uint32_t v = std::uint32_t(data[i]) << 16;
        if (i + 1 < data.size())
            v |= std::uint32_t(data[i + 1]) << 8;
        if (i + 2 < data.size())
            v |= data[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        // Missing bytes of the last group become '=' padding. Example: the two bytes "Ma" encode
        // as "TWE=".
        out += i + 1 < data.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

std::optional<Date> HttpRequest::dateFromRFC1123String(const std::string& text)
{
    // "EEE, dd MMM yyyy HH:mm:ss z", the weekday only with a comma, the seconds only with two colons.
    static const char* months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    std::string rest = text;
    // The weekday is optional, but if it is present before a comma it must be one of the seven
    // names, or the date is rejected.
    if (rest.find(',') != std::string::npos) {
        size_t comma = rest.find(',');
        std::string weekday = trimmed(rest.substr(0, comma));
        static const char* days[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
        if (std::none_of(std::begin(days), std::end(days), [&](const char* d) { return weekday == d; }))
            return std::nullopt;
        rest = rest.substr(comma + 1);
    }
    bool withSeconds = std::count(text.begin(), text.end(), ':') == 2;
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char month[4] = {};
    char zone[16] = {};
    int consumed = 0;
    // sscanf's white space follows the locale's character classes: read in the C locale's.
    pf::CLocaleScope cLocale;
    int fields = withSeconds
        ? std::sscanf(rest.c_str(), " %2d %3s %4d %2d:%2d:%2d %15s%n", &day, month, &year, &hour, &minute, &second, zone, &consumed)
        : std::sscanf(rest.c_str(), " %2d %3s %4d %2d:%2d %15s%n", &day, month, &year, &hour, &minute, zone, &consumed);
    // Every field must match, and only white space may follow what %n reports as consumed. Any
    // other trailing text rejects the date.
    if (fields != (withSeconds ? 7 : 6) || trimmed(rest.substr(size_t(consumed))).size() != 0)
        return std::nullopt;
    int monthIndex = -1;
    for (int i = 0; i < 12; ++i)
        if (std::string(month) == months[i])
            monthIndex = i;
    std::string z = zone;
    double offset = 0;
    // Named zones mean no offset. The "+hhmm" style takes its hours from characters 1–2 and its
    // minutes from the last two, so "-0530" gives -(5*3600 + 30*60) = -19800 seconds. "GMT+3"
    // gives +10800.
    if (z == "GMT" || z == "UTC" || z == "UT" || z == "Z") {
        offset = 0;
    } else if ((z.size() == 5 || z.size() == 8) && (z[0] == '+' || z[0] == '-')) {
        int hh = std::atoi(z.substr(1, 2).c_str());
        int mm = std::atoi(z.substr(z.size() - 2).c_str());
        offset = (z[0] == '-' ? -1 : 1) * (hh * 3600 + mm * 60);
    } else if (z.rfind("GMT", 0) == 0 && z.size() > 3) {
        std::string sign = z.substr(3);
        int hh = std::atoi(sign.substr(1).c_str());
        offset = (sign[0] == '-' ? -1 : 1) * hh * 3600;
    } else {
        return std::nullopt;
    }
    // A second of 60 is let through, to allow for a leap second.
    if (monthIndex < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // Days from the civil date (proleptic Gregorian).
    int y = year - (monthIndex < 2 ? 1 : 0);
    // January and February count as months of the previous year, so any leap day falls at the end
    // of the counted year. Eras of 400 years hold 146097 days each, and the constant 719468 moves
    // day 0 to the Unix epoch.
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int m = monthIndex + 1;
    int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long long days = (long long)era * 146097 + doe - 719468;
    // The zone offset is subtracted to get UTC. Example: 10:00 at +0200 becomes 08:00.
    double seconds = double(days) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return Date(seconds);
}

// Either output pointer may be null. Outputs are written only when found, so a missing
// Content-Type, a missing charset or an unknown charset leaves them unchanged.
void HttpRequest::parseMimeType_andResponseEncoding_fromContentType(std::string* mimeType, pf::StringEncoding* encoding,
                                                                    const std::optional<std::string>& contentType)
{
    if (!contentType)
        return;
    size_t semicolon = contentType->find(';');
    if (semicolon == std::string::npos) {
        if (mimeType)
            *mimeType = trimmed(*contentType);
        return;
    }
    if (mimeType)
        *mimeType = trimmed(contentType->substr(0, semicolon));
    // The lowercased copy is searched, so "Charset=" matches too. Offsets carry over to the
    // original because ASCII lowercasing keeps the length.
    std::string lower = pf::lowercaseASCII(*contentType);
    size_t at = lower.find("charset=", semicolon);
    // A "charset=" with nothing after it is ignored.
    if (at == std::string::npos || at + 8 >= contentType->size())
        return;
    size_t start = at + 8;
    size_t end = contentType->find(';', start);
    std::string charset = trimmed(contentType->substr(start, end == std::string::npos ? std::string::npos : end - start));
    // Example: "text/html; Charset=\"UTF-8\"; x=y" gives the MIME type "text/html" and the charset
    // UTF-8, with the quotes removed before the lookup.
    if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
        charset = charset.substr(1, charset.size() - 2);
    if (auto known = pf::StringEncodings::encodingForIANACharsetName(charset); known && encoding)
        *encoding = *known;
}
