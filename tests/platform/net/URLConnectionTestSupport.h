#pragma once

// A loopback origin for URL connection tests, and a delegate that records what it is told.

#include "platform/foundation/CLocale.h"
#include "platform/net/URLConnection.h"
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/support/TestServer.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tk::test {

// "Sun, 13 Dec 2026 00:00:00 GMT" for now (plus an offset).
inline std::string httpDate(long offsetSeconds = 0)
{
    std::time_t t = std::time(nullptr) + offsetSeconds;
    std::tm tm {};
    gmtime_r(&t, &tm);
    char text[64];
    strftime_l(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm, pf::cLocale()); // English names, as HTTP has them
    return text;
}

inline std::string answer(int status, const std::string& reason, const std::string& body, const std::string& extraHeaders = {})
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nDate: " + httpDate() + "\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

// Serves keep-alive connections; each request goes to the route of its path (the query cut off),
// which answers on the peer and returns false to end the connection. Counts requests per path and
// keeps the last request of each.
class Origin {
public:
    using Route = std::function<bool(TestPeer& peer, const ReceivedRequest& request)>;

    explicit Origin(std::map<std::string, Route> routes)
        : routes_(std::move(routes))
        , server_([this](TestPeer& peer) { serve(peer); })
    {
    }

    pf::URL url(const std::string& path) const { return *pf::URL::URLWithString(server_.url(path)); }
    int hits(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        return hits_[path];
    }
    std::optional<ReceivedRequest> lastRequest(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        auto found = last_.find(path);
        return found == last_.end() ? std::nullopt : std::optional(found->second);
    }
    int connectionCount() const { return server_.connectionCount(); }

private:
    void serve(TestPeer& peer)
    {
        while (auto request = peer.readRequest()) {
            std::string path = request->target.substr(0, request->target.find('?'));
            Route route;
            {
                std::lock_guard lock(mutex_);
                ++hits_[path];
                last_[path] = *request;
                auto found = routes_.find(path);
                if (found != routes_.end())
                    route = found->second;
            }
            bool keepOpen = route ? route(peer, *request) : peer.send(answer(404, "Not Found", "no route"));
            if (!keepOpen)
                return;
        }
    }

    std::map<std::string, Route> routes_;
    std::mutex mutex_;
    std::map<std::string, int> hits_;
    std::map<std::string, ReceivedRequest> last_;
    TestServer server_;
};

// Records every delegate call as a line ("redirect <url>", "response <status>", "data",
// "cache", "finish", "fail <code>"), with the body; optional hooks decide redirects and may act
// on each call.
struct RecordingDelegate : pf::URLConnectionDelegate {
    std::vector<std::string> calls;
    std::string body;
    std::optional<pf::URLResponse> response;
    std::optional<pf::Error> error;
    std::function<std::optional<pf::URLRequest>(pf::URLConnection&, const pf::URLRequest&)> onRedirect;
    std::function<void(pf::URLConnection&)> onData;
    bool refuseCaching = false;
    bool done = false;

    std::optional<pf::URLRequest> connection_willSendRequest_redirectResponse(pf::URLConnection& c, const pf::URLRequest& request, const pf::URLResponse& redirect) override
    {
        calls.push_back("redirect " + std::to_string(redirect.statusCode()) + " " + request.url().path());
        return onRedirect ? onRedirect(c, request) : std::optional(request);
    }
    void connection_didReceiveResponse(pf::URLConnection&, const pf::URLResponse& r) override
    {
        calls.push_back("response " + std::to_string(r.statusCode()));
        response = r;
    }
    void connection_didReceiveData(pf::URLConnection& c, const pf::Data& data) override
    {
        if (calls.empty() || calls.back() != "data")
            calls.push_back("data");
        body.append(data.begin(), data.end());
        if (onData)
            onData(c);
    }
    std::optional<pf::CachedURLResponse> connection_willCacheResponse(pf::URLConnection&, const pf::CachedURLResponse& cached) override
    {
        calls.push_back("cache");
        if (refuseCaching)
            return std::nullopt;
        return cached;
    }
    void connectionDidFinishLoading(pf::URLConnection&) override
    {
        calls.push_back("finish");
        done = true;
    }
    void connection_didFailWithError(pf::URLConnection&, const pf::Error& e) override
    {
        calls.push_back("fail " + std::to_string(e.code));
        error = e;
        done = true;
    }
};

// Loads a request on the main run loop to its end (or the real-time cap).
inline std::shared_ptr<RecordingDelegate> load(const pf::URLRequest& request, std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>())
{
    pf::URLConnection::connectionWithRequest_delegate(request, delegate);
    pf::test::runMainLoopUntil([&] { return delegate->done; });
    return delegate;
}

} // namespace tk::test
