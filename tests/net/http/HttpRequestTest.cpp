/*
 * Tests HttpRequest over plain HTTP against local servers. It covers the order of delegate events
 * and blocks, method rewriting when there is a body and on redirects, the redirect limit,
 * connection reuse and Keep-Alive parsing, the retry after a dropped kept-alive connection, and
 * timeouts and cancellation. It also covers synchronous requests across threads, charset decoding,
 * download progress, authentication and cookies. ScriptedServer tests return a whole response text
 * for each parsed request, while TestServer handlers drive a TestPeer directly to hang, drop or
 * close connections. Each test gets a fresh app home. TearDown closes idle pooled connections,
 * sets the class-wide bandwidth value back to 0 and leaves virtual time, so a test that stops
 * early cannot affect the next one.
 */
#include "net/http/HttpDataCompressor.h"
#include "net/http/HttpRequest.h"
#include "tests/net/http/HttpTestSupport.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/HttpConnection.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace tk::test;
using pf::Data;

namespace {

class HttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearProxyEnvironment();
        // Replaced for each test, so nothing an earlier test left under its home is seen here.
        home_ = std::make_unique<TemporaryAppHome>("http-home");
    }
    void TearDown() override
    {
        // Idle connections of one test never serve the next one's servers.
        for (const auto& entry : HttpRequest::connectionPool())
            (void)entry;
        pf::HttpConnection::closeAllIdleConnections();
        // The bandwidth setting is class-wide, so it is set back to 0 here rather than relying on
        // each test to undo it.
        HttpRequest::setMaxBandwidthPerSecond(0);
        // Returns to real time even when the synchronous test stopped before its own call to
        // leaveVirtualTime.
        leaveVirtualTime();
    }

    // Serves tests that make a single request; tests making several create a fresh delegate per
    // request, so each request's events are counted apart.
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    std::unique_ptr<TemporaryAppHome> home_;
};

// Compresses with the same compressor whose format the request is expected to inflate. The error
// argument is passed as nullptr and the result is dereferenced at once.
std::string gzip(const std::string& text)
{
    auto data = HttpDataCompressor::compressData_error(pf::dataFromString(text), nullptr);
    return pf::stringFromData(*data);
}

} // namespace

TEST_F(HttpRequestTest, GetReportsOnTheMainThreadInOrder)
{
    ScriptedServer server([](const ReceivedRequest&, int) {
        return httpResponse(200, "OK", "hello", "Content-Type: text/plain; charset=utf-8\r\n");
    });
    auto request = HttpRequest::requestWithURL(server.URL("/a"));
    std::vector<std::string> order;
    bool blockOnMain = false;
    // The block copies the delegate's events when it runs, so comparing the copy with the final
    // list shows that the block ran after "finished".
    request->setCompletionBlock([&] {
        order = delegate_->events;
        blockOnMain = pf::RunLoop::isMainThread();
    });
    runRequest(request, delegate_);
    EXPECT_EQ(delegate_->events, (std::vector<std::string> { "started", "headers", "finished" }));
    EXPECT_EQ(order, delegate_->events); // the block runs after the delegate heard the end
    EXPECT_TRUE(blockOnMain);
    EXPECT_EQ(request->responseStatusCode(), 200);
    EXPECT_EQ(request->responseString(), "hello");
    EXPECT_EQ(request->responseStatusMessage(), "HTTP/1.1 200 OK");
    EXPECT_TRUE(request->isFinished());
    EXPECT_FALSE(request->isExecuting());
    auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    // Requests ask for gzip by default, without the caller setting the header.
    EXPECT_EQ(received[0].headers.value("Accept-Encoding"), "gzip");
}

TEST_F(HttpRequestTest, BodyTurnsGetIntoPostAndKeepsPut)
{
    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "ok"); });
    struct Case {
        std::string method;
        std::string body;
        std::string sent;
    };
    // A GET or DELETE that carries a body is sent as POST, a PUT keeps its method, and a GET with
    // an empty body stays GET.
    for (const Case& c : std::vector<Case> { { "GET", "a=1", "POST" }, { "PUT", "x", "PUT" }, { "DELETE", "y", "POST" }, { "GET", "", "GET" } }) {
        SCOPED_TRACE(c.method + " " + c.body);
        auto delegate = std::make_shared<RecordingDelegate>();
        auto request = HttpRequest::requestWithURL(server.URL("/b"));
        request->setRequestMethod(c.method);
        // Appending empty data leaves the body empty, which is why the last case sends no
        // Content-Length.
        request->appendPostData(pf::dataFromString(c.body));
        runRequest(request, delegate);
        ASSERT_EQ(delegate->events.back(), "finished");
        auto received = server.requests().back();
        EXPECT_EQ(received.method, c.sent);
        EXPECT_EQ(received.body, c.body);
        EXPECT_EQ(received.headers.value("Content-Length").has_value(), !c.body.empty());
    }
}

TEST_F(HttpRequestTest, RedirectsFollowTheStatusAndMethodRules)
{
    struct Case {
        int status;
        std::string method;
        bool rfc2616;
        std::string expectMethod;
        bool keepsBody;
    };
    // Without RFC 2616 behaviour, 301, 302 and 303 become GET and drop the body, while 307 keeps
    // both. With it, 301 and 302 keep POST and the body, and 303 still becomes GET.
    const std::vector<Case> cases = {
        { 301, "GET", false, "GET", false }, { 301, "POST", false, "GET", false }, { 302, "POST", false, "GET", false },
        { 303, "POST", false, "GET", false }, { 307, "POST", false, "POST", true }, { 307, "GET", false, "GET", false },
        { 302, "POST", true, "POST", true }, { 301, "POST", true, "POST", true }, { 303, "POST", true, "GET", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.method + (c.rfc2616 ? " rfc2616" : ""));
        int status = c.status;
        ScriptedServer server([status](const ReceivedRequest& r, int) {
            if (r.target == "/start")
                return httpResponse(status, "Moved", "moved", "Location: /end\r\n");
            return httpResponse(200, "OK", r.method + ":" + r.body);
        });
        auto delegate = std::make_shared<RecordingDelegate>();
        auto request = HttpRequest::requestWithURL(server.URL("/start"));
        request->setShouldUseRFC2616RedirectBehaviour(c.rfc2616);
        if (c.method == "POST")
            request->appendPostData(pf::dataFromString("body"));
        // Shows which redirected requests keep the caller's own headers, as checked at the end of
        // the loop.
        request->addRequestHeader_value("X-Custom", "1");
        runRequest(request, delegate);
        ASSERT_EQ(delegate->events.back(), "finished");
        EXPECT_EQ(delegate->count("redirected"), 1);
        EXPECT_EQ(request->responseString(), c.expectMethod + ":" + (c.keepsBody ? "body" : ""));
        // url() follows the redirect to /end, while originalURL() keeps /start.
        EXPECT_EQ(request->url()->absoluteString(), server.url("/end"));
        EXPECT_EQ(request->originalURL()->absoluteString(), server.url("/start"));
        EXPECT_EQ(request->redirectCount(), 1);
        auto last = server.requests().back();
        // The custom header reaches /end only when the body is kept or the status is 307; for
        // example, a 307 GET keeps the header but carries no body.
        EXPECT_EQ(last.headers.value("X-Custom").has_value(), c.keepsBody || c.status == 307);
    }
}

TEST_F(HttpRequestTest, FiveRedirectsAreFollowedAndTheSixthFails)
{
    // Every path /n redirects to /n+1. The request for /0 plus five followed redirects makes six
    // requests, and the sixth redirect is refused.
    ScriptedServer server([](const ReceivedRequest& r, int) {
        int n = std::stoi(r.target.substr(1));
        return httpResponse(302, "Found", "", "Location: /" + std::to_string(n + 1) + "\r\n");
    });
    auto request = HttpRequest::requestWithURL(server.URL("/0"));
    runRequest(request, delegate_);
    ASSERT_EQ(delegate_->events.back(), "failed");
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, TooMuchRedirectionErrorType);
    EXPECT_EQ(request->error()->localizedDescription(), "The request failed because it redirected too many times");
    EXPECT_EQ(server.requests().size(), 6u);
    EXPECT_EQ(delegate_->count("failed"), 1);
}

TEST_F(HttpRequestTest, KeptAliveConnectionIsReusedAndAServerCloseIsNot)
{
    struct Case {
        const char* name;
        std::string headers;
        int connections;
    };
    // HTTP/1.1 with no header, or with max=100, reuses one connection. max=5, a Keep-Alive without
    // max, and Connection: close each lead to a second connection.
    const std::vector<Case> cases = {
        { "http/1.1 default", "", 1 },
        { "keep-alive max 100", "Keep-Alive: timeout=15, max=100\r\n", 1 },
        { "keep-alive max 5", "Keep-Alive: timeout=15, max=5\r\n", 2 },
        { "keep-alive without max", "Keep-Alive: timeout=15\r\n", 2 },
        { "connection close", "Connection: close\r\n", 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string headers = c.headers;
        ScriptedServer server([headers](const ReceivedRequest&, int) { return httpResponse(200, "OK", "x", headers); });
        for (int i = 0; i < 2; ++i) {
            auto delegate = std::make_shared<RecordingDelegate>();
            auto request = HttpRequest::requestWithURL(server.URL("/k"));
            runRequest(request, delegate);
            ASSERT_EQ(delegate->events.back(), "finished");
        }
        // connectionCount is the number of connections the server accepted across both requests.
        EXPECT_EQ(server.connectionCount(), c.connections);
    }
}

TEST_F(HttpRequestTest, KeepAliveHeaderSetsReuseAndExpiry)
{
    struct Case {
        std::string headers;
        bool reusable;
        double timeout;
        bool http10 = false;
    };
    // The 15-second timeout is taken only when the connection is reusable; otherwise the timeout
    // stays at 60.
    for (const Case& c : std::vector<Case> { { "Keep-Alive: timeout=15, max=5\r\n", false, 60 },
                                             { "Keep-Alive: timeout=15, max=100\r\n", true, 15 },
                                             { "", true, 60 },
                                             { "Keep-Alive: timeout=15\r\n", false, 60 },
                                             // HTTP/1.0 keeps the connection only when asked, in any case.
                                             { "", false, 60, true },
                                             { "Connection: Keep-Alive\r\n", true, 60, true },
                                             { "Connection: KEEP-ALIVE\r\n", true, 60, true } }) {
        SCOPED_TRACE(c.headers + (c.http10 ? " (HTTP/1.0)" : ""));
        std::string response = httpResponse(200, "OK", "x", c.headers);
        if (c.http10)
            response.replace(0, 8, "HTTP/1.0");
        ScriptedServer server([response](const ReceivedRequest&, int) { return response; });
        auto delegate = std::make_shared<RecordingDelegate>();
        auto request = HttpRequest::requestWithURL(server.URL("/k"));
        runRequest(request, delegate);
        EXPECT_EQ(request->connectionCanBeReused(), c.reusable);
        EXPECT_EQ(request->persistentConnectionTimeoutSeconds(), c.timeout);
    }
}

TEST_F(HttpRequestTest, DroppedKeepAliveConnectionIsRetriedOnceOnANewOne)
{
    // Each connection answers its first request, then takes the next one and closes without a
    // word: the request that meets the dead kept-alive connection goes again on a fresh one.
    std::atomic<int> served { 0 };
    TestServer server([&](TestPeer& peer) {
        if (!peer.readRequest())
            return;
        peer.send(httpResponse(200, "OK", "r" + std::to_string(++served)));
        // Waits for the next request on this connection, then returns without answering, which
        // closes the connection.
        peer.readRequest();
    });
    auto url = *pf::URL::URLWithString(server.url("/d"));
    auto first = HttpRequest::requestWithURL(url);
    runRequest(first, delegate_);
    ASSERT_EQ(first->responseString(), "r1");
    auto delegate = std::make_shared<RecordingDelegate>();
    auto second = HttpRequest::requestWithURL(url);
    runRequest(second, delegate);
    ASSERT_EQ(delegate->events.back(), "finished");
    EXPECT_EQ(second->responseString(), "r2");
    // The retry counts once, and the server's second connection shows the retry did not reuse the
    // dead socket.
    EXPECT_EQ(second->retryCount(), 1);
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(HttpRequestTest, SecondDropOfTheConnectionFailsWithCode1)
{
    // Answers nothing after the first request of a connection, and the first request of every
    // later connection is dropped too.
    std::atomic<int> connections { 0 };
    TestServer server([&](TestPeer& peer) {
        if (!peer.readRequest())
            return;
        // Every connection after the first is closed as soon as its first request arrives, so the
        // retry after the dropped kept-alive connection also fails.
        if (++connections > 1)
            return; // dropped at once
        peer.send(httpResponse(200, "OK", "first"));
        peer.readRequest();
    });
    auto url = *pf::URL::URLWithString(server.url("/d"));
    auto first = HttpRequest::requestWithURL(url);
    runRequest(first, delegate_);
    ASSERT_EQ(first->responseString(), "first");
    auto delegate = std::make_shared<RecordingDelegate>();
    auto second = HttpRequest::requestWithURL(url);
    runRequest(second, delegate);
    ASSERT_EQ(delegate->events.back(), "failed");
    EXPECT_EQ(second->error()->code, ConnectionFailureErrorType);
    EXPECT_EQ(second->error()->localizedDescription(), "A connection failure occurred");
    // Both the dead kept-alive connection and the failed retry end up as a single reported
    // failure.
    EXPECT_EQ(delegate->count("failed"), 1);
}

TEST_F(HttpRequestTest, ChunkedAndGzipBodies)
{
    const std::string text(100000, 'z');
    const std::string packed = gzip(text);
    ScriptedServer server([&](const ReceivedRequest& r, int) {
        if (r.target == "/chunked")
            return std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
        return httpResponse(200, "OK", packed, "Content-Encoding: gzip\r\n");
    });
    auto chunked = HttpRequest::requestWithURL(server.URL("/chunked"));
    runRequest(chunked, delegate_);
    EXPECT_EQ(chunked->responseString(), "hello world");

    for (bool wait : { true, false }) {
        SCOPED_TRACE(wait ? "inflate afterwards" : "inflate as it arrives");
        auto delegate = std::make_shared<RecordingDelegate>();
        auto request = HttpRequest::requestWithURL(server.URL("/gzip"));
        request->setShouldWaitToInflateCompressedResponses(wait);
        runRequest(request, delegate);
        ASSERT_EQ(delegate->events.back(), "finished");
        EXPECT_TRUE(request->isResponseCompressed());
        EXPECT_EQ(request->responseString(), text);
        // When inflating afterwards, the raw data keeps the gzip bytes; when inflating as the data
        // arrives, it already holds the plain text.
        EXPECT_EQ(pf::stringFromData(request->rawResponseData()), wait ? packed : text);
    }
}

TEST_F(HttpRequestTest, StalledServerTimesOutAndARetrySucceeds)
{
    std::atomic<int> attempts { 0 };
    TestServer server([&](TestPeer& peer) {
        while (auto r = peer.readRequest()) {
            if (++attempts == 1) {
                // Holds the connection open without answering until the client's timeout closes
                // it.
                peer.waitForClientClose(); // never answers
                return;
            }
            peer.send(httpResponse(200, "OK", "late"));
        }
    });
    auto url = *pf::URL::URLWithString(server.url("/slow"));
    auto failing = HttpRequest::requestWithURL(url);
    failing->setTimeOutSeconds(0.3);
    runRequest(failing, delegate_);
    ASSERT_EQ(delegate_->events.back(), "failed");
    EXPECT_EQ(failing->error()->code, RequestTimedOutErrorType);
    EXPECT_EQ(failing->error()->localizedDescription(), "The request timed out");

    // Resetting the counter makes the retrying request's first attempt hang too, so only its retry
    // is answered.
    attempts = 0;
    auto delegate = std::make_shared<RecordingDelegate>();
    auto retrying = HttpRequest::requestWithURL(url);
    retrying->setTimeOutSeconds(0.3);
    retrying->setNumberOfTimesToRetryOnTimeout(1);
    runRequest(retrying, delegate);
    ASSERT_EQ(delegate->events.back(), "finished");
    EXPECT_EQ(retrying->responseString(), "late");
    EXPECT_EQ(retrying->retryCount(), 1);
    // Each attempt reports "started" again, so one retry gives two.
    EXPECT_EQ(delegate->count("started"), 2);
}

TEST_F(HttpRequestTest, CancelReportsOneFailure)
{
    TestServer server([](TestPeer& peer) {
        if (peer.readRequest())
            peer.waitForClientClose();
    });
    auto request = HttpRequest::requestWithURL(*pf::URL::URLWithString(server.url("/hang")));
    request->setDelegate(delegate_);
    request->startAsynchronous();
    pf::test::runMainLoopUntil([&] { return delegate_->count("started") == 1; });
    request->cancel();
    // A second cancel must add no second failure report.
    request->cancel();
    pf::test::runMainLoopUntil([&] { return delegate_->done && request->isCancelled(); });
    // Runs the loop a further 0.1 seconds so that a late duplicate report would still be counted.
    pf::test::runMainLoopUntil([] { return false; }, 0.1);
    EXPECT_EQ(delegate_->count("failed"), 1);
    EXPECT_EQ(request->error()->code, RequestCancelledErrorType);
    EXPECT_TRUE(request->isCancelled());
    EXPECT_TRUE(request->isFinished());
}

TEST_F(HttpRequestTest, ClearedDelegateHearsNothing)
{
    TestServer server([](TestPeer& peer) {
        if (peer.readRequest())
            peer.waitForClientClose();
    });
    auto request = HttpRequest::requestWithURL(*pf::URL::URLWithString(server.url("/hang")));
    bool blockRan = false;
    request->setFailedBlock([&] { blockRan = true; });
    request->setDelegate(delegate_);
    request->startAsynchronous();
    pf::test::runMainLoopUntil([&] { return delegate_->count("started") == 1; });
    // The request still ends with a cancellation error, but neither the delegate nor the failed
    // block is told.
    request->clearDelegatesAndCancel();
    pf::test::runMainLoopUntil([&] { return request->isFinished(); });
    pf::test::runMainLoopUntil([] { return false; }, 0.1);
    EXPECT_EQ(delegate_->count("failed"), 0);
    EXPECT_FALSE(blockRan);
    EXPECT_EQ(request->error()->code, RequestCancelledErrorType);
}

TEST_F(HttpRequestTest, MissingOrBadURLFailsWithCode5)
{
    // Covers both a request with no URL at all and one with a scheme it cannot handle.
    for (auto url : { std::optional<pf::URL>(), pf::URL::URLWithString("ftp://example.invalid/x") }) {
        auto delegate = std::make_shared<RecordingDelegate>();
        auto request = HttpRequest::requestWithURL(url);
        runRequest(request, delegate);
        // It fails before starting, so "failed" is the only event; there is no "started".
        EXPECT_EQ(delegate->events, (std::vector<std::string> { "failed" }));
        EXPECT_EQ(request->error()->code, UnableToCreateRequestErrorType);
        EXPECT_EQ(request->error()->localizedDescription(), "Unable to create request (bad url?)");
    }
}

TEST_F(HttpRequestTest, SynchronousRequestOnTheMainThreadReportsBeforeReturning)
{
    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "sync"); });
    auto request = HttpRequest::requestWithURL(server.URL("/s"));
    request->setDelegate(delegate_);
    request->startSynchronous();
    // On the main thread, every delegate event is delivered before startSynchronous returns.
    EXPECT_EQ(delegate_->events, (std::vector<std::string> { "started", "headers", "finished" }));
    EXPECT_EQ(request->responseString(), "sync");
    EXPECT_FALSE(request->inProgress());
}

// A synchronous request returns once it has ended, whichever thread ended it: cancelled from
// another thread, cancelled from the main thread while it runs on a thread of its own, or timed
// out. Should one not return by itself within the cap, the test wakes its thread by force so that
// it fails instead of hanging. Time is virtual: it moves only when the test times a request out.
TEST_F(HttpRequestTest, SynchronousRequestReturnsWhenCancelledOrTimedOut)
{
    struct Case {
        const char* name;
        bool onMainThread;
        bool timeOut;
        long code;
    };
    // From here, time passes only when the test advances it, so a timeout fires only through
    // Clock::advance below.
    pf::Clock::useVirtualTime();
    for (const Case& c : { Case { "on the main thread, cancelled from another", true, false, RequestCancelledErrorType },
                           Case { "on another thread, cancelled from the main thread", false, false, RequestCancelledErrorType },
                           Case { "on the main thread, timed out", true, true, RequestTimedOutErrorType },
                           Case { "on another thread, timed out", false, true, RequestTimedOutErrorType } }) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::condition_variable changed;
        bool asked = false;
        bool returned = false;
        // The run loop of the thread inside startSynchronous, kept so that a request that never
        // returns can be woken by stopping this loop.
        std::shared_ptr<pf::RunLoop> callerLoop;
        TestServer server([&](TestPeer& peer) {
            if (!peer.readRequest())
                return;
            {
                std::lock_guard lock(mutex);
                asked = true;
            }
            changed.notify_all();
            peer.waitForClientClose(); // never answers
        });
        auto request = HttpRequest::requestWithURL(*pf::URL::URLWithString(server.url("/hang")));
        const auto cap = std::chrono::duration<double>(pf::test::kRealTimeCapSeconds);
        // Ends the request once the server has it; answers whether it then returned by itself.
        auto endAndAwaitReturn = [&] {
            std::unique_lock lock(mutex);
            // Waits until the server holds the request, so the cancel or timeout hits a request
            // that is already in flight.
            changed.wait_for(lock, cap, [&] { return asked; });
            lock.unlock();
            if (c.timeOut)
                pf::Clock::advance(request->timeOutSeconds() + 1);
            else
                request->cancel();
            lock.lock();
            if (changed.wait_for(lock, cap, [&] { return returned; }))
                return true;
            // Forcing phase: the loop is stopped every 10 milliseconds until startSynchronous
            // returns, and false records that it did not return by itself.
            while (!returned) {
                if (callerLoop)
                    callerLoop->stop();
                changed.wait_for(lock, std::chrono::milliseconds(10));
            }
            return false;
        };
        auto runSynchronously = [&] {
            {
                std::lock_guard lock(mutex);
                // Stored under the mutex, because the ending thread reads it when it forces a
                // wake-up.
                callerLoop = pf::RunLoop::currentShared();
            }
            request->startSynchronous();
            {
                std::lock_guard lock(mutex);
                returned = true;
            }
            changed.notify_all();
        };
        bool returnedByItself = false;
        // In the main-thread cases the test thread makes the synchronous call and a helper thread
        // ends it; the other cases swap these roles.
        if (c.onMainThread) {
            std::thread other([&] { returnedByItself = endAndAwaitReturn(); });
            runSynchronously();
            other.join();
        } else {
            std::thread caller(runSynchronously);
            returnedByItself = endAndAwaitReturn();
            caller.join();
        }
        EXPECT_TRUE(returnedByItself);
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code, c.code);
        EXPECT_FALSE(request->inProgress());
    }
    leaveVirtualTime();
}

TEST_F(HttpRequestTest, ResponseStringUsesTheCharset)
{
    const std::string latin1Bytes = "caf\xe9";
    struct Case {
        std::string contentType;
        std::string body;
        std::optional<std::string> text;
    };
    // Declared UTF-8 is used as given. Without a charset, or with an unknown one, the Latin-1 byte
    // for é becomes its UTF-8 form. Bytes that are invalid for a declared UTF-8 give no string at
    // all.
    const std::vector<Case> cases = {
        { "text/plain; charset=utf-8", "caf\xc3\xa9", "caf\xc3\xa9" },
        { "text/plain", latin1Bytes, "caf\xc3\xa9" },
        { "text/plain; charset=no-such-charset", latin1Bytes, "caf\xc3\xa9" },
        { "text/plain; charset=utf-8", latin1Bytes, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        // The server lambda takes a copy of the case by value, so the case does not have to
        // outlive the server.
        Case copy = c;
        ScriptedServer server([copy](const ReceivedRequest&, int) {
            return httpResponse(200, "OK", copy.body, "Content-Type: " + copy.contentType + "\r\n");
        });
        auto delegate = std::make_shared<RecordingDelegate>();
        auto request = HttpRequest::requestWithURL(server.URL("/t"));
        runRequest(request, delegate);
        EXPECT_EQ(request->responseString(), c.text);
    }
}

TEST_F(HttpRequestTest, DownloadProgressCountsTheContentLength)
{
    TestServer server([](TestPeer& peer) {
        if (peer.readRequest())
            peer.send("HTTP/1.1 200 OK\r\nContent-Length: 16\r\nConnection: close\r\n\r\n0123456789abcdef");
    });
    auto request = HttpRequest::requestWithURL(*pf::URL::URLWithString(server.url("/h")));
    request->setDownloadProgressDelegate(delegate_);
    runRequest(request, delegate_);
    EXPECT_EQ(request->contentLength(), 16u);
    EXPECT_EQ(delegate_->downloadSize, 16);
    EXPECT_EQ(delegate_->bytesReceived, 16);
    EXPECT_FLOAT_EQ(delegate_->lastProgress, 1.0f);
}

TEST_F(HttpRequestTest, AuthenticationChallengeWithoutCredentialsFailsWithCode3)
{
    ScriptedServer server([](const ReceivedRequest& r, int) {
        // Only one fixed Authorization value is accepted; any other request gets a 401 with a
        // Basic challenge.
        if (r.headers.value("Authorization") == "Basic dXNlcjpwYXNz")
            return httpResponse(200, "OK", "welcome");
        return httpResponse(401, "Unauthorized", "no", "WWW-Authenticate: Basic realm=\"x\"\r\n");
    });
    auto request = HttpRequest::requestWithURL(server.URL("/auth"));
    runRequest(request, delegate_);
    // With no credentials and no delegate to supply them, the challenge ends the request with an
    // authentication error.
    ASSERT_EQ(delegate_->events.back(), "failed");
    EXPECT_EQ(request->error()->code, AuthenticationErrorType);
    EXPECT_EQ(request->error()->localizedDescription(), "Authentication needed");

    // Credentials set on the request go out before any challenge.
    auto delegate = std::make_shared<RecordingDelegate>();
    auto withCredentials = HttpRequest::requestWithURL(server.URL("/auth"));
    withCredentials->setUsername("user");
    withCredentials->setPassword("pass");
    runRequest(withCredentials, delegate);
    EXPECT_EQ(withCredentials->responseString(), "welcome");
}

TEST_F(HttpRequestTest, CookiesGoBackToTheServer)
{
    ScriptedServer server([](const ReceivedRequest& r, int) {
        // /set stores a session cookie, and any other path echoes the request's Cookie header, or
        // "none" if there is none.
        if (r.target == "/set")
            return httpResponse(200, "OK", "", "Set-Cookie: session=abc; Path=/\r\n");
        return httpResponse(200, "OK", r.headers.value("Cookie").value_or("none"));
    });
    auto set = HttpRequest::requestWithURL(server.URL("/set"));
    runRequest(set, delegate_);
    ASSERT_EQ(set->responseCookies().size(), 1u);
    // The cookie lands in the class-wide session store, which is why the later request sends it
    // without being told to.
    auto session = HttpRequest::sessionCookies();
    EXPECT_TRUE(std::any_of(session.begin(), session.end(), [](const pf::HttpCookie& c) { return c.name == "session"; }));

    auto delegate = std::make_shared<RecordingDelegate>();
    auto echo = HttpRequest::requestWithURL(server.URL("/echo"));
    runRequest(echo, delegate);
    EXPECT_EQ(echo->responseString(), "session=abc");

    // Clearing the session drops the stored cookie, so the next echo gets no Cookie header.
    HttpRequest::clearSession();
    auto third = std::make_shared<RecordingDelegate>();
    auto after = HttpRequest::requestWithURL(server.URL("/echo"));
    runRequest(after, third);
    EXPECT_EQ(after->responseString(), "none");
}
