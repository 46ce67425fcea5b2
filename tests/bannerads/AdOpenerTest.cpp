/*
 * Checks how the ad opener turns an ad's "open" action into a browser, web app, expanded ad, mail
 * or text composer, store sheet or outside app, and what it reports for each. Each test runs in
 * the AdOpener fixture: a headless app with virtual time and a fake web engine, holding a banner
 * whose private engine the openers work for. Openers come from makeOpener, so they share that
 * engine's delegate manager and report to one Heard recorder, whose event list the tests compare
 * whole. Scheduled work moves with host->advance, while settle spins the run loop in real time for
 * socket answers from PingServer or the store server. ChoiceOpener overrides the open methods to
 * record which path the action dispatch picked, without opening anything.
 */
#include "AdTestSupport.h"
#include "BannerTestHome.h"
#include "bannerads/BRXBannerView.h"
#include "bannerads/BRXBannerWebViewDelegate.h"
#include "bannerads/BRXBrowserController.h"
#include "bannerads/BRXClickTracker.h"
#include "bannerads/BRXComposerURL.h"
#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXOpener.h"
#include "bannerads/BRXStatistics.h"
#include "bannerads/BRXWebAppViewController.h"
#include "bannerads/BRXWebView.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/ComposeViewControllers.h"
#include "platform/ui/Outbox.h"
#include "platform/ui/RecordingURLOpener.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StoreServer.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Events = std::vector<std::string>;

// What the ad's publisher and the opener's delegate hear, one line each.
struct Heard : BRXBannerViewDelegate, BRXOpenerDelegate {
    void adViewWillPresentScreen(BRXBannerView&) override { events.push_back("will present"); }
    void adViewWillDismissScreen(BRXBannerView&) override { events.push_back("will dismiss"); }
    void adViewDidDismissScreen(BRXBannerView&) override { events.push_back("did dismiss"); }
    void adViewWillLeaveApplication(BRXBannerView&) override { events.push_back("will leave"); }
    void didOpenInApplication() override { events.push_back("opened in app"); }
    void didLeaveApplication() override { events.push_back("left app"); }
    // Entries keep the order of the calls, and tests compare the whole vector, so an extra or
    // repeated report fails them.
    Events events;
};

// A server for click pings that answers each at once, or holds the answers while `hold` is set.
struct PingServer {
    PingServer()
        : server([this](tk::test::TestPeer& peer) {
              // A connection that brings no readable request is neither counted nor answered.
              if (!peer.readRequest())
                  return;
              // Counted before the hold, so a test can see that the ping arrived while its answer
              // is still held back.
              ++pings;
              // The 10 s real-time cap ends a held answer even if `hold` is never cleared.
              auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(10);
              while (hold && std::chrono::steady_clock::now() < cap)
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              peer.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          })
    {
    }
    // The destructor body runs before the members are destroyed, so a held answer is released
    // before the server is torn down.
    ~PingServer() { hold = false; }
    // Atomic so that the server's handler and the test can share the flag and the count.
    std::atomic<bool> hold { false };
    std::atomic<int> pings { 0 };
    tk::test::TestServer server;
};

// A launched headless app (virtual time) on the fake web engine, with a banner whose engine the
// opener works for, presenting from the window's root controller.
class AdOpener : public ::testing::Test {
protected:
    // Order matters: the app is launched before the fake engine is installed, and the window is
    // made key and its pending work is run before the banner is made. That way the banner's root
    // controller is already in a visible window.
    void SetUp() override
    {
        host = std::make_unique<pf::HeadlessHost>();
        host->launch(std::make_shared<pf::ApplicationDelegate>());
        web = pf::FakeWebEngine::install();
        window = std::make_shared<pf::Window>();
        root = std::make_shared<pf::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        host->runPending();
        banner = BRXBannerView::initWithFrame({ 0, 0, 320, 50 });
        banner->setDelegate(heard);
        banner->setRootViewController(root);
        engine = banner->privateObject();
    }
    // Advancing one second first lets closing screens finish before the full-screen count is
    // checked. The banner is released before its engine, and the web engine is unset before the
    // host goes.
    void TearDown() override
    {
        host->advance(1);
        EXPECT_EQ(BRXObjectPrivate::fullScreenAdsShown(), 0) << "a screen left up holds back every later banner's refresh";
        banner.reset();
        engine.reset();
        window.reset();
        pf::WebView::setEngine(nullptr);
        host.reset();
    }
    // Templated so that ChoiceOpener gets the same wiring: it presents from root, uses the
    // engine's delegate manager and ad controller, and reports to `heard`.
    template <typename Opener = BRXOpener>
    std::shared_ptr<Opener> makeOpener()
    {
        auto opener = std::make_shared<Opener>();
        opener->setViewController(root);
        opener->setDelegateManager(engine->delegateManager());
        opener->setAdController(engine);
        opener->setDelegate(heard);
        return opener;
    }
    // Runs the loop, virtual time standing, until the condition holds (sockets answer in real time).
    static bool settle(const std::function<bool()>& condition)
    {
        // The 10 s real-time limit makes a condition that never holds return false, so the
        // caller's assertion fails instead of hanging.
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            // A zero timeout handles only the run loop's ready work, so virtual time stays where
            // it is.
            pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0, false);
            std::this_thread::yield();
        }
        return true;
    }
    // The URLs the app handed to the host's recording opener, in the order they were opened.
    Events openings() const
    {
        Events out;
        for (const auto& opening : host->urlOpener().openings())
            out.push_back(opening.url);
        return out;
    }

    // Holds the settings that tests write; a "storeHost" entry is what makes the store sheet count
    // as supported.
    BannerTestHome home;
    std::unique_ptr<pf::HeadlessHost> host;
    std::shared_ptr<pf::FakeWebEngine> web;
    std::shared_ptr<pf::Window> window;
    std::shared_ptr<pf::ViewController> root;
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    std::shared_ptr<BRXBannerView> banner;
    std::shared_ptr<BRXObjectPrivate> engine;
};

// Notes what the "open" action chose, one line a call, and opens nothing.
struct ChoiceOpener : BRXOpener {
    void openBrowserToURL_supportedOrientations(const pf::URL& url, int o) override { note("browser " + url.absoluteString(), o); }
    void openWebApp_supportedOrientations_usingCustomClose(const pf::URL& url, int o, bool custom) override
    {
        note("webapp " + url.absoluteString(), o, custom);
    }
    void openWebAppWithHTML_supportedOrientations_usingCustomClose(const std::string& html, int o, bool custom) override
    {
        note("webapp html " + html, o, custom);
    }
    void expandToWebAppWithSupportedOrientations_usingCustomClose(int o, bool custom) override { note("expand", o, custom); }
    void openInAppStore_fallbackURLString(const std::string& product, const std::optional<pf::URL>& fallback) override
    {
        calls.push_back("store " + product + " " + (fallback ? fallback->absoluteString() : "-"));
    }
    void openApp(const pf::URL& url) override { calls.push_back("app " + url.absoluteString()); }
    void note(const std::string& what, int o, std::optional<bool> custom = std::nullopt)
    {
        // The orientation follows "o". A custom-close flag, when given, adds " custom" or "
        // button"; for example, note("expand", 2, true) gives "expand o2 custom".
        calls.push_back(what + " o" + std::to_string(o) + (custom ? (*custom ? " custom" : " button") : ""));
    }
    Events calls;
};

TEST_F(AdOpener, TheOpenActionChoosesWhatOpens)
{
    tk::test::StoreServer store;
    auto opener = makeOpener<ChoiceOpener>();
    struct Case {
        std::string query;
        Events calls;
    };
    const std::string land = "u=http%3A%2F%2Fland.test%2Fp";
    // By these cases, "o" maps "p" to 2 and "l" to 3, and any other value or no "o" gives 1. Only
    // custom_close=1 means a custom close. A webapp with both "u" and "html" loads "u". "video"
    // opens the browser. An unknown or missing "a" opens "u" as an app. A missing, empty or
    // unparseable "u" opens nothing.
    const Case withoutStore[] = {
        { "a=browser&" + land, { "browser http://land.test/p o1" } },
        { "a=browser", {} },
        { "a=browser&u=", {} },
        { "a=browser&u=http%3A%2F%2Fa%20b%2F", {} }, // "u" that makes no URL
        { "a=video&" + land + "&o=p", { "browser http://land.test/p o2" } },
        { "a=browser&" + land + "&o=l", { "browser http://land.test/p o3" } },
        { "a=browser&" + land + "&o=portrait", { "browser http://land.test/p o1" } },
        { "a=webapp&" + land + "&custom_close=1&o=l", { "webapp http://land.test/p o3 custom" } },
        { "a=webapp&" + land + "&html=%3Cb%3Ehi%3C%2Fb%3E", { "webapp http://land.test/p o1 button" } },
        { "a=webapp&html=%3Cb%3Ehi%3C%2Fb%3E&o=p", { "webapp html <b>hi</b> o2 button" } },
        { "a=webapp", {} },
        { "a=expand", { "expand o1 button" } },
        { "a=expand&custom_close=1&o=p", { "expand o2 custom" } },
        { "a=expand&custom_close=yes", { "expand o1 button" } },
        { "a=app&u=tel%3A123", { "app tel:123" } },
        { "a=call&u=tel%3A123", { "app tel:123" } },
        { "a=anything&" + land, { "app http://land.test/p" } },
        { land, { "app http://land.test/p" } },
        { "a=call", {} },
        // No store service: the store sheet counts as missing, "u" opens outside.
        { "a=in_app_store&product_id=42&" + land, { "app http://land.test/p" } },
        { "a=in_app_store&product_id=42", {} },
    };
    // With a store host set, the product id goes to the store sheet even when it is missing (an
    // empty product), and "u" becomes the fallback.
    const Case withStore[] = {
        { "a=in_app_store&product_id=42&" + land, { "store 42 http://land.test/p" } },
        { "a=in_app_store&product_id=42", { "store 42 -" } },
        { "a=in_app_store&" + land + "&html=x", { "store  http://land.test/p" } },
    };
    auto run = [&](const Case& c) {
        opener->calls.clear();
        auto action = BRXNotification::notificationFromURL(*pf::URL::URLWithString("bxmsg://x/open?" + c.query));
        ASSERT_TRUE(action) << c.query;
        opener->openNotification(*action);
        EXPECT_EQ(opener->calls, c.calls) << c.query;
    };
    for (const Case& c : withoutStore)
        run(c);
    // The store cases must follow this write, because store support is read from these settings.
    home.writeSettings({ { "storeHost", store.host() } });
    for (const Case& c : withStore)
        run(c);
    // ChoiceOpener overrides every open path, so any event here would come from the dispatch
    // itself.
    EXPECT_TRUE(heard->events.empty()) << "nothing is reported for what did not open";
}

TEST_F(AdOpener, AnOutsideAppWaitsUpToThreeTimesForTheClickPings)
{
    PingServer pings;
    std::vector<pf::URL> clickURLs { *pf::URL::URLWithString(pings.server.url("/click")) };
    struct Case {
        const char* what;
        bool withPings, hold;
        double opensAfter; // seconds of virtual time
        bool openerGoes = false; // its owner lets the opener go once it was asked
    };
    // opensAfter counts 0.3 s waits: 0 when no ping is pending, 0.3 for one wait when the ping is
    // answered in time, and 0.9 for three waits when the ping never ends. Three waits is the most
    // the opener waits.
    const Case cases[] = {
        { "no pending click ping", false, false, 0 },
        { "a ping answered before the first wait ends", true, false, 0.3 },
        { "a ping that does not end", true, true, 0.9 },
        { "the opener's owner goes during the wait", true, true, 0.9, true },
    };
    const pf::URL target = *pf::URL::URLWithString("http://elsewhere.test/app");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Request state, click URLs, the "pclb" flag, recorded openings, events and the ping
        // counter are reset per case, so each case's counts start at zero.
        engine->resetRequestState();
        if (c.withPings)
            engine->addClickTrackingURLs(clickURLs);
        engine->slotStats()->resetFlagWithParameterName("pclb");
        host->urlOpener().clear();
        heard->events.clear();
        pings.pings = 0;
        pings.hold = c.hold;
        auto opener = makeOpener();

        // "left app" is reported at once, before any wait for the pings.
        opener->openApp(target);
        ASSERT_FALSE(heard->events.empty());
        EXPECT_EQ(heard->events[0], "left app");
        // A weak reference shows whether something other than this test keeps the opener alive
        // while it waits.
        std::weak_ptr<BRXOpener> openerLeft = opener;
        if (c.openerGoes)
            opener.reset();
        if (c.withPings) {
            // Real time must pass for the ping to reach the server. When the answer is not held,
            // the test also waits until no click is being tracked any more.
            ASSERT_TRUE(settle([&] { return pings.pings == 1 && (c.hold || !BRXClickTrackerCollection::sharedInstance()->isTracking()); }));
        }
        // Checks 0.02 s before the expected opening that nothing has opened yet. For example, with
        // opensAfter 0.9 it advances 0.88 s.
        double before = c.opensAfter - 0.02;
        if (before > 0) {
            host->advance(before);
            EXPECT_TRUE(openings().empty()) << "still waiting at " << before << " s";
            auto waiting = openerLeft.lock();
            ASSERT_TRUE(waiting) << "the opener is kept through the wait";
            EXPECT_FALSE(waiting->didOpenAnotherApplication());
            // A nonzero retry count is the sign that the opener is in a wait.
            EXPECT_GT(BRXOpener::openAppRetryCount(), 0);
        }
        // Each wait ends at the first frame after its 0.3 s.
        host->advance(0.08);
        EXPECT_EQ(openings(), (Events { target.absoluteString() }));
        // The retry count is shared by all openers, so it must be back at 0 for the next case.
        EXPECT_EQ(BRXOpener::openAppRetryCount(), 0) << "the count starts again";
        if (c.openerGoes) {
            EXPECT_TRUE(openerLeft.expired()) << "let go once it has opened";
        } else {
            EXPECT_TRUE(opener->didOpenAnotherApplication());
        }
        EXPECT_EQ(heard->events, (Events { "left app", "will leave" })) << "reported once, however long it waited";
        EXPECT_EQ(pings.pings, c.withPings ? 1 : 0) << "the click is pinged once";
        // Set to 1 whether or not a ping was pending.
        EXPECT_EQ(engine->slotStats()->valueForParameter("pclb"), 1u) << "the click backgrounded the app";
        pings.hold = false;
        // Releasing the held answer and waiting for tracking to end keeps a tracked click from one
        // case out of the next.
        ASSERT_TRUE(settle([] { return !BRXClickTrackerCollection::sharedInstance()->isTracking(); }));
    }
}

TEST_F(AdOpener, ComposerLinksAreCutIntoTheirParts)
{
    struct MailCase {
        std::string url;
        Events to, cc, bcc;
        std::string subject, body;
    };
    // By these cases, query keys match in any case; cc and bcc split on commas, with spaces
    // trimmed and empty entries dropped; values are percent-decoded as UTF-8. A subject pair such
    // as "subject=a=b", with a second "=", yields an empty subject.
    const MailCase mails[] = {
        { "mailto:ann@x.test?cc=bo@x.test,cy@x.test&SUBJECT=Hello%20there&Body=Line%0Atwo", { "ann@x.test" }, { "bo@x.test", "cy@x.test" }, {},
            "Hello there", "Line\ntwo" },
        { "mailto:ann@x.test", { "ann@x.test" }, {}, {}, "", "" },
        { "mailto:?bcc=%20dee@x.test%20,,&subject=a=b", {}, {}, { "dee@x.test" }, "", "" },
        { "mailto:J%C3%B6rg%20%3Cj@x.test%3E?subject=%E4%BD%A0%E5%A5%BD", { "Jörg <j@x.test>" }, {}, {}, "你好", "" },
        { "mailto:", {}, {}, {}, "", "" },
    };
    for (const MailCase& c : mails) {
        BRXComposerURL::Mail mail = BRXComposerURL::mailFromURLString(c.url);
        EXPECT_EQ(mail.to, c.to) << c.url;
        EXPECT_EQ(mail.cc, c.cc) << c.url;
        EXPECT_EQ(mail.bcc, c.bcc) << c.url;
        EXPECT_EQ(mail.subject, c.subject) << c.url;
        EXPECT_EQ(mail.body, c.body) << c.url;
    }
    struct TextCase {
        std::string url;
        Events recipients;
        std::string body;
    };
    // A text link splits its recipients on commas. Only the first "?" starts the query, so
    // "body=a?b" keeps "a?b".
    const TextCase texts[] = {
        { "sms:+3545551234,5550000?BODY=See%20you", { "+3545551234", "5550000" }, "See you" },
        { "sms:5550000?body=a?b", { "5550000" }, "a?b" },
        { "sms:?body=x", {}, "x" },
    };
    for (const TextCase& c : texts) {
        BRXComposerURL::Text text = BRXComposerURL::textFromURLString(c.url);
        EXPECT_EQ(text.recipients, c.recipients) << c.url;
        EXPECT_EQ(text.body, c.body) << c.url;
    }
}

TEST_F(AdOpener, AMailtoLinkOpensTheMailComposer)
{
    auto opener = makeOpener();
    // The keys' case differs on purpose: SUBJECT and body still fill the message.
    opener->openEmailComposer(*pf::URL::URLWithString("mailto:ann@x.test?cc=bo@x.test,cy@x.test&SUBJECT=Hello&body=Hi"));
    host->advance(0.5);
    auto composer = std::dynamic_pointer_cast<pf::MailComposeViewController>(root->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->message().to, (Events { "ann@x.test" }));
    EXPECT_EQ(composer->message().cc, (Events { "bo@x.test", "cy@x.test" }));
    EXPECT_EQ(composer->message().subject, "Hello");
    EXPECT_EQ(composer->message().body, "Hi");
    EXPECT_FALSE(composer->message().bodyIsHTML);
    EXPECT_EQ(composer->modalTransitionStyle(), pf::ModalTransitionStyle::CoverVertical);
    EXPECT_EQ(heard->events, (Events { "left app" }));
    // Sending ends the composer and puts one mail in the host's outbox.
    composer->send();
    host->advance(0.5);
    EXPECT_FALSE(root->presentedViewController()) << "the composer goes when it is done";
    ASSERT_EQ(host->outbox().mails.size(), 1u);

    // Without a way to send mail no composer is made; the opening is still reported.
    auto shared = pf::Outbox::shared();
    // A fresh Outbox stands for a device that cannot send mail. The shared one is put back right
    // after, so later steps and tests send again.
    pf::Outbox::setShared(std::make_shared<pf::Outbox>());
    heard->events.clear();
    opener->openEmailComposer(*pf::URL::URLWithString("mailto:ann@x.test"));
    host->advance(0.5);
    pf::Outbox::setShared(shared);
    EXPECT_FALSE(root->presentedViewController());
    // Unlike the text composer below, the mail path still reports "left app" with no composer
    // shown.
    EXPECT_EQ(heard->events, (Events { "left app" }));
}

TEST_F(AdOpener, AnSmsLinkIsDroppedWhereNoTextCanBeSent)
{
    auto opener = makeOpener();
    const pf::URL sms = *pf::URL::URLWithString("sms:5550000,5551111?body=Hi");

    // The desktop's outbox sends no text: nothing opens and nothing is reported.
    auto shared = pf::Outbox::shared();
    // A fresh Outbox sends no texts. The link is then dropped: one log line is written, no
    // composer is shown and no event is reported.
    pf::Outbox::setShared(std::make_shared<pf::Outbox>());
    LogCapture log;
    opener->openSmsComposer(sms);
    host->advance(0.5);
    pf::Outbox::setShared(shared);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_TRUE(heard->events.empty());
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("sends no text messages"), std::string::npos) << log.messages()[0];

    // Where text can be sent, the composer shows the recipients and the body.
    opener->openSmsComposer(sms);
    host->advance(0.5);
    auto composer = std::dynamic_pointer_cast<pf::MessageComposeViewController>(root->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->message().recipients, (Events { "5550000", "5551111" }));
    EXPECT_EQ(composer->message().body, "Hi");
    EXPECT_EQ(heard->events, (Events { "left app" }));
    // Cancelling ends the composer without sending, so the outbox holds no text.
    composer->cancel();
    host->advance(0.5);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_TRUE(host->outbox().texts.empty());
}

TEST_F(AdOpener, TheProductSheetOrItsFallbackLink)
{
    tk::test::StoreServer store;
    store.addApp("1234567", "汉字连连看", "Another word game");
    const pf::URL fallback = *pf::URL::URLWithString("http://store.test/app/1234567");
    auto opener = makeOpener();
    home.writeSettings({ { "storeHost", store.host() } });
    ASSERT_TRUE(BRXOpener::isInAppStoreSupported());

    // A known product shows the store sheet in the app and reports "opened in app", not a
    // departure.
    opener->openInAppStore_fallbackURLString("1234567", fallback);
    ASSERT_TRUE(runUntil([&] { return root->presentedViewController() != nullptr; }));
    auto sheet = std::dynamic_pointer_cast<pf::StoreProductViewController>(root->presentedViewController());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->app());
    EXPECT_EQ(sheet->app()->title, "汉字连连看");
    EXPECT_EQ(heard->events, (Events { "opened in app" }));
    host->advance(0.5);
    sheet->finish();
    host->advance(0.5);
    EXPECT_FALSE(root->presentedViewController()) << "Done closes the sheet";
    EXPECT_TRUE(openings().empty());

    // A product the store cannot show: the fallback link opens outside.
    heard->events.clear();
    // The store cannot show product "999", so the fallback opens outside the app, reported as
    // leaving.
    opener->openInAppStore_fallbackURLString("999", fallback);
    ASSERT_TRUE(runUntil([&] { return !openings().empty(); }));
    EXPECT_EQ(openings(), (Events { fallback.absoluteString() }));
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(heard->events, (Events { "left app", "will leave" }));

    // Without a fallback nothing opens.
    host->urlOpener().clear();
    heard->events.clear();
    // The request count is taken first, so the test can wait until the store has been asked about
    // "999" before checking that nothing opened.
    size_t asked = store.requestCount("/app");
    opener->openInAppStore_fallbackURLString("999", std::nullopt);
    ASSERT_TRUE(runUntil([&] { return store.requestCount("/app") > asked; }));
    host->advance(0.5);
    EXPECT_TRUE(openings().empty());
    EXPECT_TRUE(heard->events.empty());

    // Without a store service the sheet counts as missing: the link opens at once.
    home.writeSettings({});
    EXPECT_FALSE(BRXOpener::isInAppStoreSupported());
    opener->openInAppStore_fallbackURLString("1234567", fallback);
    host->advance(0.1);
    EXPECT_EQ(openings(), (Events { fallback.absoluteString() }));
    EXPECT_EQ(store.requestCount("/app"), asked + 1);
}

TEST_F(AdOpener, TheActionOpensTheKitScreens)
{
    // The banner is put into root's view before the kit screens open.
    root->view()->addSubview(banner);
    struct Case {
        std::string query;
        std::string screen; // "browser", "webapp", "expand", "" for none
        std::string url;    // what the screen's page loads
        int orientations;
        bool customClose;
    };
    // The expected orientations follow the same "o" mapping as the dispatch cases, with "l" as 3
    // and "p" as 2. An empty screen means the action opens nothing.
    const Case cases[] = {
        { "a=browser&u=http%3A%2F%2Fland.test%2Fp&o=l", "browser", "http://land.test/p", 3, false },
        { "a=video&u=http%3A%2F%2Fland.test%2Fv", "browser", "http://land.test/v", 1, false },
        { "a=browser", "", "", 0, false },
        { "a=webapp&u=http%3A%2F%2Fads.test%2Fapp&o=p&custom_close=1", "webapp", "http://ads.test/app", 2, true },
        { "a=webapp&html=%3Cp%3Eapp%3C%2Fp%3E", "webapp", "", 1, false },
        { "a=expand&custom_close=1", "expand", "", 1, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        heard->events.clear();
        auto opener = makeOpener();
        opener->setWebView(engine->webView());
        // The referring URL's host, "ads.test", is what the browser sends as its Referer header.
        opener->setReferringURL(pf::URL::URLWithString("http://ads.test/ad"));
        opener->openNotification(*BRXNotification::notificationFromURL(*pf::URL::URLWithString("bxmsg://x/open?" + c.query)));
        host->advance(1);
        auto presented = root->presentedViewController();
        if (c.screen.empty()) {
            EXPECT_FALSE(presented);
            EXPECT_TRUE(heard->events.empty());
            continue;
        }
        auto screen = std::dynamic_pointer_cast<BRXViewController>(presented);
        ASSERT_TRUE(screen);
        // Each kit screen is announced to the publisher with "will present" before the opener
        // delegate hears "opened in app".
        EXPECT_EQ(heard->events, (Events { "will present", "opened in app" }));
        EXPECT_EQ(screen->supportedOrientations(), c.orientations);
        EXPECT_EQ(screen->adController(), engine);
        if (c.screen == "browser") {
            auto browser = std::dynamic_pointer_cast<BRXBrowserController>(screen);
            ASSERT_TRUE(browser && browser->webView() && browser->webView()->request());
            EXPECT_EQ(browser->webView()->request()->url().absoluteString(), c.url);
            EXPECT_EQ(browser->webView()->request()->valueForHTTPHeaderField("Referer"), std::optional<std::string>("ads.test"));
        } else {
            auto webApp = std::dynamic_pointer_cast<BRXWebAppViewController>(screen);
            ASSERT_TRUE(webApp && webApp->webView());
            EXPECT_EQ(webApp->useCustomClose(), c.customClose);
            EXPECT_EQ(webApp->isExpandable(), c.screen == "expand");
            // A webapp loads a new web view, while expand shows the engine's own web view.
            EXPECT_EQ(webApp->webView() == engine->webView(), c.screen == "expand") << "only an expanded ad shows its own web view";
            if (!c.url.empty()) {
                ASSERT_TRUE(webApp->webView()->request());
                EXPECT_EQ(webApp->webView()->request()->url().absoluteString(), c.url);
            }
        }
        // Each screen is relinquished and closed before the next case, so root is free to present
        // again.
        screen->relinquishScreen();
        host->advance(1);
        EXPECT_FALSE(root->presentedViewController());
    }
}

// The whole road of a click: the banner's click rule, its opener, the in-app browser.
TEST_F(AdOpener, ATapOnAShownBannerOpensTheBrowserOnTheLandingPage)
{
    PingServer pings;
    root->view()->addSubview(banner);
    // The banner's page is loaded and its click URL is registered before the engine's state
    // changes and the tap.
    auto view = engine->webView();
    web->page("http://ads.test/ad").title = "ad";
    view->loadRequest(requestFor("http://ads.test/ad"));
    host->advance(0.2);
    engine->addClickTrackingURLs(std::vector<pf::URL> { *pf::URL::URLWithString(pings.server.url("/click")) });
    engine->changeState(0);
    engine->changeState(6);
    host->advance(0.2);
    // The web view is marked touched before the link navigation is offered to the delegate.
    view->setTouched(true);
    // The delegate's own opener is pointed at `heard`, so its reports can be checked here.
    engine->webViewDelegate()->opener()->setDelegate(heard);
    heard->events.clear();

    // A false answer keeps the banner's web view from leaving its page, and the landing URL goes
    // to the in-app browser instead.
    EXPECT_FALSE(engine->webViewDelegate()->webView_shouldStartLoadWithRequest_navigationInfo(
        *view, requestFor("http://land.test/offer"), navigation(pf::WebViewNavigationType::LinkClicked, true)));
    host->advance(1);
    auto browser = std::dynamic_pointer_cast<BRXBrowserController>(root->presentedViewController());
    ASSERT_TRUE(browser && browser->webView() && browser->webView()->request());
    EXPECT_EQ(browser->webView()->request()->url().absoluteString(), "http://land.test/offer");
    EXPECT_EQ(browser->webView()->request()->valueForHTTPHeaderField("Referer"), std::optional<std::string>("ads.test"));
    EXPECT_EQ(heard->events, (Events { "will present", "opened in app" }));
    EXPECT_TRUE(settle([&] { return pings.pings == 1; })) << "the click is pinged";
    EXPECT_EQ(view->request()->url().absoluteString(), "http://ads.test/ad") << "the banner's page stays";
    browser->relinquishScreen();
    host->advance(1);
    // Closing the browser adds "will dismiss" and then "did dismiss", after the opening events.
    EXPECT_EQ(heard->events, (Events { "will present", "opened in app", "will dismiss", "did dismiss" }));
}

TEST_F(AdOpener, AnAdOnAFullScreenScreenDoesNotExpandAgain)
{
    // The web app screen is presented first from root. The second opener then works from inside
    // that screen.
    auto opener = makeOpener();
    opener->setWebView(engine->webView());
    opener->openWebAppWithHTML_supportedOrientations_usingCustomClose("<p>app</p>", 1, false);
    host->advance(1);
    auto screen = std::dynamic_pointer_cast<BRXWebAppViewController>(root->presentedViewController());
    ASSERT_TRUE(screen);
    heard->events.clear();
    auto inside = makeOpener();
    inside->setViewController(screen);
    inside->setWebView(screen->webView());
    // Expanding from an ad already on a full-screen screen presents nothing and reports nothing.
    inside->expandToWebAppWithSupportedOrientations_usingCustomClose(1, false);
    host->advance(1);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_TRUE(heard->events.empty());
    screen->relinquishScreen();
}

TEST_F(AdOpener, AComposerWaitsForTheKitScreenToAppear)
{
    auto opener = makeOpener();
    // The browser is presented at once but has not appeared yet, since its slide-in is still
    // running.
    opener->openBrowserToURL_supportedOrientations(*pf::URL::URLWithString("http://land.test/"), 1);
    auto browser = std::dynamic_pointer_cast<BRXBrowserController>(root->presentedViewController());
    ASSERT_TRUE(browser);
    ASSERT_FALSE(browser->viewDidAppear());
    auto inside = makeOpener();
    inside->setViewController(browser);
    // An opener working from the browser asks for a mail composer while the browser is still
    // sliding in.
    inside->openEmailComposer(*pf::URL::URLWithString("mailto:ann@x.test"));
    host->advance(0.3);
    // At 0.3 s no composer is there yet, because the browser has not appeared.
    EXPECT_FALSE(browser->presentedViewController()) << "the browser is still sliding in";
    // By 0.7 s the browser has appeared and the retry has shown the composer.
    host->advance(0.4);
    ASSERT_TRUE(browser->viewDidAppear());
    EXPECT_TRUE(std::dynamic_pointer_cast<pf::MailComposeViewController>(browser->presentedViewController()))
        << "asked again 0.25 s later, once the browser is there";
    host->advance(0.5);
    browser->relinquishScreen();
}

TEST_F(AdOpener, NothingOpensWithoutAControllerToPresentFrom)
{
    const pf::URL land = *pf::URL::URLWithString("http://land.test/");
    auto opener = makeOpener();
    opener->setWebView(engine->webView());
    // Tries every in-app path, composers included, then lets half a second pass.
    auto openEverything = [&] {
        opener->openEmailComposer(*pf::URL::URLWithString("mailto:ann@x.test"));
        opener->openSmsComposer(*pf::URL::URLWithString("sms:5550000"));
        opener->openBrowserToURL_supportedOrientations(land, 1);
        opener->openWebApp_supportedOrientations_usingCustomClose(land, 1, false);
        opener->openWebAppWithHTML_supportedOrientations_usingCustomClose("<p>app</p>", 1, false);
        opener->expandToWebAppWithSupportedOrientations_usingCustomClose(1, false);
        host->advance(0.5);
    };
    // With no view controller, every path opens nothing and reports nothing.
    opener->setViewController({});
    openEverything();
    EXPECT_TRUE(heard->events.empty());
    EXPECT_FALSE(root->presentedViewController());

    // A controller that cannot present now (it shows another screen): the kit screens open nothing.
    auto other = std::make_shared<pf::ViewController>();
    // Root is already presenting another controller, so it cannot present a kit screen now.
    root->presentViewController_animated_completion(other, false);
    opener->setViewController(root);
    opener->openBrowserToURL_supportedOrientations(land, 1);
    opener->openWebAppWithHTML_supportedOrientations_usingCustomClose("<p>app</p>", 1, false);
    opener->expandToWebAppWithSupportedOrientations_usingCustomClose(1, false);
    host->advance(0.5);
    EXPECT_EQ(root->presentedViewController(), other);
    EXPECT_TRUE(heard->events.empty());
    // Dismissing the other controller leaves root free for TearDown's check.
    root->dismissViewControllerAnimated_completion(false);
}

} // namespace
