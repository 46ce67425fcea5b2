/*
 * Answers requests for MRAID scripts from a process-wide map keyed by the URL's absolute text, or
 * else fetches them on the calling thread. scriptAtURL looks in the map under its lock and drops
 * an entry whose expiry has passed. It then refuses non-https URLs and runs a URLConnection with a
 * Collector delegate in a private run loop mode until the delegate reports done. Only a 200 answer
 * yields a body, and it is stored only when its headers give a future expiry.
 */
#include "bannerads/BRXMRAIDScriptCache.h"

#include "bannerads/BRXNetworkUtilities.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLRequest.h"

#include <map>
#include <mutex>

namespace {

// A cached body and the moment after which scriptAtURL drops it instead of answering from memory.
struct Stored {
    pf::Data body;
    pf::Date expiry;
};

struct Memory {
    std::mutex lock;
    std::map<std::string, Stored> scripts;
};

// Never freed: interceptor threads may still ask while the process exits.
Memory& memory()
{
    static auto* m = new Memory;
    return *m;
}

const std::string& fetchMode()
{
    // A mode of its own, so the wait in scriptAtURL runs only what is scheduled in that mode, not
    // the thread's other run loop sources.
    static const auto* mode = new std::string("BRXMRAIDScriptCache.fetch");
    return *mode;
}

// Collects one load, refusing redirects (the redirect's answer then ends it as a non-200 answer).
class Collector : public pf::URLConnectionDelegate {
public:
    std::optional<pf::URLRequest> connection_willSendRequest_redirectResponse(pf::URLConnection&, const pf::URLRequest& request,
                                                                              const pf::URLResponse& redirectResponse) override
    {
        // A call without a real redirect response (status 0) lets the request through unchanged;
        // any actual redirect is refused.
        if (redirectResponse.statusCode() > 0)
            return std::nullopt;
        return request;
    }
    void connection_didReceiveResponse(pf::URLConnection&, const pf::URLResponse& r) override
    {
        response = r;
        // Each response starts the body afresh, so bytes from before a later response are not
        // mixed into the result.
        body = pf::Data();
    }
    void connection_didReceiveData(pf::URLConnection&, const pf::Data& data) override { body.insert(body.end(), data.begin(), data.end()); }
    std::optional<pf::CachedURLResponse> connection_willCacheResponse(pf::URLConnection&, const pf::CachedURLResponse&) override
    {
        return std::nullopt; // kept here, by this class's rules
    }
    void connectionDidFinishLoading(pf::URLConnection&) override { done = true; }
    void connection_didFailWithError(pf::URLConnection&, const pf::Error& e) override
    {
        error = e;
        done = true;
    }

    std::optional<pf::URLResponse> response;
    pf::Data body;
    std::optional<pf::Error> error;
    bool done = false;
};

pf::Error failure(const pf::URL& url, long code, const std::string& description)
{
    pf::Error error = pf::Error::make(pf::kURLErrorDomain, code, description);
    error.userInfo.mutableDictionary().set(pf::kURLErrorFailingURLStringKey, pf::Value(url.absoluteString()));
    return error;
}

} // namespace

BRXMRAIDScriptCache::Script BRXMRAIDScriptCache::scriptAtURL(const pf::URL& url)
{
    Script script;
    std::string key = url.absoluteString();
    {
        // The lock covers only the map lookup and is released before any network wait, so other
        // threads' lookups are not held up by a slow fetch.
        std::lock_guard guard(memory().lock);
        auto found = memory().scripts.find(key);
        if (found != memory().scripts.end()) {
            if (found->second.expiry.timeIntervalSinceNow() > 0) {
                script.body = found->second.body;
                script.fromMemory = true;
                return script;
            }
            memory().scripts.erase(found);
        }
    }
    if (url.scheme() != "https") {
        script.error = failure(url, pf::URLErrorCode::UnsupportedURL, "MRAID scripts are fetched over https only");
        return script;
    }

    pf::URLRequest request(url, pf::URLRequest::ReloadIgnoringLocalCacheData, kTimeoutSeconds);
    if (std::optional<std::string> agent = BRXNetworkUtilities::userAgentString(); agent && !agent->empty())
        request.setValue_forHTTPHeaderField(*agent, "User-Agent");
    auto collector = std::make_shared<Collector>();
    // Created unstarted so it can be scheduled in the private mode on this thread's run loop
    // before loading begins.
    auto connection = pf::URLConnection::initWithRequest_delegate_startImmediately(request, collector, false);
    pf::RunLoop& loop = pf::RunLoop::current();
    connection->scheduleInRunLoop_forMode(loop, fetchMode());
    connection->start();
    auto keepAlive = loop.addKeepAliveSource(fetchMode());
    // Each pass waits at most 1 s in the private mode, then re-checks done; only a finish or a
    // failure ends the loop.
    while (!collector->done)
        loop.runInMode(fetchMode(), 1.0, true);
    loop.removeKeepAliveSource(keepAlive);

    if (collector->error) {
        script.error = collector->error;
        return script;
    }
    // No response at all counts as status -1; a refused redirect ends with the redirect's own
    // status, so the message reads e.g. "answered 302".
    int status = collector->response ? collector->response->statusCode() : -1;
    if (status != 200) {
        script.error = failure(url, -1011, "The MRAID script host answered " + std::to_string(status));
        return script;
    }
    script.body = std::move(collector->body);
    // Two threads missing on the same URL both fetch, and the later store replaces the earlier; an
    // absent or past expiry stores nothing.
    if (std::optional<pf::Value> headers = BRXNetworkUtilities::headersFromResponse(*collector->response))
        if (std::optional<pf::Date> expiry = BRXNetworkUtilities::expirationDateFromHeaders(*headers); expiry && expiry->timeIntervalSinceNow() > 0) {
            std::lock_guard guard(memory().lock);
            memory().scripts[key] = Stored { script.body, *expiry };
        }
    return script;
}

void BRXMRAIDScriptCache::clear()
{
    std::lock_guard guard(memory().lock);
    memory().scripts.clear();
}

std::size_t BRXMRAIDScriptCache::count()
{
    std::lock_guard guard(memory().lock);
    return memory().scripts.size();
}
