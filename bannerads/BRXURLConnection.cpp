/*
 * Runs one HTTP load at a time on the current run loop and reports a redirect, a cached answer,
 * the body or a failure to a weakly held delegate. A shared factory makes the platform connection,
 * and a private Loader forwards that connection's callbacks through a weak pointer, so a destroyed
 * BRXURLConnection receives nothing. Each callback path holds a shared_ptr to itself and calls
 * stop before notifying the delegate, so the delegate sees an idle object it may restart or drop.
 * Answers may be kept in a process-wide cache of at most kCacheLimit entries that is never freed.
 */
#include "bannerads/BRXURLConnection.h"

#include "bannerads/BRXMacros.h"
#include "bannerads/BRXNetworkUtilities.h"
#include "bannerads/BRXNumberUtilities.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXSettings.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <list>

// ---- factory

namespace {
std::shared_ptr<BRXMConnectionFactory>& factorySlot()
{
    // Allocated once and never deleted, so no static destructor runs for it at exit.
    static auto* slot = new std::shared_ptr<BRXMConnectionFactory>;
    return *slot;
}

// The response cache: least recently stored first out beyond the limit.
struct ResponseCache {
    // entries holds the data; order lists keys oldest stored first, each key at most once because
    // store erases before appending.
    std::map<std::string, BRXCachedURLResponse> entries;
    std::list<std::string> order;
    void erase(const std::string& key)
    {
        entries.erase(key);
        // list::remove scans the whole list, which holds at most 25 keys.
        order.remove(key);
    }
    void store(const std::string& key, BRXCachedURLResponse entry)
    {
        // Storing an existing key again moves it to the back, making it the newest.
        erase(key);
        entries.emplace(key, std::move(entry));
        order.push_back(key);
        // With 25 stored, a 26th evicts order.front(), the oldest store. Lookups never reorder, so
        // eviction follows storing order, not use.
        while (entries.size() > BRXURLConnection::kCacheLimit) {
            entries.erase(order.front());
            order.pop_front();
        }
    }
};
ResponseCache& responseCache()
{
    static auto* cache = new ResponseCache;
    return *cache;
}

// Copies the bytes into a string unchanged; no text encoding is applied or checked.
std::string bodyText(const pf::Data& data) { return std::string(data.begin(), data.end()); }
} // namespace

std::shared_ptr<BRXMConnectionFactory> BRXMNSURLConnectionFactory::sharedFactory()
{
    // The default factory is created on first use; after setSharedFactory(nullptr), the next call
    // creates a new default.
    if (!factorySlot())
        factorySlot() = std::make_shared<BRXMNSURLConnectionFactory>();
    return factorySlot();
}

void BRXMNSURLConnectionFactory::setSharedFactory(std::shared_ptr<BRXMConnectionFactory> factory) { factorySlot() = std::move(factory); }

std::shared_ptr<pf::URLConnection> BRXMNSURLConnectionFactory::connectionWithRequest_delegate(const pf::URLRequest& request,
                                                                                            std::shared_ptr<pf::URLConnectionDelegate> delegate)
{
    return pf::URLConnection::connectionWithRequest_delegate(request, std::move(delegate));
}

std::shared_ptr<pf::URLConnection> BRXMNSURLConnectionFactory::newConnectionWithRequest_delegate_startImmediately(
    const pf::URLRequest& request, std::shared_ptr<pf::URLConnectionDelegate> delegate, bool startImmediately)
{
    // The start path passes false here and starts the connection only after scheduling it.
    return pf::URLConnection::initWithRequest_delegate_startImmediately(request, std::move(delegate), startImmediately);
}

// ---- the platform connection's delegate

class BRXURLConnection::Loader : public pf::URLConnectionDelegate {
public:
    explicit Loader(std::weak_ptr<BRXURLConnection> owner) : owner_(std::move(owner)) { }
    std::optional<pf::URLRequest> connection_willSendRequest_redirectResponse(pf::URLConnection&, const pf::URLRequest& request,
                                                                               const pf::URLResponse& redirectResponse) override
    {
        bool refused = false;
        if (auto owner = owner_.lock())
            owner->redirect(request.url(), redirectResponse, refused);
        return request;
    }
    void connection_didReceiveResponse(pf::URLConnection&, const pf::URLResponse& response) override
    {
        if (auto owner = owner_.lock())
            owner->received(response);
    }
    void connection_didReceiveData(pf::URLConnection&, const pf::Data& data) override
    {
        if (auto owner = owner_.lock())
            owner->receivedPart(data);
    }
    std::optional<pf::CachedURLResponse> connection_willCacheResponse(pf::URLConnection&, const pf::CachedURLResponse&) override
    {
        return std::nullopt; // the kit keeps its own cache
    }
    void connectionDidFinishLoading(pf::URLConnection&) override
    {
        if (auto owner = owner_.lock())
            owner->finished();
    }
    void connection_didFailWithError(pf::URLConnection&, const pf::Error& error) override
    {
        if (auto owner = owner_.lock())
            owner->failed(error);
    }

private:
    // Weak, so the platform connection holding this loader does not keep its owner alive; once the
    // owner is gone every callback does nothing.
    std::weak_ptr<BRXURLConnection> owner_;
};

// ---- BRXURLConnection

BRXURLConnection::BRXURLConnection() = default;
// Cancels a running platform connection and drops the loader.
BRXURLConnection::~BRXURLConnection() { stop(); }

void BRXURLConnection::startWithURL_forDelegate(const pf::URL& url, std::weak_ptr<BRXURLConnectionDelegate> delegate)
{
    startWithURL_withData_andType_forDelegate(url, std::nullopt, std::nullopt, std::move(delegate));
}

pf::URLRequest BRXURLConnection::requestForURL_withData_andType(const pf::URL& url, const std::optional<pf::Data>& data,
                                                                const std::optional<std::string>& type)
{
    pf::URLRequest request(url);
    // User-Agent is set only when the utilities return a non-empty string.
    if (auto agent = BRXNetworkUtilities::userAgentString(); agent && !agent->empty())
        request.setValue_forHTTPHeaderField(*agent, "User-Agent");
    // POST needs both body and type; with only one of them, the request keeps its default method
    // and carries no body.
    if (data && type) {
        request.setHTTPMethod("POST");
        request.setHTTPBody(*data);
        // The body's byte count in decimal, e.g. a 312-byte body gives "312".
        request.setValue_forHTTPHeaderField(std::to_string(data->size()), "Content-Length");
        request.setValue_forHTTPHeaderField(*type, "Content-Type");
    }
    return request;
}

void BRXURLConnection::startWithURL_withData_andType_forDelegate(const pf::URL& url, const std::optional<pf::Data>& data,
                                                                 const std::optional<std::string>& type,
                                                                 std::weak_ptr<BRXURLConnectionDelegate> delegate)
{
    // A second start while loading is ignored; the running load keeps its delegate and URLs.
    if (inProgress_)
        return;
    delegate_ = std::move(delegate);
    sourceURL_ = url;
    destinationURL_ = url;
    // A fresh cache hit is delivered synchronously, before this call returns, with no connection
    // made and inProgress_ left false.
    if (allowCache_) {
        if (std::optional<BRXCachedURLResponse> entry = cachedResponseForURL(url)) {
            deliverCached(*entry);
            return;
        }
    }
    // weak_from_this is empty unless this object is already owned by a shared_ptr, and the later
    // shared_from_this calls depend on that ownership.
    loader_ = std::make_shared<Loader>(weak_from_this());
    // Created unstarted so it can be scheduled on this thread's run loop first.
    connection_ = BRXMNSURLConnectionFactory::sharedFactory()->newConnectionWithRequest_delegate_startImmediately(
        requestForURL_withData_andType(url, data, type), loader_, false);
    // If the factory returns null, the load fails at once with no error and status -1.
    if (!connection_) {
        if (auto d = delegate_.lock())
            d->loadDidFail_httpStatusCode(*this, std::nullopt, -1);
        return;
    }
    receivedData_.clear();
    // Read per load, so a settings change only affects later loads.
    replyLimit_ = BRXSettings::maxAdReplyBytes();
    connection_->scheduleInRunLoop_forMode(pf::RunLoop::current(), pf::kDefaultRunLoopMode);
    // Set before start so data arriving right away passes receivedPart's check.
    inProgress_ = true;
    connection_->start();
}

void BRXURLConnection::stop()
{
    // After stop the URL and response accessors report nothing; allowCache_ and delegate_ are
    // kept.
    sourceURL_.reset();
    destinationURL_.reset();
    if (connection_)
        connection_->cancel();
    connection_.reset();
    loader_.reset();
    response_.reset();
    receivedData_.clear();
    inProgress_ = false;
}

void BRXURLConnection::deliverCached(const BRXCachedURLResponse& entry)
{
    auto self = shared_from_this(); // the delegate may let this object go
    if (auto d = delegate_.lock()) {
        // The cached response comes first, then the body with the base URL recorded when the entry
        // was stored.
        d->loadDidReceiveCachedResponse(*this, entry.response);
        d->loadDidFinish_baseURL(*this, bodyText(entry.data), entry.destinationURL);
    }
}

void BRXURLConnection::redirect(const pf::URL& target, const pf::URLResponse& redirectResponse, bool& refused)
{
    // A refusal stops before failing, so the delegate sees an idle object; without a delegate
    // every redirect is followed.
    auto self = shared_from_this();
    auto d = delegate_.lock();
    if (d) {
        if (std::optional<pf::Error> error = d->shouldRedirectToURL(*this, target)) {
            refused = true;
            stop();
            d->loadDidFail_httpStatusCode(*this, error, -1);
            return;
        }
    }
    // The followed target becomes the base URL given to loadDidFinish_baseURL and the destination
    // saved with a cache entry.
    destinationURL_ = target;
    if (d)
        d->loadDidReceiveRedirectResponse(*this, redirectResponse);
}

void BRXURLConnection::received(const pf::URLResponse& response)
{
    auto self = shared_from_this();
    response_ = response;
    // A new response starts a new body, so earlier bytes are dropped.
    receivedData_.clear();
    // An announced length over the limit is refused before any body arrives, e.g. 150000 against a
    // limit of 100000. A zero or negative (unknown) length is left to receivedPart.
    if (response.expectedContentLength() > 0 && std::uint64_t(response.expectedContentLength()) > replyLimit_) {
        refuseLargeReply();
        return;
    }
    auto d = delegate_.lock();
    // The delegate can switch caching on mid-load; a fresh entry for the source URL then replaces
    // the network answer after stop cancels the connection.
    if (d && d->loadShouldUseCachedResponse(*this, response)) {
        allowCache_ = true;
        if (sourceURL_) {
            if (std::optional<BRXCachedURLResponse> entry = cachedResponseForURL(*sourceURL_)) {
                stop();
                deliverCached(*entry);
            }
        }
    }
}

void BRXURLConnection::receivedPart(const pf::Data& data)
{
    if (!inProgress_)
        return;
    // Compares the part with the room left: limit 1000, 900 received, part 150 gives 150 > 100, so
    // it is refused. std::min keeps the subtraction from wrapping below zero.
    if (data.size() > replyLimit_ - std::min(replyLimit_, receivedData_.size())) {
        // Keeps this object alive through stop and the delegate call.
        auto self = shared_from_this();
        refuseLargeReply();
        return;
    }
    receivedData_.insert(receivedData_.end(), data.begin(), data.end());
}

void BRXURLConnection::refuseLargeReply()
{
    std::string from = destinationURL_ ? destinationURL_->absoluteString() : std::string("(null)");
    BRXMacros::pubLog(pf::format("The reply from %@ is larger than %lu bytes: it is dropped.", from, (unsigned long)replyLimit_));
    // The delegate is taken before stop clears state; the failure carries status -1.
    auto d = delegate_.lock();
    stop();
    if (d)
        d->loadDidFail_httpStatusCode(*this, pf::Error::make(pf::kURLErrorDomain, pf::URLErrorCode::DataLengthExceedsMaximum, "The reply is too large: " + from), -1);
}

void BRXURLConnection::finished()
{
    auto self = shared_from_this();
    auto d = delegate_.lock();
    // A missing or non-HTTP response gives -1 and counts as success.
    int status = response_ && response_->isHTTPResponse() ? response_->statusCode() : -1;
    // An error answer delivers no body and is never cached.
    if (status >= 400) {
        // An error page is no ad: 400 means the request was wrong, anything above a server fault.
        pf::Error error = BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(status == 400 ? 0 : 3, nullptr, status, std::nullopt);
        stop();
        if (d)
            d->loadDidFail_httpStatusCode(*this, error, status);
        return;
    }
    // Must run before stop, which clears the response and data it stores.
    if (allowCache_)
        tryToStoreResponseAndData();
    // Body and base are copied out before stop clears them.
    std::string body = bodyText(receivedData_);
    std::optional<pf::URL> base = destinationURL_;
    stop();
    // Without a destination URL the delegate gets no call at all.
    if (d && base)
        d->loadDidFinish_baseURL(*this, body, *base);
}

void BRXURLConnection::failed(const std::optional<pf::Error>& error)
{
    auto self = shared_from_this();
    // The status is read before stop drops the response.
    int status = response_ && response_->isHTTPResponse() ? response_->statusCode() : -1;
    auto d = delegate_.lock();
    stop();
    if (d)
        d->loadDidFail_httpStatusCode(*this, error, status);
}

std::optional<BRXCachedURLResponse> BRXURLConnection::cachedResponseForURL(const pf::URL& url)
{
    std::string key = cacheKeyForURL(url);
    auto& cache = responseCache();
    auto it = cache.entries.find(key);
    if (it == cache.entries.end())
        return std::nullopt;
    // An entry is served only while its expiry is in the future; one without expiry, or with a
    // past expiry, is erased here.
    if (it->second.expireDate && *it->second.expireDate > pf::Date::now())
        return it->second;
    cache.erase(key);
    return std::nullopt;
}

bool BRXURLConnection::tryToStoreResponseAndData()
{
    if (!response_ || !sourceURL_)
        return false;
    pf::Value headers = response_->allHeaderFields();
    std::optional<pf::Date> expiry = BRXNetworkUtilities::expirationDateFromHeaders(headers);
    // An answer that has already expired is not stored.
    if (expiry && *expiry < pf::Date::now())
        return false;
    // Headers that forbid keeping the answer (no-store, max-age=0, an Expires not after Date) are
    // obeyed; only an answer that says nothing about its lifetime is kept until its first lookup.
    if (!expiry)
        for (const char* name : { "Cache-Control", "Pragma", "Expires" })
            if (BRXNetworkUtilities::headerValue(headers, name))
                return false;
    // Keyed by the source URL so a later start with that URL finds it; the saved base is the final
    // URL after redirects.
    responseCache().store(cacheKeyForURL(*sourceURL_),
        BRXCachedURLResponse { *response_, receivedData_, expiry, destinationURL_ ? *destinationURL_ : *sourceURL_ });
    return true;
}

std::string BRXURLConnection::cacheKeyForURL(const pf::URL& url)
{
    // URLs with a slotname share one key per host, path and slot, ignoring other query values. Two
    // URLs that differ only in another parameter hit the same entry.
    if (std::optional<std::string> slot = BRXNetworkUtilities::parameterValueForKey_fromURL("slotname", url))
        return BRXNumberUtilities::md5OfString(url.host().value_or("(null)") + url.path() + *slot);
    return BRXNumberUtilities::md5OfString(url.absoluteString());
}

void BRXURLConnection::clearCache()
{
    // Both containers are emptied together, so order never names a missing entry.
    responseCache().entries.clear();
    responseCache().order.clear();
}

// Counts expired entries too, until a lookup erases them.
size_t BRXURLConnection::cacheCount() { return responseCache().entries.size(); }

// Only builds a path; nothing here writes to it.
std::string BRXURLConnection::defaultCachePath() { return pf::cachesDirectory() + "/Banrix"; }
