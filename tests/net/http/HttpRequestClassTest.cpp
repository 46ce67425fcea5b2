/*
 * Tests HttpRequest's class-wide helpers and shared state, then how running requests report and
 * schedule. Codec cases check base64, RFC 1123 date parsing and Content-Type splitting. Class
 * cases cover the user agent built from a bundle's Info.plist, the session cookie list, setting
 * round trips, and the process-wide bandwidth budget under virtual time and injected reachability.
 * Routing cases use local servers to check redirect and finish selectors, the order in which
 * delegate, queue and block hear of an end, HEAD probes, at most four requests at once, run-loop
 * spinning and the activity indicator. Tests that change environment variables, the clock,
 * bandwidth or cookies put them back.
 */
#include "net/http/HttpInputStream.h"
#include "net/http/HttpRequest.h"
#include "tests/net/http/HttpTestSupport.h"
#include "tests/support/TestCertificates.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/net/HttpConnection.h"
#include "platform/net/InjectedReachabilityBackend.h"
#include "platform/net/NetworkReachability.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace tk::test;
using pf::Data;

// Output is always a whole number of four-character groups: one input byte gives two characters
// plus "==", two give three plus "=", three give four with no padding, and empty input gives empty
// output.
TEST(HttpRequestCodecs, Base64PadsToWholeQuads)
{
    struct Case {
        std::string in;
        std::string out;
    };
    for (const Case& c : std::vector<Case> { { "", "" }, { "a", "YQ==" }, { "ab", "YWI=" }, { "abc", "YWJj" },
                                             { "user:pass", "dXNlcjpwYXNz" }, { "\xff\xfe\xfd\xfc", "//79/A==" } })
        EXPECT_EQ(HttpRequest::base64forData(pf::dataFromString(c.in)), c.out) << c.in;
}

// Accepted forms: the full form with a weekday; the form without a weekday; minutes without
// seconds, whose seconds read as zero (37 seconds less than 08:49:37); and a numeric offset,
// turned to UTC so 10:49:37 +0200 is 08:49:37 GMT. A full weekday name with dashes and a two-digit
// year, plain text, and an unknown month all give no date.
TEST(HttpRequestCodecs, RFC1123Dates)
{
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const std::vector<Case> cases = {
        { "Sun, 06 Nov 1994 08:49:37 GMT", 784111777 },
        { "06 Nov 1994 08:49:37 GMT", 784111777 },
        { "Sun, 06 Nov 1994 08:49 GMT", 784111740 },
        { "Sun, 06 Nov 1994 10:49:37 +0200", 784111777 },
        { "Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt },
        { "not a date", std::nullopt },
        { "Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt },
    };
    for (const Case& c : cases) {
        auto date = HttpRequest::dateFromRFC1123String(c.text);
        // ASSERT stops the case before c.seconds is dereferenced when the parser and the case
        // disagree about having a date.
        ASSERT_EQ(date.has_value(), c.seconds.has_value()) << c.text;
        if (date) {
            EXPECT_EQ(date->timeIntervalSince1970(), *c.seconds) << c.text;
        }
    }
}

// Both out-parameters start at sentinels ("unset" and 99), so a case that expects a sentinel back
// shows the parser did not write that parameter. A missing Content-Type writes neither, and an
// unknown or empty charset leaves the encoding alone. The MIME type is trimmed and cut at the
// first semicolon. The charset key matches in any case, as CHARSET=gb2312 does.
TEST(HttpRequestCodecs, ContentTypeGivesMimeTypeAndCharset)
{
    struct Case {
        std::optional<std::string> contentType;
        std::string mimeType;
        pf::StringEncoding encoding;
    };
    const std::vector<Case> cases = {
        { std::nullopt, "unset", 99 },
        { " text/html ", "text/html", 99 },
        { "text/html; charset=UTF-8", "text/html", pf::Encoding::UTF8 },
        { "text/plain;CHARSET=gb2312; format=flowed", "text/plain", pf::Encoding::EUC_CN },
        { "text/plain; charset=klingon", "text/plain", 99 },
        { "text/plain; charset=", "text/plain", 99 },
    };
    for (const Case& c : cases) {
        std::string mime = "unset";
        pf::StringEncoding encoding = 99;
        HttpRequest::parseMimeType_andResponseEncoding_fromContentType(&mime, &encoding, c.contentType);
        EXPECT_EQ(mime, c.mimeType) << c.contentType.value_or("nil");
        EXPECT_EQ(encoding, c.encoding) << c.contentType.value_or("nil");
    }
}

// Each case writes an Info.plist into a fresh folder and points TK_RESOURCES_DIR at it, so
// defaultUserAgentString reads that bundle. The name is CFBundleDisplayName, or CFBundleName when
// that is missing. A build of 27 against a short version of 1.0 adds " rv:27", while a build of
// 1.0 adds nothing. A bundle with no name gives no agent at all.
TEST(HttpRequestClass, UserAgentFromTheBundle)
{
    struct Case {
        std::string keys;
        std::optional<std::string> start;
    };
    // The expected device part: model, system name and version, and locale identifier, in
    // parentheses after the bundle part.
    const std::string device = " (" + pf::DeviceInfo::model() + "; " + pf::DeviceInfo::systemName() + " " + pf::DeviceInfo::systemVersion() + "; "
        + pf::DeviceInfo::currentLocaleIdentifier() + ")";
    const std::vector<Case> cases = {
        { "<key>CFBundleDisplayName</key><string>Game</string><key>CFBundleShortVersionString</key><string>1.0</string>"
          "<key>CFBundleVersion</key><string>1.0</string>",
            "Game 1.0" },
        { "<key>CFBundleName</key><string>game</string><key>CFBundleShortVersionString</key><string>1.0</string>"
          "<key>CFBundleVersion</key><string>27</string>",
            "game 1.0 rv:27" },
        { "<key>CFBundleShortVersionString</key><string>1.0</string>", std::nullopt },
    };
    // The variable is copied before it is changed, and restored (or unset if it was unset) after
    // the loop, so later tests see the environment they started with.
    const char* old = std::getenv("TK_RESOURCES_DIR");
    std::string saved = old ? old : "";
    for (const Case& c : cases) {
        auto folder = *pf::FileManager::createUniqueTemporaryDirectory("bundle");
        pf::FileManager::writeContents(folder + "/Info.plist",
            pf::dataFromString("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + c.keys + "</dict></plist>"), false);
        ::setenv("TK_RESOURCES_DIR", folder.c_str(), 1);
        auto agent = HttpRequest::defaultUserAgentString();
        // The folder is removed before the checks, so a failing ASSERT leaves no folder behind.
        std::filesystem::remove_all(folder);
        ASSERT_EQ(agent.has_value(), c.start.has_value()) << c.keys;
        if (agent) {
            EXPECT_EQ(*agent, *c.start + device);
            // A change of locale shows in the next agent, with the same bundle.
            const char* oldLocale = std::getenv("LC_ALL");
            std::string savedLocale = oldLocale ? oldLocale : "";
            ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
            auto french = HttpRequest::defaultUserAgentString();
            ASSERT_TRUE(french);
            // Eight characters is the length of "; fr_FR)", the tail that carries the locale.
            EXPECT_EQ(french->substr(french->size() - 8), "; fr_FR)");
            // LC_ALL is restored before the next check, unset if it was unset before.
            if (oldLocale)
                ::setenv("LC_ALL", savedLocale.c_str(), 1);
            else
                ::unsetenv("LC_ALL");
            // With the locale back, the agent is the same as the first one again.
            EXPECT_EQ(HttpRequest::defaultUserAgentString(), agent);
        }
    }
    if (old)
        ::setenv("TK_RESOURCES_DIR", saved.c_str(), 1);
    else
        ::unsetenv("TK_RESOURCES_DIR");
}

// Cookies with the same name, domain and path replace one another. b replaces a (both have no
// path) and lands at the end, while other, on path /x, stays, so the list reads "3" then "2".
TEST(HttpRequestClass, SessionCookieWithTheSameIdentityReplacesTheListedOne)
{
    // The class-wide list is emptied at the start and again at the end, so this test neither sees
    // nor leaves cookies.
    HttpRequest::setSessionCookies({});
    auto cookie = [](const char* value, const char* path) {
        pf::HttpCookie c;
        c.name = "id";
        c.value = value;
        c.domain = "example.com";
        // A null path leaves the cookie's default path, which a and b share.
        if (path)
            c.path = path;
        return c;
    };
    pf::HttpCookie a = cookie("1", nullptr);
    pf::HttpCookie b = cookie("2", nullptr);
    pf::HttpCookie other = cookie("3", "/x");
    HttpRequest::addSessionCookie(a);
    HttpRequest::addSessionCookie(other);
    HttpRequest::addSessionCookie(b);
    auto cookies = HttpRequest::sessionCookies();
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0].value, "3");
    EXPECT_EQ(cookies[1].value, "2");
    HttpRequest::setSessionCookies({});
}

// Every setting reads back what was set; the last counts read what the last progress step counted.
TEST(HttpRequestClass, SettingsReadBackWhatWasSet)
{
    clearProxyEnvironment();
    tk::test::TestCertificates certificates;
    // Any TLS identity will do for the round trips; this one is built from the test authority's
    // certificate.
    auto identity = pf::TlsIdentity::certificateWithPEM(certificates.authority().certificate);
    ASSERT_TRUE(identity);
    // Port 9 with no server: this request is never started, so only its getters and setters run.
    auto request = HttpRequest::requestWithURL(pf::URL::URLWithString("http://127.0.0.1:9/settings"));
    EXPECT_TRUE(request->shouldResetUploadProgress());
    request->setShouldResetUploadProgress(false);
    EXPECT_FALSE(request->shouldResetUploadProgress());
    EXPECT_EQ(request->clientCertificateIdentity(), nullptr);
    request->setClientCertificateIdentity(identity);
    EXPECT_EQ(request->clientCertificateIdentity(), identity);
    request->setClientCertificates({ identity });
    EXPECT_EQ(request->clientCertificates(), (std::vector<std::shared_ptr<pf::TlsIdentity>> { identity }));
    // No PAC URL is set until one is given.
    EXPECT_FALSE(request->PACurl());
    request->setPACurl(pf::URL::URLWithString("http://127.0.0.1:9/proxy.pac"));
    EXPECT_EQ(request->PACurl(), pf::URL::URLWithString("http://127.0.0.1:9/proxy.pac"));
    // With no compressed body file, the path reads as an empty string.
    EXPECT_EQ(request->compressedPostBodyFilePath(), "");
    request->setCompressedPostBodyFilePath("/tmp/body.gz");
    EXPECT_EQ(request->compressedPostBodyFilePath(), "/tmp/body.gz");
    EXPECT_EQ(request->runLoopMode(), pf::kDefaultRunLoopMode);
    request->setRunLoopMode("TestMode");
    EXPECT_EQ(request->runLoopMode(), "TestMode");

    // Five bytes of body and no request body, so after the run the last step read 5 and sent 0.
    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "12345"); });
    auto counted = HttpRequest::requestWithURL(server.URL("/count"));
    // Before any progress both counts are zero.
    EXPECT_EQ(counted->lastBytesRead(), 0u);
    EXPECT_EQ(counted->lastBytesSent(), 0u);
    runRequest(counted, std::make_shared<RecordingDelegate>());
    EXPECT_EQ(counted->lastBytesRead(), 5u);
    EXPECT_EQ(counted->lastBytesSent(), 0u);
}

// Each test runs on virtual time with bandwidth recording on. TearDown turns WWAN throttling off,
// removes the injected reachability backend and leaves virtual time, so later tests run on the
// real clock.
class BandwidthAccounting : public ::testing::Test {
protected:
    void SetUp() override
    {
        pf::Clock::useVirtualTime();
        HttpRequest::recordBandwidthUsage();
    }
    void TearDown() override
    {
        HttpRequest::setShouldThrottleBandwidthForWWAN(false);
        pf::NetworkReachability::setBackend(nullptr);
        leaveVirtualTime();
    }
};

TEST_F(BandwidthAccounting, BudgetPerSecondAndAverage)
{
    // A budget of 1000 bytes per second. One upload read may take at most a quarter of the budget,
    // and no more than what is left of this second. With 900 used, 100 are left. With 600 more
    // (1500 in all), nothing is left.
    HttpRequest::setMaxBandwidthPerSecond(1000);
    EXPECT_TRUE(HttpRequest::isBandwidthThrottled());
    EXPECT_EQ(HttpRequest::maxUploadReadLength(), 250u); // a quarter of the budget
    HttpRequest::incrementBandwidthUsedInLastSecond(900);
    EXPECT_EQ(HttpRequest::maxUploadReadLength(), 100u); // what is left this second
    HttpRequest::incrementBandwidthUsedInLastSecond(600);
    EXPECT_EQ(HttpRequest::maxUploadReadLength(), 0u);
    // One virtual second passes; measuring then closes that second, so the per-second count starts
    // again.
    pf::Clock::advance(1.0);
    HttpRequest::measureBandwidthUsage(); // the second ended: 1500 recorded
    EXPECT_EQ(HttpRequest::averageBandwidthUsedPerSecond(), 750u); // (0 + 1500) / 2
    EXPECT_EQ(HttpRequest::maxUploadReadLength(), 250u);
    // A budget of zero means no limit.
    HttpRequest::setMaxBandwidthPerSecond(0);
    EXPECT_FALSE(HttpRequest::isBandwidthThrottled());
}

TEST_F(BandwidthAccounting, MobileNetworkThrottlingFollowsReachability)
{
    // An injected backend lets the test report a mobile connection and then change it.
    auto backend = std::make_shared<pf::InjectedReachabilityBackend>();
    backend->setFlags(pf::ReachabilityFlag::Reachable | pf::ReachabilityFlag::IsWWAN);
    pf::NetworkReachability::setBackend(backend);
    // With WWAN throttling on and the device on a mobile network, the class sets its own budget of
    // 14800 bytes per second.
    HttpRequest::setShouldThrottleBandwidthForWWAN(true);
    EXPECT_EQ(HttpRequest::maxBandwidthPerSecond(), 14800u);
    EXPECT_TRUE(HttpRequest::isBandwidthThrottled());
    backend->setFlags(pf::ReachabilityFlag::Reachable); // the device moves to Wi-Fi
    // The reachability change reaches HttpRequest through the main loop, so the loop runs for up
    // to two seconds until throttling lifts.
    pf::test::runMainLoopUntil([] { return !HttpRequest::isBandwidthThrottled(); }, 2);
    EXPECT_FALSE(HttpRequest::isBandwidthThrottled()); // on Wi-Fi there is no limit
    HttpRequest::setShouldThrottleBandwidthForWWAN(false);
    // Turning WWAN throttling off also clears the budget it set.
    EXPECT_EQ(HttpRequest::maxBandwidthPerSecond(), 0u);
}

// Body stream reads obey the same budget. At 4000 per second a read gets at most 1000. A request
// for 500 is met in full, leaving 1500 of the 4000 used. With no limit, the 8192-byte buffer fills
// from the 8500 bytes still unread.
TEST_F(BandwidthAccounting, ThrottledBodyStreamReadsWithinTheBudget)
{
    HttpRequest::setMaxBandwidthPerSecond(4000);
    auto stream = HttpInputStream::inputStreamWithData_request(Data(10000, 'x'), {});
    ASSERT_TRUE(stream->open());
    std::uint8_t buffer[8192];
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 1000); // a quarter of 4000
    EXPECT_EQ(stream->read(buffer, 500), 500);           // asked less than allowed
    HttpRequest::setMaxBandwidthPerSecond(0);
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 8192);
}

class HttpRequestRouting : public ::testing::Test {
protected:
    // Proxy settings from the environment are cleared so requests reach the loopback servers
    // directly.
    void SetUp() override { clearProxyEnvironment(); }
    void TearDown() override { pf::HttpConnection::closeAllIdleConnections(); }
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

namespace {

// Stands in for the delegate and also decides redirects: it records the URL the request was about
// to follow, logs "will redirect", and sends the request to target instead.
class RedirectDecider : public RecordingDelegate {
public:
    std::optional<pf::URL> asked;
    std::optional<pf::URL> target;
    void decide(HttpRequest& request, const pf::URL& url)
    {
        asked = url;
        events.push_back("will redirect");
        // Precondition: target is set before a redirect arrives, since it is dereferenced here.
        request.redirectToURL(*target);
    }
};

} // namespace

TEST_F(HttpRequestRouting, WillRedirectSelectorDecidesWhereToGo)
{
    // /a redirects to /b; every other path answers with its own path, so the body names the path
    // finally fetched.
    ScriptedServer server([](const ReceivedRequest& r, int) {
        if (r.target == "/a")
            return httpResponse(302, "Found", "", "Location: /b\r\n");
        return httpResponse(200, "OK", r.target);
    });
    auto decider = std::make_shared<RedirectDecider>();
    decider->target = server.URL("/c");
    auto request = HttpRequest::requestWithURL(server.URL("/a"));
    // The selector holds the decider weakly; the test's shared_ptr keeps it alive for the run.
    request->setWillRedirectSelector(pf::Selector<HttpRequest&, const pf::URL&>(std::weak_ptr<RedirectDecider>(decider), &RedirectDecider::decide));
    runRequest(request, decider);
    ASSERT_EQ(decider->events.back(), "finished");
    // The selector saw /b from the Location header, yet the body "/c" shows the request went where
    // the decider sent it.
    EXPECT_EQ(decider->asked->absoluteString(), server.url("/b"));
    EXPECT_EQ(request->responseString(), "/c");
}

// A custom finish selector replaces the delegate's own finish report: the events end with
// "custom", with no "finished".
TEST_F(HttpRequestRouting, CustomFinishSelectorReceivesTheReport)
{
    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "x"); });
    struct Owner : RecordingDelegate {
        void done(HttpRequest&)
        {
            events.push_back("custom");
            // The custom method must mark the end itself, since the usual finish method, which
            // would otherwise mark it, is not called.
            RecordingDelegate::done = true;
        }
    };
    auto owner = std::make_shared<Owner>();
    auto request = HttpRequest::requestWithURL(server.URL("/x"));
    request->setDidFinishSelector(pf::Selector<HttpRequest&>(std::weak_ptr<Owner>(owner), &Owner::done));
    runRequest(request, owner);
    EXPECT_EQ(owner->events, (std::vector<std::string> { "started", "headers", "custom" }));
}

TEST_F(HttpRequestRouting, QueueHearsAfterTheDelegateAndBeforeTheBlock)
{
    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "x"); });
    std::vector<std::string> order;
    // A queue that only logs that it heard of the end.
    struct Queue : HttpRequestQueue {
        std::vector<std::string>* order;
        void requestFinished(HttpRequest&) override { order->push_back("queue"); }
    };
    struct Delegate : RecordingDelegate {
        std::vector<std::string>* order;
        // Logs first, then lets the base record its events and end flag.
        void requestFinished(HttpRequest& r) override
        {
            order->push_back("delegate");
            RecordingDelegate::requestFinished(r);
        }
    };
    auto queue = std::make_shared<Queue>();
    queue->order = &order;
    auto delegate = std::make_shared<Delegate>();
    delegate->order = &order;
    auto request = HttpRequest::requestWithURL(server.URL("/q"));
    request->setQueue(queue);
    request->setCompletionBlock([&] { order.push_back("block"); });
    runRequest(request, delegate);
    // The queue and the block may report after runRequest returns, so the loop runs until all
    // three have.
    pf::test::runMainLoopUntil([&] { return order.size() == 3; });
    EXPECT_EQ(order, (std::vector<std::string> { "delegate", "queue", "block" }));
}

// HEADRequest makes a probe tied to main. Its headers (here Content-Length 1234) land on main,
// while neither the probe's delegate nor main's hears anything. When the probe's main request has
// no URL, the failure is reported once, through main's delegate, with the error on main.
TEST_F(HttpRequestRouting, HeadProbeReportsNothingItselfAndFailsItsMainRequest)
{
    ScriptedServer server([](const ReceivedRequest& r, int) {
        // HEAD gets headers only: a length and no body.
        if (r.method == "HEAD")
            return std::string("HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n");
        return httpResponse(200, "OK", "x");
    });
    auto main = HttpRequest::requestWithURL(server.URL("/m"));
    main->setDelegate(delegate_);
    auto probe = main->HEADRequest();
    auto probeDelegate = std::make_shared<RecordingDelegate>();
    probe->setDelegate(probeDelegate);
    probe->startAsynchronous();
    pf::test::runMainLoopUntil([&] { return probe->isFinished(); });
    // Runs the loop a further 0.05 seconds so a late report would be recorded before the checks.
    pf::test::runMainLoopUntil([] { return false; }, 0.05);
    EXPECT_TRUE(probeDelegate->events.empty());
    EXPECT_TRUE(delegate_->events.empty());
    EXPECT_EQ(main->contentLength(), 1234u);
    EXPECT_EQ(server.requests().back().method, "HEAD");

    // A request with no URL cannot be created, which the probe's start turns into the main
    // request's failure.
    auto failingMain = HttpRequest::requestWithURL(std::nullopt);
    auto failingDelegate = std::make_shared<RecordingDelegate>();
    failingMain->setDelegate(failingDelegate);
    auto failingProbe = failingMain->HEADRequest();
    failingProbe->startAsynchronous();
    pf::test::runMainLoopUntil([&] { return failingDelegate->done; });
    EXPECT_EQ(failingDelegate->events, (std::vector<std::string> { "failed" }));
    EXPECT_EQ(failingMain->error()->code, UnableToCreateRequestErrorType);
}

TEST_F(HttpRequestRouting, FourRequestsRunAtOnce)
{
    // Each response waits until four requests have arrived: a fifth never gets in before one ends.
    std::atomic<int> arrived { 0 };
    std::atomic<int> served { 0 };
    std::atomic<int> maxWaiting { 0 };
    std::mutex mutex;
    std::condition_variable allIn;
    TestServer server([&](TestPeer& peer) {
        while (peer.readRequest()) {
            std::unique_lock lock(mutex);
            // Each handler counts itself in and waits up to two seconds, until four are waiting or
            // until served plus waiting reaches six. The second condition lets the last two
            // through: with four served and two waiting, the sum is six.
            int n = ++arrived;
            // maxWaiting keeps the highest count seen together; it is updated under the mutex, as
            // every change of arrived is.
            maxWaiting = std::max(maxWaiting.load(), n);
            allIn.notify_all();
            allIn.wait_for(lock, std::chrono::seconds(2), [&] { return arrived.load() >= 4 || served.load() + arrived.load() >= 6; });
            // The lock is released before sending so other handlers can count in and be woken
            // meanwhile.
            lock.unlock();
            peer.send(httpResponse(200, "OK", "x"));
            std::lock_guard again(mutex);
            // Moving one from arrived to served and waking the waiters lets handlers held by the
            // six-in-all rule check again.
            --arrived;
            ++served;
            allIn.notify_all();
        }
    });
    std::vector<std::shared_ptr<RecordingDelegate>> delegates;
    for (int i = 0; i < 6; ++i) {
        auto delegate = std::make_shared<RecordingDelegate>();
        auto request = HttpRequest::requestWithURL(*pf::URL::URLWithString(server.url("/p" + std::to_string(i))));
        request->setDelegate(delegate);
        request->startAsynchronous();
        delegates.push_back(delegate);
    }
    pf::test::runMainLoopUntil([&] { return std::all_of(delegates.begin(), delegates.end(), [](auto& d) { return d->done; }); });
    for (auto& d : delegates)
        EXPECT_EQ(d->events.back(), "finished");
    // Exactly four: four requests ran together, and a fifth never arrived while they did.
    EXPECT_EQ(maxWaiting.load(), 4);
}

// The network thread spins before sleeping while a request is in flight (until the main thread has
// run its reports), the main thread while exactly one awaits its end report; neither once all have
// ended, however they ended: an idle thread that went on spinning would burn a CPU for nothing.
TEST_F(HttpRequestRouting, ThreadsSpinOnlyWhileARequestIsInFlight)
{
    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "x"); });
    auto& mainLoop = pf::RunLoop::main();
    auto& networkLoop = HttpRequest::threadForRequest(nullptr);
    // The pair is (main thread, network thread): whether each spins while it waits.
    auto spinning = [&] { return std::pair(mainLoop.spinsWhileWaiting(), networkLoop.spinsWhileWaiting()); };
    // Runs the main loop until neither thread spins, and tells whether that happened.
    auto idle = [&] { return pf::test::runMainLoopUntil([&] { return spinning() == std::pair(false, false); }); };
    // The threads must start idle, or the later checks would prove nothing.
    ASSERT_TRUE(idle());

    std::pair<bool, bool> started, ended;
    auto one = HttpRequest::requestWithURL(server.URL("/one"));
    // The blocks record the spinning state at the request's start and at its end.
    one->setStartedBlock([&] { started = spinning(); });
    one->setCompletionBlock([&] { ended = spinning(); });
    runRequest(one, delegate_);
    // While the request is in flight, both threads spin.
    EXPECT_EQ(started, std::pair(true, true));
    // Its end reported, the main thread no longer waits for it; the network thread waits for what
    // the caller does next.
    EXPECT_EQ(ended, std::pair(false, true));
    EXPECT_TRUE(idle());

    // Several at once, one failing at the start and one cancelled.
    std::vector<std::shared_ptr<RecordingDelegate>> delegates;
    std::vector<std::shared_ptr<HttpRequest>> requests;
    for (int i = 0; i < 6; ++i) {
        // Request 0 has no URL and fails at the start; request 5 is cancelled right after it
        // starts.
        auto request = i == 0 ? HttpRequest::requestWithURL(std::nullopt) : HttpRequest::requestWithURL(server.URL("/" + std::to_string(i)));
        delegates.push_back(std::make_shared<RecordingDelegate>());
        request->setDelegate(delegates.back());
        request->startAsynchronous();
        requests.push_back(request);
    }
    requests[5]->cancel();
    EXPECT_TRUE(networkLoop.spinsWhileWaiting());
    EXPECT_FALSE(mainLoop.spinsWhileWaiting()) << "the network thread has other work while the main thread wakes";
    pf::test::runMainLoopUntil([&] { return std::all_of(delegates.begin(), delegates.end(), [](auto& d) { return d->done; }); });
    // The request without a URL ends as a failure, and the threads still go idle afterwards.
    EXPECT_EQ(delegates[0]->events.back(), "failed");
    EXPECT_TRUE(idle());
}

TEST_F(HttpRequestRouting, ActivityIndicatorOutlivesBackToBackRequests)
{
    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "x"); });
    for (int i = 0; i < 2; ++i) {
        auto delegate = std::make_shared<RecordingDelegate>();
        runRequest(HttpRequest::requestWithURL(server.URL("/i")), delegate);
        // Right after each request, the indicator is still shown; it does not hide the moment the
        // network goes idle.
        EXPECT_TRUE(HttpRequest::isNetworkActivityIndicatorVisible());
    }
    // It hides only after the network has stayed idle, so the loop runs for up to three seconds
    // until it does.
    pf::test::runMainLoopUntil([] { return !HttpRequest::isNetworkActivityIndicatorVisible(); }, 3);
    EXPECT_FALSE(HttpRequest::isNetworkActivityIndicatorVisible());
    EXPECT_FALSE(HttpRequest::isNetworkInUse());
}

// The indicator goes half a second after the last request, however many came before it: an
// earlier request's delay running out while the network is busy again, or only briefly idle,
// hides nothing.
TEST_F(HttpRequestRouting, ActivityIndicatorHidesHalfASecondAfterTheLastRequest)
{
    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "x"); });
    // Virtual time lets the test place each request's end exactly.
    pf::Clock::useVirtualTime();
    // Runs one request, then what it left for the main thread (the hide timer's scheduling).
    auto run = [&](const char* path) {
        runRequest(HttpRequest::requestWithURL(server.URL(path)), std::make_shared<RecordingDelegate>());
        pf::test::runMainLoopUntil([] { return !HttpRequest::isNetworkInUse(); });
        pf::test::runMainLoopOnce();
    };
    run("/a");
    // /a ended at 0 s and /b ends at about 0.3 s.
    pf::Clock::advance(0.3);
    pf::test::runMainLoopOnce();
    run("/b");
    pf::Clock::advance(0.3); // 0.6 s after the first request, 0.3 s after the second
    pf::test::runMainLoopOnce();
    // /a's half second has run out, but the network was busy again since then, and /b's half
    // second has not.
    EXPECT_TRUE(HttpRequest::isNetworkActivityIndicatorVisible());
    // 0.85 s is 0.55 s after /b, past its half second, so the indicator hides.
    pf::Clock::advance(0.25);
    pf::test::runMainLoopOnce();
    EXPECT_FALSE(HttpRequest::isNetworkActivityIndicatorVisible());
    leaveVirtualTime();
}
