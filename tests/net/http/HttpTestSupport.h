#pragma once

// A scripted HTTP server and a delegate that records what a request reports, for the request tests.

#include "net/http/HttpRequest.h"
#include "platform/foundation/Paths.h"
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/support/TestServer.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tk::test {

// A fresh app home folder in the system's temporary folder for one test, removed afterwards.
// (Made inside the previous app home, each test's folder would sit one level deeper than the last,
// until the path grew past what the system accepts.)
class TemporaryAppHome {
public:
    explicit TemporaryAppHome(const std::string& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary app home from " + pattern);
        path_ = pattern;
        pf::setAppHomeDirectoryOverride(path_);
    }
    ~TemporaryAppHome()
    {
        pf::setAppHomeDirectoryOverride("");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryAppHome(const TemporaryAppHome&) = delete;
    TemporaryAppHome& operator=(const TemporaryAppHome&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The response head and body as one string: status line, the given header lines, Content-Length
// (unless `headers` names a length or a transfer coding) and the body.
inline std::string httpResponse(int status, const std::string& reason, const std::string& body, const std::string& headers = "")
{
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + headers;
    if (headers.find("Content-Length") == std::string::npos && headers.find("Transfer-Encoding") == std::string::npos)
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

// Answers every request on a connection with `answer` until the client closes, or the answer is
// empty (the server then closes the connection). Keeps every request it received.
class ScriptedServer {
public:
    using Answer = std::function<std::string(const ReceivedRequest& request, int index)>;

    explicit ScriptedServer(Answer answer)
        : answer_(std::move(answer))
        , server_([this](TestPeer& peer) {
            while (auto request = peer.readRequest()) {
                int index;
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back(*request);
                    index = int(requests_.size()) - 1;
                }
                std::string reply = answer_(*request, index);
                if (reply.empty() || !peer.send(reply))
                    return;
            }
        })
    {
    }

    std::string url(const std::string& path = "/") const { return server_.url(path); }
    pf::URL URL(const std::string& path = "/") const { return *pf::URL::URLWithString(url(path)); }
    int connectionCount() const { return server_.connectionCount(); }
    std::vector<ReceivedRequest> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    Answer answer_;
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    TestServer server_;
};

// Records the reports a request sends, in order, as names ("started", "headers", "finished" ...).
class RecordingDelegate : public HttpRequestDelegate, public HttpProgressDelegate {
public:
    std::vector<std::string> events;
    bool done = false;
    std::int64_t bytesReceived = 0;
    std::int64_t bytesSent = 0;
    std::int64_t downloadSize = 0;
    std::int64_t uploadSize = 0;
    float lastProgress = -1;

    void requestStarted(HttpRequest&) override { events.push_back("started"); }
    void request_didReceiveResponseHeaders(HttpRequest&, const pf::Value&) override { events.push_back("headers"); }
    void requestFinished(HttpRequest&) override
    {
        events.push_back("finished");
        done = true;
    }
    void requestFailed(HttpRequest&) override
    {
        events.push_back("failed");
        done = true;
    }
    void requestRedirected(HttpRequest&) override { events.push_back("redirected"); }

    void setProgress(float progress) override { lastProgress = progress; }
    void request_didReceiveBytes(HttpRequest&, std::int64_t n) override { bytesReceived += n; }
    void request_didSendBytes(HttpRequest&, std::int64_t n) override { bytesSent += n; }
    void request_incrementDownloadSizeBy(HttpRequest&, std::int64_t n) override { downloadSize += n; }
    void request_incrementUploadSizeBy(HttpRequest&, std::int64_t n) override { uploadSize += n; }

    int count(const std::string& name) const { return int(std::count(events.begin(), events.end(), name)); }
};

// Starts the request asynchronously and runs the main loop until the delegate heard the end.
inline void runRequest(const std::shared_ptr<HttpRequest>& request, const std::shared_ptr<RecordingDelegate>& delegate)
{
    request->setDelegate(delegate);
    request->startAsynchronous();
    pf::test::runMainLoopUntil([&] { return delegate->done; });
}

// Runs the main loop over what is ready, again and again without waiting, until the condition
// holds or the real-time cap passes: on virtual time a loop given a time limit may wait for ever.
inline bool pollMainLoopUntil(const std::function<bool()>& condition, double capSeconds = pf::test::kRealTimeCapSeconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(capSeconds);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        pf::test::runMainLoopOnce();
        std::this_thread::yield();
    }
    return condition();
}

// Moves virtual time on and waits until the network thread has dealt with it (its timers that
// became due have run: status checks, time-outs, progress) and what it reported meanwhile has
// reached the main thread. The fence goes round the network loop twice, so it passes after a
// round that began once time had moved.
inline bool advanceNetworkTime(double seconds)
{
    auto passed = std::make_shared<std::atomic<bool>>(false);
    pf::Clock::advance(seconds);
    pf::RunLoop& network = HttpRequest::threadForRequest(nullptr);
    network.perform([&network, passed] {
        network.perform([passed] { pf::RunLoop::main().perform([passed] { *passed = true; }); });
    });
    return pollMainLoopUntil([&] { return passed->load(); });
}

// Returns to real time once what requests left on the virtual clock has run out: the activity
// indicator's hide timer, due half a second after the last request, would otherwise fall due at a
// virtual moment that real time reaches only by chance (the machine's uptime), and the next test
// would find the indicator shown and no hide to come.
inline void leaveVirtualTime()
{
    if (pf::Clock::isVirtual()) {
        pollMainLoopUntil([] { return !HttpRequest::isNetworkInUse(); });
        for (int i = 0; i < 10 && HttpRequest::isNetworkActivityIndicatorVisible(); ++i) {
            pf::test::runMainLoopOnce(); // the hide timer is set up on the main thread
            pf::Clock::advance(1);
            pf::test::runMainLoopOnce();
        }
    }
    pf::Clock::useRealTime();
}

// Clears the proxy variables so that requests to 127.0.0.1 go straight to the test servers.
inline void clearProxyEnvironment()
{
    for (const char* name : { "http_proxy", "https_proxy", "all_proxy", "auto_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "AUTO_PROXY" })
        ::unsetenv(name);
}

} // namespace tk::test
