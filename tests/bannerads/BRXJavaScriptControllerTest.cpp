/*
 * Drives the JavaScript controller, which loads the ad script from the fake server into a hidden
 * page of a fake web engine and runs commands there to build each ad URL. The fixture's start
 * helper begins a request and returns a waiter whose events, answer, requestId and asked the tests
 * read. heard tells when a waiter has an answer, runUntil and settle pump the run loop, and
 * pf::Clock::advance moves virtual time. The tests cover one download shared by several waiters,
 * the hour in which the stored script is used unchecked, revalidation, recovery after failed or
 * damaged scripts and pages, refusing scripts from other hosts, schemes or redirects, and
 * accepting only the hidden page's own messages. The last tests check how notifications reach a
 * page and which navigations the web-view delegate lets load.
 */
#include "ScriptTestSupport.h"
#include "bannerads/BRXNotificationCenter.h"
#include "bannerads/BRXWebViewDelegate.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using Events = std::vector<std::string>;
using Nav = pf::FakeWebEngine::Navigation;

using BRXJavaScriptControllerTest = ScriptControllerTest;

// Each request is answered with the URL the script built, and request ids count up from 1. Each
// request runs BRXS_buildAdURL and then BRXS_getSdkConstants, while the page is loaded once and
// the script downloaded once.
TEST_F(BRXJavaScriptControllerTest, TheScriptBuildsEachAdURLFromItsParametersAndTellsItsConstants)
{
    auto first = start();
    ASSERT_TRUE(runUntil([&] { return heard(first); }));
    EXPECT_EQ(first->events, (Events { "url " + adURL("1") }));
    EXPECT_EQ((*first->answer)["request_scenario"].string(), "online_request");
    EXPECT_EQ(first->asked, 1);

    // The page keeps its script: the next request only runs a command.
    auto second = start();
    ASSERT_TRUE(runUntil([&] { return heard(second); }));
    EXPECT_EQ(second->events, (Events { "url " + adURL("2") }));
    EXPECT_EQ(engine->loads(), (Events { server.url("/") }));
    EXPECT_EQ(server.downloads(), 1);
    EXPECT_EQ(server.hits("/ad-script-v40.js"), 1) << "within the hour the stored script is used unchecked";

    // Keeps each evaluated script up to its first '(' so that only the function names are
    // compared.
    Events commands;
    for (const auto& script : engine->evaluatedScripts())
        commands.push_back(script.substr(0, script.find('(')));
    EXPECT_EQ(commands, (Events { "BRXS_buildAdURL", "BRXS_getSdkConstants", "BRXS_buildAdURL", "BRXS_getSdkConstants" }));
    // The constants answer stores as_domains in user defaults, here the fake server's host. That
    // happens after the waiter is answered, so the test waits for it.
    ASSERT_TRUE(runUntil([] { return pf::UserDefaults::standardUserDefaults()->stringForKey("as_domains").isString(); }));
    EXPECT_EQ(pf::UserDefaults::standardUserDefaults()->stringForKey("as_domains").string(), "127.0.0.1");
    auto controller = BRXJavaScriptController::sharedInstance();
    // Once the requests are answered the controller holds no waiter, pending or active.
    EXPECT_EQ(controller->pendingDelegateCount() + controller->delegateCount(), 0u);
}

// The second request starts half a second after the first, while the download is still running.
// Both are answered from that one download, in the order they started, with ids 1 and 2.
TEST_F(BRXJavaScriptControllerTest, TwoObjectsWithinASecondShareOneDownloadAndAreAnsweredInTurn)
{
    auto first = start();
    pf::Clock::advance(0.5);
    auto second = start();
    ASSERT_TRUE(runUntil([&] { return heard(first) && heard(second); }));
    EXPECT_EQ(first->requestId, "1");
    EXPECT_EQ(second->requestId, "2");
    EXPECT_EQ(first->events, (Events { "url " + adURL("1") }));
    EXPECT_EQ(second->events, (Events { "url " + adURL("2") }));
    EXPECT_EQ(server.hits("/ad-script-v40.js"), 1);
    EXPECT_EQ(server.downloads(), 1);
}

// 3500 seconds after the first check is still within the hour, so the server is not asked. Another
// 200 seconds makes 3700, past the hour, so the next request revalidates with If-Modified-Since,
// gets a 304 without a new download, and is answered with id 3.
TEST_F(BRXJavaScriptControllerTest, NoRequestWithinTheHourThenARevalidationAnswered304)
{
    ASSERT_TRUE(runUntil([w = start()] { return heard(w); }));
    pf::Clock::advance(3500);
    ASSERT_TRUE(runUntil([w = start()] { return heard(w); }));
    EXPECT_EQ(server.hits("/ad-script-v40.js"), 1);

    pf::Clock::advance(200); // past the hour
    auto late = start();
    ASSERT_TRUE(runUntil([&] { return heard(late); }));
    EXPECT_EQ(late->events, (Events { "url " + adURL("3") }));
    EXPECT_EQ(server.hits("/ad-script-v40.js"), 2);
    EXPECT_EQ(server.downloads(), 1) << "the second ask was answered 304";
    EXPECT_NE(server.last("/ad-script-v40.js").find("If-Modified-Since"), std::string::npos);

    // The hour starts again from that check.
    ASSERT_TRUE(runUntil([w = start()] { return heard(w); }));
    EXPECT_EQ(server.hits("/ad-script-v40.js"), 2);
}

// While the script fails, both waiters hear "failed" and are dropped. After the server recovers, a
// new request downloads again and is answered, but the waiters that left hear nothing more and
// their asked stays 0.
TEST_F(BRXJavaScriptControllerTest, AFailedDownloadTellsEveryWaiterWhoLeavesAndTheNextLoadRecovers)
{
    server.set("script_fail", "1");
    auto first = start();
    auto second = start();
    ASSERT_TRUE(runUntil([&] { return heard(first) && heard(second); }));
    EXPECT_EQ(first->events, (Events { "failed" }));
    EXPECT_EQ(second->events, (Events { "failed" }));
    auto controller = BRXJavaScriptController::sharedInstance();
    EXPECT_EQ(controller->pendingDelegateCount(), 0u) << "told of the failure, they wait no more";

    server.set("script_fail", "0");
    auto third = start();
    ASSERT_TRUE(runUntil([&] { return heard(third); }));
    EXPECT_EQ(third->events, (Events { "url " + adURL("1") }));
    settle();
    EXPECT_EQ(first->events, (Events { "failed" })) << "the recovered script does not answer those who left";
    EXPECT_EQ(first->asked, 0);
}

// Finds the stored script through a cached file for the script URL. No delegate is needed just to
// compute the path.
std::string storedScriptPath()
{
    return BRXCachedFile::initWithDelegate_URL({}, *pf::URL::URLWithString(BRXJavaScriptController::scriptURL()))->filePath();
}

// True when the server's last request for the script carried If-Modified-Since, that is, when the
// request was a revalidation rather than a whole fetch.
bool askedIfModified(const tk::test::FakeAdServer& server) { return server.last("/ad-script-v40.js").find("If-Modified-Since") != std::string::npos; }

// Each case overwrites the stored script with empty or non-UTF-8 bytes and then moves the clock.
// Within the hour or past it, the next request fetches the script whole, without
// If-Modified-Since, and is answered from the new download.
TEST_F(BRXJavaScriptControllerTest, AStoredScriptThatCannotRunIsFetchedWholeInsteadOfRevalidated)
{
    ASSERT_TRUE(runUntil([w = start()] { return heard(w); }));
    struct Case {
        std::string stored;
        double later; // seconds after the last check
        const char* what;
    };
    const Case cases[] = {
        { "", 3700, "empty, past the hour" },
        { "\xff\xfe not UTF-8", 3700, "not UTF-8, past the hour" },
        { "", 10, "empty, within the hour" },
        { "\xc3(", 10, "not UTF-8, within the hour" },
    };
    for (const Case& c : cases) {
        // trunc makes the file hold exactly the case's bytes and nothing left from before.
        std::ofstream(storedScriptPath(), std::ios::binary | std::ios::trunc) << c.stored;
        pf::Clock::advance(c.later);
        int hits = server.hits("/ad-script-v40.js"), downloads = server.downloads();
        auto waiter = start();
        ASSERT_TRUE(runUntil([&] { return heard(waiter); })) << c.what;
        EXPECT_EQ(waiter->events, (Events { "url " + adURL(waiter->requestId) })) << c.what;
        EXPECT_EQ(server.hits("/ad-script-v40.js"), hits + 1) << c.what;
        EXPECT_EQ(server.downloads(), downloads + 1) << c.what;
        EXPECT_FALSE(askedIfModified(server)) << c.what << ": a revalidation would be answered 304";
        EXPECT_NE(BRXCachedFile::initWithDelegate_URL({}, *pf::URL::URLWithString(BRXJavaScriptController::scriptURL()))->contentAsString().find(
                      "BRXS_buildAdURL"),
            std::string::npos)
            << c.what;
    }
}

// A body that cannot run is fetched whole a second time, making two hits. The waiter then hears
// "failed" and no stored file is left behind.
TEST_F(BRXJavaScriptControllerTest, ASecondUnusableScriptFailsTheWaitersAndIsNotKept)
{
    // Nothing stored: the unusable download is fetched whole once more, then the waiters hear.
    server.set("script_body", "binary");
    auto first = start();
    ASSERT_TRUE(runUntil([&] { return heard(first); }));
    EXPECT_EQ(first->events, (Events { "failed" }));
    EXPECT_EQ(server.hits("/ad-script-v40.js"), 2);
    EXPECT_FALSE(askedIfModified(server));
    EXPECT_FALSE(std::filesystem::exists(storedScriptPath()));

    // A good script, then a damaged stored one and a damaged download: one whole fetch, no more.
    server.set("script_body", "");
    ASSERT_TRUE(runUntil([w = start()] { return heard(w); }));
    // A good script is stored, then emptied, while the server now sends an empty body. Past the
    // hour this costs one more whole fetch, making four hits; the waiter fails, nothing is kept,
    // and no waiter is left pending.
    std::ofstream(storedScriptPath(), std::ios::binary | std::ios::trunc) << "";
    server.set("script_body", "empty");
    pf::Clock::advance(3700);
    auto second = start();
    ASSERT_TRUE(runUntil([&] { return heard(second); }));
    EXPECT_EQ(second->events, (Events { "failed" }));
    EXPECT_EQ(server.hits("/ad-script-v40.js"), 4);
    EXPECT_FALSE(askedIfModified(server));
    EXPECT_FALSE(std::filesystem::exists(storedScriptPath()));
    auto controller = BRXJavaScriptController::sharedInstance();
    EXPECT_EQ(controller->pendingDelegateCount(), 0u);

    // The server mends: the next request, within the hour, fetches it and is answered.
    server.set("script_body", "");
    // With nothing stored, a request within the hour still fetches the mended script, the fifth
    // hit, and is answered.
    auto third = start();
    ASSERT_TRUE(runUntil([&] { return heard(third); }));
    EXPECT_EQ(third->events, (Events { "url " + adURL(third->requestId) }));
    EXPECT_EQ(server.hits("/ad-script-v40.js"), 5);
}

// With no display the page fails: the waiter hears "failed" and the controller keeps no waiter.
// Once the display is back, the next request builds a new page and is answered with id 2.
TEST_F(BRXJavaScriptControllerTest, AFailedPageTellsEveryoneAndTheNextBuildMakesANewPage)
{
    engine->setDisplayAvailable(false);
    auto first = start();
    ASSERT_TRUE(runUntil([&] { return heard(first); }));
    EXPECT_EQ(first->events, (Events { "failed" }));
    auto controller = BRXJavaScriptController::sharedInstance();
    EXPECT_EQ(controller->pendingDelegateCount() + controller->delegateCount(), 0u);

    engine->setDisplayAvailable(true);
    auto second = start();
    ASSERT_TRUE(runUntil([&] { return heard(second); }));
    EXPECT_EQ(second->events, (Events { "url " + adURL("2") }));
}

// The hidden page ended with its web process once it had loaded (a page elsewhere held the process
// and was ended with it): it runs no script again. A build waiting on it hears the failure, and the
// next build makes a new page, which answers.
TEST_F(BRXJavaScriptControllerTest, AHiddenPageThatEndedWithItsProcessIsMadeAnewForTheNextBuild)
{
    auto first = start();
    ASSERT_TRUE(runUntil([&] { return heard(first); }));
    auto controller = BRXJavaScriptController::sharedInstance();
    auto waiting = std::make_shared<ScriptWaiter>(pf::Dictionary { { "slotname", "unit-1" } });
    controller->addDelegate(waiting); // as a build waits for the script's answer
    // Ending the web process fails the waiter added by hand and empties both of the controller's
    // lists.
    engine->endWebProcess();
    ASSERT_TRUE(runUntil([&] { return heard(waiting); }));
    EXPECT_EQ(waiting->events, (Events { "failed" }));
    EXPECT_EQ(controller->pendingDelegateCount() + controller->delegateCount(), 0u);

    auto second = start();
    ASSERT_TRUE(runUntil([&] { return heard(second); }));
    EXPECT_EQ(second->events, (Events { "url " + adURL(second->requestId) }));
    // Two loads of the page's URL show that the second request made a new page.
    EXPECT_EQ(engine->loads(), (Events { server.url("/"), server.url("/") })) << "a new page";
}

// Each case points the controller at a different script URL, and all of them fail. The redirected
// case reaches the real script path once, but its redirect to /elsewhere.js is never followed, and
// no page runs anything.
TEST_F(BRXJavaScriptControllerTest, TheScriptComesOnlyOverHttpsFromTheScriptHost)
{
    server.set("script_redirect", escapedComponent(server.secureURL("/elsewhere.js")));
    const std::pair<std::string, const char*> cases[] = {
        { server.url("/ad-script-v40.js"), "plain http" },
        { "https://localhost:" + std::to_string(std::stoi(server.secureHost().substr(10))) + "/ad-script-v40.js", "another host" },
        { "ftp://" + server.secureHost() + "/ad-script-v40.js", "another scheme" },
        { "not a url", "no URL" },
        { BRXJavaScriptController::scriptURL(), "redirected" },
    };
    for (const auto& [url, what] : cases) {
        auto waiter = start(url);
        ASSERT_TRUE(runUntil([&] { return heard(waiter); })) << what;
        EXPECT_EQ(waiter->events, (Events { "failed" })) << what;
    }
    EXPECT_EQ(server.hits("/elsewhere.js"), 0);
    EXPECT_EQ(server.hits("/ad-script-v40.js"), 1) << "only the script host was asked";
    EXPECT_TRUE(engine->loads().empty()) << "no page ran anything";
}

// With every trusted certificate removed, the connection to the script host is refused, the waiter
// hears "failed", and nothing is downloaded.
TEST_F(BRXJavaScriptControllerTest, AScriptHostNobodyVouchesForIsRefused)
{
    pf::TlsContext::removeAllTrustedCertificates();
    auto untrusted = start();
    ASSERT_TRUE(runUntil([&] { return heard(untrusted); }));
    EXPECT_EQ(untrusted->events, (Events { "failed" }));
    EXPECT_EQ(server.downloads(), 0);
}

TEST_F(BRXJavaScriptControllerTest, OnlyTheHiddenPagesMessagesCount)
{
    // The script keeps its answer to itself: request "1" waits while others speak for it.
    engine->setScriptPlayer([](const std::string&) { return std::nullopt; });
    auto waiter = start();
    ASSERT_TRUE(runUntil([&] { return !waiter->requestId.empty(); }));
    auto controller = BRXJavaScriptController::sharedInstance();
    // Waits until the hidden page has loaded at least once, since the messages below must reach an
    // active hidden page to be tested.
    ASSERT_TRUE(runUntil([&] { return controller->buildAdWebViewDelegate() && controller->buildAdWebViewDelegate()->hasLoadedAtLeastOnce(); }));
    // A message naming the waiting request 1 but carrying a URL the script never built.
    const std::string forged = "bxmsg://message/loadAdURL?request_id=1&url=" + escapedComponent("http://forged.test/");

    // An ad page, with the kit's web-view delegate, sends the same message.
    auto adDelegate = std::make_shared<BRXWebViewDelegate>();
    auto adPage = std::make_shared<pf::WebView>(pf::Rect { 0, 0, 320, 50 });
    adPage->setDelegate(adDelegate);
    // Queues the message as a main-frame navigation the ad page makes after it loads.
    engine->page("http://ads.test/ad").navigations.push_back(Nav { .url = forged, .type = pf::WebViewNavigationType::Other, .mainFrame = true, .originURL = "http://ads.test/ad" });
    adPage->loadRequest(pf::URLRequest(*pf::URL::URLWithString("http://ads.test/ad")));
    settle();
    EXPECT_TRUE(waiter->events.empty()) << "an ad page's message does nothing";

    // The hidden page navigating elsewhere, or a message of another origin reported by it.
    const Nav fromHiddenView[] = {
        { .url = "http://forged.test/page", .type = pf::WebViewNavigationType::Other, .mainFrame = true, .originURL = server.url("/") },
        { .url = forged, .type = pf::WebViewNavigationType::Other, .mainFrame = false, .originURL = "http://forged.test/" },
        { .url = forged, .type = pf::WebViewNavigationType::Other, .mainFrame = true, .referer = "http://forged.test/" },
    };
    // Each pass sets what a script run on the hidden page navigates to, runs it, and settles. The
    // comma operator keeps the three steps in order in one statement.
    for (const Nav& nav : fromHiddenView)
        engine->setScriptNavigation("speak();", nav), controller->runCommandOnWebView("speak();"), settle();
    EXPECT_TRUE(waiter->events.empty()) << "nothing but the hidden page's own messages count";
    // Only the hidden page and the ad page were ever loaded, so no forged address was followed.
    EXPECT_EQ(engine->loads(), (Events { server.url("/"), "http://ads.test/ad" })) << "the hidden view stays on its page";

    // Its own message, with an origin the engine does not know (as WebKitGTK reports it).
    Nav own { .url = "bxmsg://message/loadAdURL?request_id=1&url=" + escapedComponent(adURL("1")) };
    // frameUnknown marks a navigation whose frame the engine cannot name. It is still accepted as
    // the hidden page's own, and it answers request 1.
    own.frameUnknown = true;
    engine->setScriptNavigation("answer();", own);
    controller->runCommandOnWebView("answer();");
    ASSERT_TRUE(runUntil([&] { return heard(waiter); }));
    EXPECT_EQ(waiter->events, (Events { "url " + adURL("1") }));
}

// A message for unknown id 9 reaches nobody. invalidRequest for id 2 tells only the second waiter
// and removes it, so the repeat finds nobody, and the first waiter stays as the one active
// delegate.
TEST_F(BRXJavaScriptControllerTest, TheScriptsRefusalAndUnknownIdsReachOnlyTheirOwner)
{
    engine->setScriptPlayer([](const std::string&) { return std::nullopt; });
    auto first = start();
    auto second = start();
    ASSERT_TRUE(runUntil([&] { return !first->requestId.empty() && !second->requestId.empty(); }));
    auto controller = BRXJavaScriptController::sharedInstance();
    ASSERT_TRUE(runUntil([&] { return controller->buildAdWebViewDelegate()->hasLoadedAtLeastOnce(); }));
    const std::pair<std::string, Events> cases[] = {
        { "bxmsg://message/loadAdURL?request_id=9&url=x", Events {} },
        { "bxmsg://message/invalidRequest?request_id=2", Events { "invalid" } },
        { "bxmsg://message/invalidRequest?request_id=2", Events { "invalid" } }, // gone already
    };
    for (const auto& [message, events] : cases) {
        engine->setScriptNavigation("say();", Nav { .url = message });
        controller->runCommandOnWebView("say();");
        settle();
        EXPECT_TRUE(first->events.empty()) << message;
        EXPECT_EQ(second->events, events) << message;
    }
    EXPECT_EQ(controller->delegateCount(), 1u);
}

// The name is passed as a JSON string, so the quote in on'show sits inside double quotes
// unescaped. userInfo becomes a second JSON argument and is left out when absent.
TEST_F(BRXJavaScriptControllerTest, PostsMessagesToAPageAsACallWithTheNameAsAJsonString)
{
    auto view = std::make_shared<pf::WebView>(pf::Rect { 0, 0, 320, 50 });
    BRXNotificationCenter::postJSNotification_userInfo_webView("on'show", std::nullopt, *view);
    BRXNotificationCenter::postJSNotification_userInfo_webView("openableURLs", pf::Value::makeDictionary({ { "a", 1 } }), *view);
    settle(0.01);
    EXPECT_EQ(engine->evaluatedScripts(), (Events { "BRXS_ReceiveMessage(\"on'show\");", "BRXS_ReceiveMessage(\"openableURLs\", {\"a\":1});" }));
}

// Virtual time and a fake engine make navigation decisions and notifications run on the test's own
// loop. The test puts back the engine and real time at the end.
TEST(BRXWebViewDelegate, ActionsNeverLoadAndAnAdPageSpeaksNotForTheScript)
{
    pf::Clock::useVirtualTime();
    auto engine = pf::FakeWebEngine::install();
    auto delegate = std::make_shared<BRXWebViewDelegate>();
    auto view = std::make_shared<pf::WebView>(pf::Rect {});
    std::vector<std::string> posted;
    // With an empty name and the view as object, the block sees several notification names from
    // this view, and the filter below drops the action notice sent for every navigation.
    auto token = BRXNotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock("", view.get(), nullptr,
        [&](const pf::Notification& n) {
            if (n.name != "didReceiveWebAction") // every navigation's announcement, for the interstitial
                posted.push_back(n.name);
        });
    struct Case {
        const char* url;
        bool loads;
        const char* posted;
    };
    // Only http, https and about:blank load. bxmsg and banrix actions, file and tel URLs are
    // refused, and nothing is posted for any of them.
    const Case cases[] = {
        { "bxmsg://x/loadAdURL?request_id=1", false, nullptr }, // only the hidden script page's count
        { "bxmsg://x/click?u=1", false, nullptr },
        { "banrix://launch?url=http%3A%2F%2Fa.test", false, nullptr },
        { "banrix://elsewhere", false, nullptr },
        { "http://a.test/", true, nullptr },
        { "https://a.test/", true, nullptr },
        { "about:blank", true, nullptr },
        { "file:///etc/passwd", false, nullptr },
        { "tel:123", false, nullptr },
    };
    for (const Case& c : cases) {
        posted.clear();
        pf::URLRequest request(*pf::URL::URLWithString(c.url));
        EXPECT_EQ(delegate->webView_shouldStartLoadWithRequest_navigationType(*view, request, pf::WebViewNavigationType::Other), c.loads) << c.url;
        EXPECT_TRUE(posted.empty()) << c.url << ": posted on the next turn, not inside the decision";
        // A zero-length run of the loop delivers what the decision queued for the next turn.
        pf::RunLoop::current().runInMode(pf::kDefaultRunLoopMode, 0, true);
        EXPECT_EQ(posted, c.posted ? Events { c.posted } : Events {}) << c.url;
    }
    // setAllowFileAccess lifts the refusal of file URLs.
    delegate->setAllowFileAccess(true);
    EXPECT_TRUE(delegate->webView_shouldStartLoadWithRequest_navigationType(*view, pf::URLRequest(*pf::URL::URLWithString("file:///x")),
        pf::WebViewNavigationType::Other));

    // Loads: the first finish is reported once, every failure each time.
    posted.clear();
    view->setDelegate(delegate);
    engine->page("http://a.test/").title = "A";
    engine->page("http://b.test/").failure = pf::Error::make("x", 1, "broken");
    // Loading a twice and b once posts the first finish only once but b's failure, and the
    // delegate then reports having loaded at least once.
    for (const char* url : { "http://a.test/", "http://a.test/", "http://b.test/" }) {
        view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(url)));
        settle();
    }
    EXPECT_EQ(posted, (Events { "webViewDidFinishLoad", "webViewDidFailLoad" }));
    EXPECT_TRUE(delegate->hasLoadedAtLeastOnce());
    BRXNotificationCenter::defaultCenter().removeObserver(token);
    view.reset();
    // Clears the engine and returns to real time so that later tests get neither.
    pf::WebView::setEngine(nullptr);
    pf::Clock::useRealTime();
}

} // namespace
