/*
 * Drives URLConnection end to end against a local Origin whose routes each act out one server
 * behaviour. It covers delegate call order and threads, error statuses, redirects, other schemes,
 * timeouts on a virtual clock, cancellation, streaming a large body, the synchronous and queued
 * forms, connection reuse, cookies, cache policies, TLS and proxies taken from the environment.
 * Some routes report server-side states back through fixture members, so a test can wait until the
 * server has reached a point. Each test gets a fresh 1 MB shared cache. Afterwards, idle pooled
 * connections are closed before the origin goes away.
 */
#include "platform/net/URLConnection.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Thread.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/HttpConnection.h"
#include "platform/net/TlsContext.h"
#include "tests/platform/net/URLConnectionTestSupport.h"
#include "tests/support/ConnectProxy.h"
#include "tests/support/SecureOrigin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace pf;
using namespace tk::test;

namespace {

// 20 × 1024 × 1024 = 20,971,520 bytes, exactly 20 of the 1 MB chunks sent below.
constexpr size_t kBigBody = 20u * 1024 * 1024;

// 251 is prime, so the pattern does not line up with power-of-two chunk sizes, and a shifted or
// lost piece is caught. For example, 1,048,576 % 251 = 149, so the second megabyte starts with
// byte 149.
std::uint8_t patternByte(size_t i) { return std::uint8_t(i % 251); }

// Answers 20 MB of a known pattern in 1 MB writes; after the first megabyte it waits until the
// client has seen body bytes, so the client must hand bytes on before the body is complete.
bool sendBigBody(TestPeer& peer, std::shared_future<void> clientSawData)
{
    // One buffer is reused and refilled for each megabyte.
    std::string chunk(1024 * 1024, '\0');
    if (!peer.send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(kBigBody) + "\r\n\r\n"))
        return false;
    for (size_t sent = 0; sent < kBigBody; sent += chunk.size()) {
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = char(patternByte(sent + i));
        if (!peer.send(chunk))
            return false;
        // The handler waits only after the first megabyte, and only when the test gave it a signal
        // to wait on. If the client sees no data within 10 s, it stops sending.
        if (sent == 0 && clientSawData.valid() && clientSawData.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            return false;
    }
    return true;
}

// Sets environment variables for one test and puts the old values back.
class EnvironmentGuard {
public:
    // The old value, or its absence, is saved before being overwritten. If the same name is set
    // twice, both saves are kept.
    void set(const char* name, const std::string& value)
    {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
    // Restores in reverse order, so a name set twice ends with the value from before the first
    // set. Names that did not exist before are removed.
    ~EnvironmentGuard()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class URLConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The cache is fresh for each test, so stored answers never carry over. At 1 MB it is far
        // too small for the 20 MB body.
        URLCache::setSharedURLCache(std::make_shared<URLCache>(1024 * 1024));
        origin = std::make_unique<Origin>(std::map<std::string, Origin::Route> {
            { "/hello", [](TestPeer& p, const ReceivedRequest&) { return p.send(answer(200, "OK", "hello", "Content-Type: text/plain; charset=utf-8\r\n")); } },
            { "/other", [](TestPeer& p, const ReceivedRequest&) { return p.send(answer(200, "OK", "other")); } },
            { "/missing", [](TestPeer& p, const ReceivedRequest&) { return p.send(answer(404, "Not Found", "no such page")); } },
            { "/broken", [](TestPeer& p, const ReceivedRequest&) { return p.send(answer(500, "Internal Server Error", "it broke")); } },
            { "/redirect", [](TestPeer& p, const ReceivedRequest&) { return p.send(answer(302, "Found", "moved", "Location: /hello\r\n")); } },
            { "/see-other", [](TestPeer& p, const ReceivedRequest&) { return p.send(answer(303, "See Other", "", "Location: /echo\r\n")); } },
            { "/loop", [](TestPeer& p, const ReceivedRequest&) { return p.send(answer(302, "Found", "", "Location: /loop\r\n")); } },
            { "/to-ftp", [](TestPeer& p, const ReceivedRequest&) { return p.send(answer(302, "Found", "", "Location: ftp://127.0.0.1/file\r\n")); } },
            { "/echo", [](TestPeer& p, const ReceivedRequest& r) { return p.send(answer(200, "OK", r.method + " " + r.body + " " + r.headers.value("Cookie").value_or("-"))); } },
            { "/set-cookie", [](TestPeer& p, const ReceivedRequest&) { return p.send(answer(200, "OK", "", "Set-Cookie: flavour=plum; Path=/\r\n")); } },
            { "/silent", [this](TestPeer& p, const ReceivedRequest&) {
                 // Tells the test the request has arrived, then holds the connection without
                 // answering until the client closes it.
                 silentReached.set_value();
                 p.waitForClientClose();
                 return false;
             } },
            { "/half", [this](TestPeer& p, const ReceivedRequest&) {
                 // Announces 1,000,000 body bytes but sends only 100,000. It then records whether
                 // the client closed the connection.
                 p.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(100000, 'h'));
                 clientClosed = p.waitForClientClose();
                 return false;
             } },
            { "/big", [this](TestPeer& p, const ReceivedRequest&) { return sendBigBody(p, bigSeen); } },
            { "/fresh", [](TestPeer& p, const ReceivedRequest&) { return p.send(answer(200, "OK", "fresh", "Cache-Control: max-age=600\r\n")); } },
            { "/unstored", [](TestPeer& p, const ReceivedRequest&) { return p.send(answer(200, "OK", "unstored", "Cache-Control: no-store, max-age=600\r\n")); } },
            { "/tagged", [](TestPeer& p, const ReceivedRequest& r) {
                 // A request carrying the stored ETag gets a bodiless 304 with a current Date.
                 // Otherwise max-age=0 makes the stored copy stale at once, so each later use
                 // needs a revalidation.
                 if (r.headers.value("If-None-Match") == "\"v1\"")
                     return p.send("HTTP/1.1 304 Not Modified\r\nDate: " + httpDate() + "\r\nETag: \"v1\"\r\n\r\n");
                 return p.send(answer(200, "OK", "tagged body", "ETag: \"v1\"\r\nCache-Control: max-age=0\r\n"));
             } },
        });
    }
    void TearDown() override
    {
        // Pooled connections are closed while the origin still exists, then the origin is
        // destroyed. A cache of the default capacity is put back for other tests.
        HttpConnection::closeAllIdleConnections();
        origin.reset();
        URLCache::setSharedURLCache(std::make_shared<URLCache>(URLCache::kDefaultMemoryCapacity));
    }

    URLRequest request(const std::string& path) { return URLRequest(origin->url(path)); }

    // Signals from the routes to the test: /silent was reached, /half saw the client close, and
    // the client has seen /big data.
    std::promise<void> silentReached;
    std::atomic<bool> clientClosed { false };
    std::shared_future<void> bigSeen;
    std::unique_ptr<Origin> origin;
};

} // namespace

TEST_F(URLConnectionTest, DeliversResponseBodyAndEndOnTheRunLoopItWasScheduledOn)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto connection = URLConnection::connectionWithRequest_delegate(request("/hello"), delegate);
    // Nothing is told from inside the call that started it.
    EXPECT_TRUE(delegate->calls.empty());
    // runMainLoopUntil returns false if the real-time cap ran out first, so a hang fails here
    // instead of at the checks below.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return delegate->done; }));
    // "cache" comes after the data and before "finish". It shows the answer was offered for
    // caching once the body was complete.
    EXPECT_EQ(delegate->calls, (std::vector<std::string> { "response 200", "data", "cache", "finish" }));
    EXPECT_EQ(delegate->body, "hello");
    ASSERT_TRUE(delegate->response);
    EXPECT_EQ(delegate->response->MIMEType(), "text/plain");
    EXPECT_EQ(delegate->response->textEncodingName(), "utf-8");
    EXPECT_EQ(delegate->response->expectedContentLength(), 5);
    EXPECT_EQ(delegate->response->url(), origin->url("/hello"));
    // The connection lets its delegate go once it has finished.
    EXPECT_EQ(delegate.use_count(), 1);
}

TEST_F(URLConnectionTest, DelegateCallsComeOnTheThreadWhoseRunLoopItWasScheduledOn)
{
    // The worker thread has its own run loop, which must be running for the connection's calls to
    // be delivered there.
    Thread worker({}, "loader");
    worker.start();
    struct ThreadCheck : RecordingDelegate {
        RunLoop* loop = nullptr;
        bool allOnLoop = true;
        std::promise<void> ended;
        void connection_didReceiveResponse(URLConnection& c, const URLResponse& r) override
        {
            allOnLoop = allOnLoop && loop->isCurrent();
            RecordingDelegate::connection_didReceiveResponse(c, r);
        }
        void connection_didReceiveData(URLConnection& c, const Data& d) override
        {
            allOnLoop = allOnLoop && loop->isCurrent();
            RecordingDelegate::connection_didReceiveData(c, d);
        }
        void connectionDidFinishLoading(URLConnection& c) override
        {
            allOnLoop = allOnLoop && loop->isCurrent();
            RecordingDelegate::connectionDidFinishLoading(c);
            // Set after the recording, so once the main thread's wait ends, the body is complete.
            ended.set_value();
        }
    };
    auto delegate = std::make_shared<ThreadCheck>();
    delegate->loop = &worker.runLoop();
    auto ended = delegate->ended.get_future();
    // Created without starting, so the worker's loop can be attached before any work begins.
    auto connection = URLConnection::initWithRequest_delegate_startImmediately(request("/hello"), delegate, false);
    connection->scheduleInRunLoop_forMode(worker.runLoop(), kDefaultRunLoopMode);
    connection->start();
    // The main thread only blocks on the future here and never runs its own loop, so delivery
    // cannot depend on the main loop.
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(delegate->allOnLoop);
    EXPECT_EQ(delegate->body, "hello");
    // The loop is stopped first, or join would wait on a thread that never returns.
    worker.runLoop().stop();
    worker.join();
}

TEST_F(URLConnectionTest, ErrorStatusesAreDeliveredAsResponses)
{
    struct Case {
        const char* path;
        int status;
        const char* body;
    };
    for (const Case& c : { Case { "/missing", 404, "no such page" }, Case { "/broken", 500, "it broke" } }) {
        SCOPED_TRACE(c.path);
        auto delegate = load(request(c.path));
        // No "cache" call appears, since 404 and 500 answers are not offered for storage. The
        // error status is still not a failure.
        EXPECT_EQ(delegate->calls, (std::vector<std::string> { "response " + std::to_string(c.status), "data", "finish" }));
        EXPECT_EQ(delegate->body, c.body);
        EXPECT_FALSE(delegate->error);

        std::optional<URLResponse> response;
        std::optional<Error> error;
        // The synchronous form returns the error body as data and fills in the response, with no
        // error.
        auto data = URLConnection::sendSynchronousRequest_returningResponse_error(request(c.path), &response, &error);
        ASSERT_TRUE(data);
        EXPECT_EQ(stringFromData(*data), c.body);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusCode(), c.status);
        EXPECT_FALSE(error);
    }
}

TEST_F(URLConnectionTest, RedirectsAskTheDelegateWhichMayFollowChangeRefuseOrCancel)
{
    struct Case {
        const char* name;
        std::function<std::optional<URLRequest>(URLConnection&, const URLRequest&)> decide;
        std::vector<std::string> calls;
        std::string body;
    };
    const URL other = origin->url("/other");
    // A null decider leaves the redirect to the default, which follows it. "refuse" turns the 302
    // itself into the response, with its body "moved". "cancel" stops everything after the
    // redirect call. The redirect call names /hello even when the change case then loads /other.
    const std::vector<Case> cases = {
        { "follow", nullptr, { "redirect 302 /hello", "response 200", "data", "finish" }, "hello" },
        { "change", [&](URLConnection&, const URLRequest& r) { URLRequest changed = r; changed.setURL(other); return std::optional(changed); },
            { "redirect 302 /hello", "response 200", "data", "finish" }, "other" },
        { "refuse", [](URLConnection&, const URLRequest&) { return std::optional<URLRequest>(); }, { "redirect 302 /hello", "response 302", "data", "finish" }, "moved" },
        { "cancel", [](URLConnection& c, const URLRequest& r) { c.cancel(); return std::optional(r); }, { "redirect 302 /hello" }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<RecordingDelegate>();
        // Caching is refused so one case's answer cannot serve the next.
        delegate->refuseCaching = true;
        delegate->onRedirect = c.decide;
        int helloBefore = origin->hits("/hello");
        auto connection = URLConnection::connectionWithRequest_delegate(request("/redirect"), delegate);
        // When only the redirect call is expected, done never becomes true. The wait is therefore
        // cut to 0.3 s instead of the full cap.
        test::runMainLoopUntil([&] { return delegate->done; }, delegate->onRedirect && c.calls.size() == 1 ? 0.3 : test::kRealTimeCapSeconds);
        std::erase(delegate->calls, "cache");
        EXPECT_EQ(delegate->calls, c.calls);
        EXPECT_EQ(delegate->body, c.body);
        // After following, currentRequest holds the redirected URL. In the other cases /hello must
        // not have been loaded at all.
        if (std::string(c.name) == "follow") {
            EXPECT_EQ(connection->currentRequest().url(), origin->url("/hello"));
        } else {
            EXPECT_EQ(origin->hits("/hello"), helloBefore);
        }
    }
}

TEST_F(URLConnectionTest, RedirectRulesForMethodsLoopsAndOtherSchemes)
{
    // 303 turns a POST into a GET without body.
    URLRequest post = request("/see-other");
    post.setHTTPMethod("POST");
    post.setHTTPBody(dataFromString("a=1"));
    post.setValue_forHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
    auto posted = load(post);
    // The echo is method, body and Cookie value separated by spaces. An empty body gives the
    // double space, and "-" means no cookie was sent.
    EXPECT_EQ(posted->body, "GET  -");
    EXPECT_FALSE(origin->lastRequest("/echo")->headers.contains("Content-Type"));

    auto looping = load(request("/loop"));
    ASSERT_TRUE(looping->error);
    EXPECT_EQ(looping->error->domain, kURLErrorDomain);
    EXPECT_EQ(looping->error->code, URLErrorCode::HTTPTooManyRedirects);
    // 17 hits is the first request plus 16 followed redirects; the next redirect fails the load.
    EXPECT_EQ(origin->hits("/loop"), 17);

    // A redirect to another scheme is shown to the delegate, then fails without loading.
    auto elsewhere = load(request("/to-ftp"));
    // The redirect is reported with its target path, and then the load fails with UnsupportedURL.
    EXPECT_EQ(elsewhere->calls, (std::vector<std::string> { "redirect 302 /file", "fail " + std::to_string(URLErrorCode::UnsupportedURL) }));
}

TEST_F(URLConnectionTest, OtherSchemesFailAtOnceWithAClearError)
{
    for (const char* text : { "ftp://127.0.0.1/file", "file:///etc/hostname", "mailto:someone@example.com" }) {
        SCOPED_TRACE(text);
        URLRequest r(*URL::URLWithString(text));
        EXPECT_FALSE(URLConnection::canHandleRequest(r));
        auto delegate = load(r);
        ASSERT_TRUE(delegate->error);
        // The only call is the failure, with no response or data first.
        EXPECT_EQ(delegate->calls.size(), 1u);
        EXPECT_EQ(delegate->error->code, URLErrorCode::UnsupportedURL);
        EXPECT_NE(delegate->error->localizedDescription().find("http"), std::string::npos);

        std::optional<Error> error;
        // The response pointer may be null when the caller does not want it. No data means the
        // call failed.
        EXPECT_FALSE(URLConnection::sendSynchronousRequest_returningResponse_error(r, nullptr, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, URLErrorCode::UnsupportedURL);
    }
}

TEST_F(URLConnectionTest, TimesOutOnTheVirtualClockWhenTheServerStaysSilent)
{
    // From here on, timers follow Clock::advance instead of real time.
    Clock::useVirtualTime();
    URLRequest r = request("/silent");
    r.setTimeoutInterval(20);
    auto delegate = std::make_shared<RecordingDelegate>();
    URLConnection::connectionWithRequest_delegate(r, delegate);
    auto reached = silentReached.get_future();
    // Runs the loop until the server holds the request; its wake-up ends each wait.
    std::atomic<bool> arrived { false };
    // runMainLoopUntil rechecks its condition only when the main loop wakes. The empty perform
    // after the server holds the request provides that wake-up.
    std::thread watcher([&] {
        reached.wait_for(std::chrono::seconds(10));
        arrived = true;
        RunLoop::main().perform([] {});
    });
    test::runMainLoopUntil([&] { return arrived.load(); });
    watcher.join();

    // 19 s is still inside the 20 s timeout, so one turn of the loop must deliver nothing.
    Clock::advance(19);
    test::runMainLoopOnce();
    EXPECT_TRUE(delegate->calls.empty());
    // This brings the total to 21 s, past the timeout, so the failure now arrives.
    Clock::advance(2);
    test::runMainLoopUntil([&] { return delegate->done; });
    Clock::useRealTime();
    EXPECT_EQ(delegate->calls, (std::vector<std::string> { "fail " + std::to_string(URLErrorCode::TimedOut) }));
}

TEST_F(URLConnectionTest, CancelMidBodyEndsEveryCallAndClosesTheConnection)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    // Cancels on the first piece of data, well before the announced 1,000,000 bytes have arrived.
    delegate->onData = [](URLConnection& c) { c.cancel(); };
    auto connection = URLConnection::connectionWithRequest_delegate(request("/half"), delegate);
    // Waiting for the server to see the close shows that cancel also shuts the socket.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return clientClosed.load(); }));
    // Whatever was still queued on the loop stays silent.
    test::runMainLoopOnce();
    EXPECT_EQ(delegate->calls, (std::vector<std::string> { "response 200", "data" }));
    EXPECT_LT(delegate->body.size(), 1000000u);
    // After cancel, the connection holds no reference to the delegate.
    EXPECT_EQ(delegate.use_count(), 1);
}

TEST_F(URLConnectionTest, StreamsTwentyMegabytesInPiecesAsTheyArrive)
{
    std::promise<void> seen;
    // The route waits on this after the first megabyte, until the first piece of data reaches the
    // delegate below.
    bigSeen = seen.get_future().share();
    struct Checker : URLConnectionDelegate {
        std::promise<void>* seen;
        size_t received = 0;
        size_t largestPiece = 0;
        bool intact = true;
        bool done = false;
        void connection_didReceiveData(URLConnection&, const Data& data) override
        {
            // Only the first piece finds received at zero, so the promise is set once.
            if (received == 0)
                seen->set_value();
            for (size_t i = 0; i < data.size(); ++i)
                intact = intact && data[i] == patternByte(received + i);
            received += data.size();
            largestPiece = std::max(largestPiece, data.size());
        }
        void connectionDidFinishLoading(URLConnection&) override { done = true; }
        void connection_didFailWithError(URLConnection&, const Error&) override { done = true; }
    };
    auto checker = std::make_shared<Checker>();
    checker->seen = &seen;
    URLConnection::connectionWithRequest_delegate(request("/big"), checker);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return checker->done; }, 60));
    EXPECT_EQ(checker->received, kBigBody);
    EXPECT_TRUE(checker->intact);
    // Pieces stay at or below 64 KB, however large the server's writes.
    EXPECT_LE(checker->largestPiece, 64u * 1024);
    // Too large for the cache: nothing kept.
    EXPECT_EQ(URLCache::sharedURLCache()->currentMemoryUsage(), 0u);

    // The synchronous form holds the body once, in a buffer of exactly its announced size.
    bigSeen = std::shared_future<void>();
    std::optional<URLResponse> response;
    auto data = URLConnection::sendSynchronousRequest_returningResponse_error(request("/big"), &response, nullptr);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), kBigBody);
    EXPECT_EQ(data->capacity(), kBigBody);
    EXPECT_EQ((*data)[kBigBody - 1], patternByte(kBigBody - 1));
}

TEST_F(URLConnectionTest, SynchronousFormOnTheMainThreadRunsOnlyItsOwnMode)
{
    bool otherWorkRan = false;
    // Queued only for the default mode.
    RunLoop::main().perform([&] { otherWorkRan = true; }, { kDefaultRunLoopMode });
    std::optional<URLResponse> response;
    std::optional<Error> error;
    auto data = URLConnection::sendSynchronousRequest_returningResponse_error(request("/hello"), &response, &error);
    // The synchronous call ran the loop only in its own mode, so the default-mode work has not run
    // yet. It runs once the loop runs normally below.
    EXPECT_FALSE(otherWorkRan);
    ASSERT_TRUE(data);
    EXPECT_EQ(stringFromData(*data), "hello");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 200);
    test::runMainLoopUntil([&] { return otherWorkRan; });
    EXPECT_TRUE(otherWorkRan);
}

TEST_F(URLConnectionTest, SynchronousFormWorksFromWorkerThreads)
{
    std::vector<std::thread> workers;
    std::vector<std::string> bodies(4);
    for (size_t i = 0; i < bodies.size(); ++i)
        workers.emplace_back([&, i] {
            std::optional<Error> error;
            // Even indices load /missing and odd ones /hello. Each thread writes only its own
            // slot, so no lock is needed.
            auto data = URLConnection::sendSynchronousRequest_returningResponse_error(request(i % 2 ? "/hello" : "/missing"), nullptr, &error);
            bodies[i] = data ? stringFromData(*data) : "error " + (error ? error->localizedDescription() : "");
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(bodies, (std::vector<std::string> { "no such page", "hello", "no such page", "hello" }));
}

TEST_F(URLConnectionTest, AsynchronousSendCompletesOnTheGivenQueue)
{
    auto queue = std::make_shared<OperationQueue>();
    struct Outcome {
        std::optional<URLResponse> response;
        std::optional<Data> data;
        std::optional<Error> error;
        bool onMainThread = true;
    };
    auto send = [&](const URLRequest& r) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        // The handler holds the promise through a shared_ptr, so it stays valid however long the
        // queue keeps the handler.
        URLConnection::sendAsynchronousRequest_queue_completionHandler(r, queue, [promise](auto response, auto data, auto error) {
            promise->set_value(Outcome { std::move(response), std::move(data), std::move(error), RunLoop::isMainThread() });
        });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.get();
    };
    Outcome ok = send(request("/broken"));
    ASSERT_TRUE(ok.response && ok.data);
    EXPECT_EQ(ok.response->statusCode(), 500);
    EXPECT_EQ(stringFromData(*ok.data), "it broke");
    EXPECT_FALSE(ok.error);
    // The handler ran on the queue, not on the main thread.
    EXPECT_FALSE(ok.onMainThread);

    // For an unsupported scheme, the handler gets only an error, with no response or data.
    Outcome failed = send(URLRequest(*URL::URLWithString("gopher://127.0.0.1/")));
    EXPECT_FALSE(failed.response);
    EXPECT_FALSE(failed.data);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code, URLErrorCode::UnsupportedURL);
}

TEST_F(URLConnectionTest, LoadsToOneServerShareAKeptAliveConnection)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(load(request("/other"))->body, "other");
    // Three sequential loads reuse one kept-alive connection.
    EXPECT_EQ(origin->connectionCount(), 1);
}

TEST_F(URLConnectionTest, CookiesGoBackToTheServerUnlessTurnedOff)
{
    load(request("/set-cookie"));
    EXPECT_EQ(load(request("/echo"))->body, "GET  flavour=plum");
    URLRequest without = request("/echo");
    without.setHTTPShouldHandleCookies(false);
    EXPECT_EQ(load(without)->body, "GET  -");
    // Cookie storage is shared and outlives the test, so the cookie set here is deleted.
    for (const auto& cookie : CookieStorage::sharedHTTPCookieStorage().cookiesForURL(origin->url("/").absoluteString()))
        CookieStorage::sharedHTTPCookieStorage().deleteCookie(cookie);
}

TEST_F(URLConnectionTest, CachePoliciesDecideWhetherTheStoredAnswerIsUsed)
{
    struct Case {
        const char* name;
        const char* path;
        URLRequest::CachePolicy policy;
        int serverHitsForSecondLoad;
        std::vector<std::string> secondCalls;
        std::string body;
    };
    // Each case clears the cache, then makes one load to store the answer. In the first case, the
    // second load is served from storage with no server hit and no "cache" call. The reload
    // policies go to the server and offer the answer again. /tagged is stale at once:
    // ReturnCacheDataElseLoad uses it as it is, while the default policy revalidates. The server's
    // 304 then reaches the delegate as the stored 200 and body. /unstored is never offered for
    // caching.
    const std::vector<Case> cases = {
        { "fresh answer reused", "/fresh", URLRequest::UseProtocolCachePolicy, 0, { "response 200", "data", "finish" }, "fresh" },
        { "reload ignores it", "/fresh", URLRequest::ReloadIgnoringLocalCacheData, 1, { "response 200", "data", "cache", "finish" }, "fresh" },
        { "reload ignoring remote caches", "/fresh", URLRequest::ReloadIgnoringLocalAndRemoteCacheData, 1, { "response 200", "data", "cache", "finish" }, "fresh" },
        { "stale answer taken as it is", "/tagged", URLRequest::ReturnCacheDataElseLoad, 0, { "response 200", "data", "finish" }, "tagged body" },
        { "stale answer revalidated", "/tagged", URLRequest::UseProtocolCachePolicy, 1, { "response 200", "data", "finish" }, "tagged body" },
        { "no-store never kept", "/unstored", URLRequest::UseProtocolCachePolicy, 1, { "response 200", "data", "finish" }, "unstored" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        URLCache::sharedURLCache()->removeAllCachedResponses();
        load(request(c.path));
        int before = origin->hits(c.path);
        URLRequest again = request(c.path);
        again.setCachePolicy(c.policy);
        auto delegate = load(again);
        EXPECT_EQ(origin->hits(c.path) - before, c.serverHitsForSecondLoad);
        EXPECT_EQ(delegate->calls, c.secondCalls);
        EXPECT_EQ(delegate->body, c.body);
    }
    // The revalidation (the last case) asked with the stored validator.
    EXPECT_EQ(origin->lastRequest("/tagged")->headers.value("If-None-Match"), "\"v1\"");
}

TEST_F(URLConnectionTest, CacheRulesForOwnConditionsRefusalsAndCacheOnlyLoads)
{
    // A caller's own condition gets the server's 304.
    load(request("/tagged"));
    URLRequest conditional = request("/tagged");
    conditional.setValue_forHTTPHeaderField("\"v1\"", "If-None-Match");
    // Because the caller set the condition, the 304 is passed on as it is, with no data.
    EXPECT_EQ(load(conditional)->calls, (std::vector<std::string> { "response 304", "finish" }));

    // A delegate that refuses caching keeps the answer out.
    auto refusing = std::make_shared<RecordingDelegate>();
    refusing->refuseCaching = true;
    load(request("/other"), refusing);
    EXPECT_FALSE(URLCache::sharedURLCache()->cachedResponseForRequest(request("/other")));

    URLRequest cacheOnly = request("/other");
    cacheOnly.setCachePolicy(URLRequest::ReturnCacheDataDontLoad);
    int before = origin->hits("/other");
    // With nothing stored and loading forbidden, the load fails without reaching the server.
    auto delegate = load(cacheOnly);
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code, URLErrorCode::ResourceUnavailable);
    EXPECT_EQ(origin->hits("/other"), before);
}

TEST_F(URLConnectionTest, SecureLoadsCheckTheCertificateAndTakeTheSystemProxy)
{
    TestCertificates certificates;
    SecureOrigin secure(certificates);
    URLRequest r(*URL::URLWithString(secure.url("/account")));
    auto untrusted = load(r);
    ASSERT_TRUE(untrusted->error);
    EXPECT_EQ(untrusted->error->code, URLErrorCode::ServerCertificateUntrusted);
    // The underlying TLS error is attached as a dictionary under the underlying-error key.
    EXPECT_TRUE(untrusted->error->userInfo[Error::kUnderlyingErrorKey].isDictionary());

    TlsContext::addTrustedCertificate(TlsIdentity::certificateWithPEM(certificates.authority().certificate));
    ConnectProxy proxy;
    {
        EnvironmentGuard environment;
        // https_proxy sends secure loads to the local CONNECT proxy. no_proxy names an unrelated
        // host, so the origin is not excluded. The guard restores both at the end of the block.
        environment.set("https_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
        environment.set("no_proxy", "example.invalid");
        auto trusted = load(r);
        EXPECT_EQ(trusted->body, "secret for /account");
    }
    TlsContext::removeAllTrustedCertificates();
    ASSERT_EQ(proxy.requestLines().size(), 1u);
    // rfind with position 0 checks that the line starts with the CONNECT for the origin's
    // authority.
    EXPECT_EQ(proxy.requestLines()[0].rfind("CONNECT " + secure.authority(), 0), 0u);
}

TEST_F(URLConnectionTest, UnreachableServersFailWithTheNetworkLayersReason)
{
    int port;
    {
        // The server is destroyed at the end of this block, leaving its port with no listener when
        // the load runs.
        TestServer closed([](TestPeer&) {});
        port = closed.port();
    }
    auto delegate = load(URLRequest(*URL::URLWithString("http://127.0.0.1:" + std::to_string(port) + "/")));
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->domain, kURLErrorDomain);
    EXPECT_EQ(delegate->error->code, URLErrorCode::CannotConnectToHost);
    // The failing URL is attached to the error as a string.
    EXPECT_EQ(delegate->error->userInfo[kURLErrorFailingURLStringKey].string(), "http://127.0.0.1:" + std::to_string(port) + "/");
}

TEST_F(URLConnectionTest, ALoadWhosePooledConnectionWasDroppedTriesOnceMoreOnANewOne)
{
    // Each connection answers one request, then drops the next one unanswered.
    TestServer server([](TestPeer& peer) {
        // After answering the first request, it reads the next and returns without an answer,
        // dropping the connection.
        if (peer.readRequest() && peer.send(answer(200, "OK", "served")))
            peer.readRequest();
    });
    URLRequest r(*URL::URLWithString(server.url("/once")));
    EXPECT_EQ(load(r)->body, "served");
    auto second = load(r);
    // The second load reuses the pooled connection, finds it dropped, and retries once on a new
    // one. The delegate sees a normal load, and the server counts two connections.
    EXPECT_EQ(second->calls, (std::vector<std::string> { "response 200", "data", "cache", "finish" }));
    EXPECT_EQ(second->body, "served");
    EXPECT_EQ(server.connectionCount(), 2);
}
