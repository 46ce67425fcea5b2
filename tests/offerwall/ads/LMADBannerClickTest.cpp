/*
 * End-to-end tests of what a tap on a placed banner does, run on BannerFixture's headless host.
 * place adds a banner view, serve feeds it an ad record, and tapMiddle or the host's touch calls
 * tap it. The fake host clock, web engine, URL opener, composers and server then show the result,
 * along with the click report sent to /br/v3/clk. Timings in the reports follow host->advance: the
 * tests advance 2 s before tapping, so "clicked" comes out near 2000 ms. The tests cover the
 * outcome of each open type, the landing page's first load, call confirmation, progress views, the
 * landing page's scripts, the in-app store sheet and a missing outbox. The last group checks that
 * a new ad reply waits behind a running click, a finger on the banner or the confirm mark, so each
 * click belongs to the ad the player saw.
 */
#include "offerwall/SharedLibrary/LMLFocusView.h"
#include "offerwall/SharedLibrary/LMLProgressView.h"
#include "offerwall/ads/LMDevConfiguration.h"
#include "offerwall/ads/LMStoreKitHelper.h"
#include "tests/offerwall/ads/BannerFixture.h"

#include <algorithm>

namespace tk::test {
namespace {

using LMADBannerClickTest = BannerFixture;

// ---- Clicks

TEST_F(LMADBannerClickTest, ClickActionsByOpenTypeAndTarget)
{
    // The visible result each case expects once the tap has been handled.
    enum Outcome { Refused, Landing, Opened, OpenFailed, Photos, Map, TextComposer, MailComposer };
    // dest is the JSON inside the record's "dest" object, adFields sits at the record's top level
    // (ot is the open type, bo asks for the outside browser), and openedURL is what the URL opener
    // should receive.
    struct Case {
        const char* what;
        std::string dest;
        std::string adFields;
        Outcome outcome;
        std::string openedURL;
    };
    const std::string img = images.url("/content.png");
    // Calls are refused here because no tel scheme is registered; the call test registers one
    // first.
    const Case cases[] = {
        { "landing page", "\"tu\":\"http://127.0.0.1:9/landing\"", "\"ot\":11", Landing, "" },
        { "landing page of another scheme", "\"tu\":\"file:///etc/passwd\"", "\"ot\":11", Refused, "" },
        { "script target", "\"tu\":\"javascript:alert(1)\"", "\"ot\":11,\"bo\":1", Refused, "" },
        { "outside browser", "\"tu\":\"https://example.org/a\"", "\"ot\":11,\"bo\":1", Opened, "https://example.org/a" },
        { "store, no id", "\"tu\":\"http://127.0.0.1:9/app\",\"asid\":0", "\"ot\":21", Opened, "http://127.0.0.1:9/app" },
        { "store, sheet missing", "\"tu\":\"http://127.0.0.1:9/app2\",\"asid\":77", "\"ot\":21", Opened, "http://127.0.0.1:9/app2" },
        { "store of another scheme", "\"tu\":\"ftp://127.0.0.1/app\",\"asid\":0", "\"ot\":21", Refused, "" },
        { "store link that is no URL", "\"tu\":\"itms-apps://store app/id1\",\"asid\":0", "\"ot\":21", OpenFailed, "" },
        { "photos", "\"imgs\":[\"" + img + "\",\"" + img + "\"]", "\"ot\":31", Photos, "" },
        { "photos without pictures", "\"imgs\":[]", "\"ot\":31", Refused, "" },
        { "video", "\"tu\":\"http://127.0.0.1:9/v\"", "\"ot\":32", Refused, "" },
        { "call without a phone", "\"tu\":\"tel:10086\"", "\"ot\":41", Refused, "" },
        { "text", "\"tu\":\"sms:10086&hello%20there\"", "\"ot\":42", TextComposer, "" },
        { "text of three parts", "\"tu\":\"sms:1&2&3\"", "\"ot\":42", Refused, "" },
        { "map", "\"tu\":\"loc:116.4&39.9&Shop&Street\"", "\"ot\":43", Map, "" },
        { "map of one part", "\"tu\":\"loc:116.4\"", "\"ot\":43", Refused, "" },
        { "map off the earth", "\"tu\":\"loc:1e308&-1e308\"", "\"ot\":43", Refused, "" },
        { "mail", "\"tu\":\"mailto:a@x.org,b@x.org&c@x.org&&Hi&Body%21&0\"", "\"ot\":44", MailComposer, "" },
        { "wrong prefix", "\"tu\":\"http://127.0.0.1:9/m\"", "\"ot\":44", Refused, "" },
    };
    // Gives each record its own id, c1, c2 and so on.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh view per case, so no click or dialog state carries over.
        auto view = place(1);
        auto banner = view->banner();
        std::string record = "{\"id\":\"c" + std::to_string(++n) + "\",\"t\":1," + c.adFields
            + ",\"e\":\"BE1\",\"src\":{\"text\":{\"tt\":\"T\",\"st\":\"S\"}},\"dest\":{" + c.dest + "}}";
        serve(*view, record);
        ASSERT_TRUE(banner->canBeClicked());
        // Click hits and openings are read before the tap, so each case checks only what its own
        // tap adds.
        const int clicks = hits("/br/v3/clk");
        const size_t openings = opened().size();
        host->advance(2);
        tapMiddle(banner);
        // Content jobs must finish and pending host work run before the dialog, composer or opener
        // call can be seen.
        ASSERT_TRUE(runUntil([&] { return banner->pendingContentJobs() == 0; }));
        host->runPending();
        host->advance(1);
        switch (c.outcome) {
        // A refused click opens nothing and sends no report even 0.1 s later; continue skips the
        // report checks below.
        case Refused:
            EXPECT_FALSE(banner->isShowingFullScreenAd());
            EXPECT_TRUE(banner->canBeClicked());
            EXPECT_EQ(opened().size(), openings);
            EXPECT_FALSE(root->presentedViewController());
            advance(0.1);
            EXPECT_EQ(hits("/br/v3/clk"), clicks);
            continue;
        case Landing:
            EXPECT_TRUE(std::dynamic_pointer_cast<LMADWebView>(banner->dialog()));
            EXPECT_TRUE(banner->dialog()->isShowing());
            break;
        case Opened:
            ASSERT_EQ(opened().size(), openings + 1);
            EXPECT_EQ(opened().back(), c.openedURL);
            EXPECT_TRUE(banner->canBeClicked());
            break;
        case OpenFailed: // a click as any other whose open fails
            EXPECT_EQ(opened().size(), openings);
            EXPECT_FALSE(banner->isShowingFullScreenAd());
            EXPECT_TRUE(banner->canBeClicked());
            break;
        case Photos:
            EXPECT_TRUE(std::dynamic_pointer_cast<LMLPhotoBrowserView>(banner->dialog()));
            EXPECT_TRUE(banner->dialog()->isShowing());
            break;
        case Map:
            ASSERT_TRUE(std::dynamic_pointer_cast<LMLMapView>(banner->dialog()));
            break;
        case TextComposer: {
            auto composer = std::dynamic_pointer_cast<pf::MessageComposeViewController>(root->presentedViewController());
            ASSERT_TRUE(composer);
            EXPECT_EQ(composer->message().recipients, std::vector<std::string> { "10086" });
            EXPECT_EQ(composer->message().body, "hello there");
            // Three seconds between presenting and sending gives the 4000 ms dismissal checked
            // below.
            host->advance(3);
            composer->send();
            host->advance(1);
            break;
        }
        case MailComposer: {
            auto composer = std::dynamic_pointer_cast<pf::MailComposeViewController>(root->presentedViewController());
            ASSERT_TRUE(composer);
            EXPECT_EQ(composer->message().to, (std::vector<std::string> { "a@x.org", "b@x.org" }));
            EXPECT_EQ(composer->message().cc, std::vector<std::string> { "c@x.org" });
            EXPECT_EQ(composer->message().subject, "Hi");
            EXPECT_EQ(composer->message().body, "Body!");
            host->advance(3);
            composer->send();
            host->advance(1);
            break;
        }
        }
        // Reads the report this case's click adds to the count taken before the tap.
        pf::Value report = clickReport(clicks + 1);
        EXPECT_NEAR(report["clicked"].intValue(), 2000, 100);
        // Prepared at once, but for the landing page's load (0.1 s on the fake engine).
        EXPECT_NEAR(report["loaded"].intValue(), c.outcome == Landing ? 100 : 0, 50);
        if (c.outcome == TextComposer || c.outcome == MailComposer) {
            EXPECT_NEAR(report["dismissed"].intValue(), 4000, 100); // presented a second after the tap, sent 3 s later
        }
        if (banner->dialog() && banner->dialog()->isShowing()) {
            // A full-screen view ends its click when it has gone.
            banner->_dismissFullScreenAd(false);
            host->advance(1);
            EXPECT_EQ(delegate->events.back(), "didDismiss");
        }
        // Whatever the outcome, the click has ended here: no full-screen ad and the banner takes
        // taps again.
        EXPECT_FALSE(banner->isShowingFullScreenAd());
        EXPECT_TRUE(banner->canBeClicked());
        // Removing the view and advancing lets the next case's place start clean.
        view->removeFromSuperview();
        host->advance(1);
    }
}

TEST_F(LMADBannerClickTest, TheLandingPageShowsAfterItsFirstLoadAndTellsTheDelegate)
{
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad());
    // A 2 s load keeps the page hidden at the 1 s check and shows it by the 3 s check.
    engine->page("http://127.0.0.1:9/landing").loadSeconds = 2;
    tapMiddle(banner);
    host->advance(1);
    EXPECT_FALSE(banner->dialog()->isShowing());
    // No click report while the page is still loading; it is sent once the page shows.
    EXPECT_EQ(hits("/br/v3/clk"), 0);
    host->advance(2);
    EXPECT_TRUE(banner->dialog()->isShowing());
    EXPECT_EQ(delegate->events, (std::vector<std::string> { "receive", "willPresent", "didPresent" }));
    banner->_dismissFullScreenAd(true);
    host->advance(1);
    EXPECT_EQ(delegate->events.back(), "didDismiss");
    EXPECT_TRUE(banner->canBeClicked());
    // Takes the first click's report, so the count below only sees reports from the second tap.
    clickReport();
    // The second click on the same ad counts without a second report.
    tapMiddle(banner);
    host->advance(3);
    // The second tap counts on the same click data, but the 0.1 s wait shows no new report.
    EXPECT_EQ(banner->forClickData()->clickedCount, 2u);
    advance(0.1);
    EXPECT_EQ(hits("/br/v3/clk"), 1);
    banner->_dismissFullScreenAd(false); // a page left up keeps its window
    host->advance(1);
}

TEST_F(LMADBannerClickTest, ALandingPageThatFailsIsNeverShown)
{
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad());
    // A load that fails never shows the page: the delegate hears only "receive" and the banner is
    // clickable again.
    engine->page("http://127.0.0.1:9/landing").failure = pf::Error { "test", -1, {} };
    tapMiddle(banner);
    host->advance(1);
    EXPECT_FALSE(banner->dialog()->isShowing());
    EXPECT_TRUE(banner->canBeClicked());
    EXPECT_FALSE(banner->isShowingFullScreenAd());
    EXPECT_EQ(delegate->events, std::vector<std::string> { "receive" });
}

// A call is asked for first; only a confirmed one hands "tel:" on, and the call's events stamp
// the click report.
TEST_F(LMADBannerClickTest, CallsAreConfirmedAndReportedByTheirEvents)
{
    // Registering a tel handler is what lets the call go on; without one the click is refused, as
    // in the table test.
    ASSERT_TRUE(pf::URLSchemeRegistry::registerScheme("tel", "org.example.phone"));
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad("", "\"tu\":\"tel:10086\"", 41));
    // A cancelled alert opens nothing, and a confirmed one opens the tel: address; the banner
    // takes no taps while the alert is up.
    for (bool confirm : { false, true }) {
        SCOPED_TRACE(confirm);
        host->advance(2);
        tapMiddle(banner);
        host->advance(0.5);
        auto alert = banner->callAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "10086");
        EXPECT_FALSE(banner->canBeClicked());
        // The button picked decides the call: the first other button confirms, the cancel button
        // declines.
        alert->dismissWithClickedButtonIndex_animated(confirm ? alert->firstOtherButtonIndex() : alert->cancelButtonIndex(), false);
        host->advance(0.5);
        EXPECT_TRUE(banner->canBeClicked());
        EXPECT_EQ(opened().size(), confirm ? 1u : 0u);
    }
    EXPECT_EQ(opened().front(), "tel:10086");
    host->advance(3);
    // Dialing comes 4 s after the confirmed tap (0.5 + 0.5 + 3 s) and Disconnected 10 s after
    // Dialing; the report's loaded and dismissed values match these.
    pf::CallCenter::reportCallEvent("c1", pf::CallState::Dialing);
    host->advance(10);
    pf::CallCenter::reportCallEvent("c1", pf::CallState::Disconnected);
    host->runPending();
    pf::Value report = clickReport();
    EXPECT_NEAR(report["clicked"].intValue(), (banner->clickTimestamp() - banner->displayTimestamp()) * 1000, 1);
    EXPECT_NEAR(report["loaded"].intValue(), 4000, 20);
    EXPECT_NEAR(report["dismissed"].intValue(), 10000, 20);
}

// While a click is prepared a progress bar creeps along the edge away from the logo (a bar) or a
// gauge sits in the middle over a dimmed pane; it completes and goes when preparing ends.
TEST_F(LMADBannerClickTest, ProgressWhilePreparing)
{
    // identifier picks the placement passed to place, frame is where the progress view should sit,
    // and focus is whether the dimmed pane with its gauge is shown.
    struct Case {
        int identifier;
        pf::Rect frame;
        bool focus;
    };
    const Case cases[] = {
        { 1, { 0, 45, 320, 5 }, false },     // high on the screen the logo sits left: the bar runs along the bottom
        { 3, { 125, 100, 50, 50 }, true },   // the pane's gauge
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        auto view = place(c.identifier, 100);
        auto banner = view->banner();
        serve(*view, ad());
        engine->page("http://127.0.0.1:9/landing").loadSeconds = 3;
        // Twenty scripted random values of 10; by 1.55 s after the tap two steps have run, so
        // progress reads 0.2.
        pf::Random::script(std::vector<std::uint32_t>(20, 10)); // every creep step adds 0.10
        tapMiddle(banner);
        ASSERT_TRUE(banner->progressView());
        EXPECT_EQ(banner->progressView()->superview().get(), banner.get());
        host->advance(0.5);
        EXPECT_EQ(banner->progressView()->frame(), c.frame);
        EXPECT_EQ(banner->focusView() && banner->focusView()->superview() != nullptr, c.focus);
        // Style 3 is the gauge on the pane and style 2 the bar.
        EXPECT_EQ(banner->progressView()->progressStyle(), c.focus ? 3 : 2);
        host->advance(1.05);
        EXPECT_NEAR(banner->progressView()->progress(), 0.2, 1e-9);
        host->advance(2);
        // Clears the random script so later code does not draw from it.
        pf::Random::script({});
        EXPECT_TRUE(banner->dialog()->isShowing());
        host->advance(0.5);
        // Half a second after the page shows, the progress view has left the banner and its
        // progress is back to zero.
        EXPECT_FALSE(banner->progressView()->superview());
        EXPECT_EQ(banner->progressView()->progress(), 0.0);
        banner->_dismissFullScreenAd(false);
        host->advance(1);
        view->removeFromSuperview();
    }
}

// The landing page runs the ad's script and the click script's init after each load, and each
// navigation it starts itself fetches once the http(s) address the page's click script names.
TEST_F(LMADBannerClickTest, TheLandingPageRunsTheAdScriptAndFetchesWhatItNames)
{
    // The server serves the ad's script, and the record's "js" field names it.
    server.script("/ad.js", "var lumo = 1;");
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad("", std::string(kLanding) + ",\"js\":\"" + server.url("/ad.js") + "\""));
    // The script text must be fetched into the click data before the taps, or the page would have
    // nothing to run.
    ASSERT_TRUE(runUntil([&] { return banner->forClickData()->javaScript().has_value(); }));
    struct Case {
        std::string named;
        bool fetched;
    };
    // Only the http address is fetched; the script, file and empty answers are ignored.
    const Case cases[] = { { server.url("/track?n=1"), true }, { "javascript:alert(1)", false }, { "file:///etc/passwd", false }, { "", false } };
    auto& page = engine->page("http://127.0.0.1:9/landing");
    for (const auto& c : cases) {
        pf::FakeWebEngine::Navigation link;
        link.url = "http://127.0.0.1:9/next";
        link.type = pf::WebViewNavigationType::LinkClicked;
        // The page reports one navigation of its own, a clicked link, on each load.
        page.navigations = { link };
        // The engine answers the click script's request() call with this case's address.
        engine->setScriptResult("_lumo_click_.request()", c.named);
        const int before = server.hits("/track");
        const size_t scripts = engine->evaluatedScripts().size();
        tapMiddle(banner);
        host->advance(1);
        ASSERT_TRUE(banner->dialog()->isShowing()) << c.named;
        // Only the scripts evaluated since this tap.
        std::vector<std::string> ran(engine->evaluatedScripts().begin() + long(scripts), engine->evaluatedScripts().end());
        EXPECT_NE(std::find(ran.begin(), ran.end(), "var lumo = 1;"), ran.end());
        // init gets the click data's requestSeed, "5", the app ID (empty if unset) and the ad's
        // "e" value.
        const std::string init = "_lumo_click_.init(\"" + banner->forClickData()->requestSeed + "\", \"5\", \"" + LMDevConfiguration::appID().value_or("")
            + "\", \"BE1\");";
        EXPECT_NE(std::find(ran.begin(), ran.end(), init), ran.end()) << init;
        EXPECT_NE(std::find(ran.begin(), ran.end(), "_lumo_click_.request()"), ran.end());
        if (c.fetched) {
            EXPECT_TRUE(runUntil([&] { return server.hits("/track") == before + 1; }));
        }
        // The extra wait shows that exactly one fetch happened for an http answer and none
        // otherwise.
        advance(0.2);
        EXPECT_EQ(server.hits("/track"), before + (c.fetched ? 1 : 0)) << c.named;
        banner->_dismissFullScreenAd(false);
        host->advance(1);
    }
}

// With a store service the store id shows the in-app sheet, and the target is only pinged once the
// sheet has the app; an app the store does not sell opens the target instead, and the sheet goes.
TEST_F(LMADBannerClickTest, AStoreAdShowsTheSheetOrElseOpensItsTarget)
{
    StoreServer store;
    store.addApp("1234567", "汉字连连看", "Another word game");
    // Stats, ads, wall and images go to the test server; only store lookups go to the store
    // server.
    writeSettings({ { "offerwallStatHost", server.host() }, { "offerwallAdHost", server.host() }, { "offerwallWallHost", server.host() },
                    { "offerwallImageHost", server.host() }, { "storeHost", store.host() } });
    LMDevConfiguration::sharedInstance().setUseInAppStore(true);
    struct Case {
        const char* what;
        const char* storeNumber;
        bool sold;
    } cases[] = { { "an app the store sells", "1234567", true }, { "an app it does not sell", "118", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh store helper and an empty opener list for each case, so no sheet or opening
        // carries over.
        LMStoreKitHelper::resetDefaultStoreKitHelper();
        host->urlOpener().clear();
        const std::string target = server.url(std::string("/app-page-") + c.storeNumber);
        const int clicks = hits("/br/v3/clk");
        auto view = place(1);
        auto banner = view->banner();
        serve(*view, ad("", "\"tu\":\"" + target + "\",\"asid\":" + c.storeNumber, 21));
        const size_t asked = store.requestCount("/app");
        tapMiddle(banner);
        host->advance(1);
        auto helper = LMStoreKitHelper::defaultStoreKitHelper();
        // A sold app shows the sheet and the target is only requested from the server, not opened;
        // finish closes the sheet.
        if (c.sold) {
            auto sheet = helper->storeProductController();
            ASSERT_TRUE(sheet) << "the sheet comes up";
            ASSERT_TRUE(runUntil([&] { return sheet->app().has_value(); }));
            EXPECT_TRUE(runUntil([&] { return server.hits(std::string("/app-page-") + c.storeNumber) == 1; })) << "the target is pinged";
            EXPECT_TRUE(opened().empty());
            sheet->finish();
        } else {
            ASSERT_TRUE(runUntil([&] { return !opened().empty(); })) << "the target opens";
            // The store was asked once before the fallback opened the target.
            EXPECT_EQ(store.requestCount("/app"), asked + 1) << "after the sheet asked the store";
            EXPECT_EQ(opened(), (std::vector<std::string> { target }));
            EXPECT_EQ(server.hits(std::string("/app-page-") + c.storeNumber), 0) << "opened, not pinged as well";
        }
        host->advance(1);
        // Either way no sheet is left up and the banner takes taps again.
        EXPECT_FALSE(helper->storeProductController());
        EXPECT_TRUE(banner->canBeClicked());
        clickReport(clicks + 1);
    }
    LMStoreKitHelper::resetDefaultStoreKitHelper();
}

// Without an outbox that takes text (the desktop has none) a text ad's click ends quietly.
TEST_F(LMADBannerClickTest, ATextAdWithoutAnOutboxEndsTheClick)
{
    // The shared outbox is swapped for a default one and put back at the end, so later tests keep
    // the fixture's outbox.
    auto saved = pf::Outbox::shared();
    pf::Outbox::setShared(std::make_shared<pf::Outbox>());
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad("", "\"tu\":\"sms:10086&hi\"", 42));
    tapMiddle(banner);
    host->advance(1);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_TRUE(banner->canBeClicked());
    EXPECT_FALSE(banner->isShowingFullScreenAd());
    advance(0.1);
    EXPECT_EQ(hits("/br/v3/clk"), 0);
    pf::Outbox::setShared(saved);
}

// While a click is carried out a new reply is not taken: the banner takes it when the click ends.
TEST_F(LMADBannerClickTest, RepliesDuringAClickWaitForItsEnd)
{
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad());
    auto shown = banner->adData();
    // A 3 s load keeps the click running while the new reply arrives.
    engine->page("http://127.0.0.1:9/landing").loadSeconds = 3;
    tapMiddle(banner);
    ASSERT_TRUE(banner->isShowingFullScreenAd());
    // The new record differs by its "n" field, so a different adData object results.
    server.set("/br/v3/req", { { "d", ad(",\"n\":2") } });
    banner->request()->sendAdRequest(false);
    ASSERT_TRUE(runUntil([&] { return !banner->request()->isRequestingForAd(); }));
    auto next = banner->request()->adData();
    // The request handler holds the new ad, but the banner keeps the shown one and starts no
    // content job for it.
    EXPECT_NE(next, shown);
    EXPECT_EQ(banner->adData(), shown);
    EXPECT_EQ(banner->pendingContentJobs(), 0u);
    // The page has shown by now, and the click still belongs to the first ad.
    host->advance(4);
    EXPECT_EQ(banner->forClickData(), shown);
    banner->_dismissFullScreenAd(false);
    host->advance(1);
    // Once the page is dismissed the banner takes the waiting ad, builds it, reports its display
    // and then takes clicks for it.
    EXPECT_EQ(banner->adData(), next);
    ASSERT_TRUE(runUntil([&] { return banner->pendingContentJobs() == 0; }));
    host->runPending();
    host->advance(0.6);
    ASSERT_TRUE(runUntil([&] { return !banner->request()->isRequestingForDisplay(); }));
    host->runPending();
    EXPECT_EQ(banner->forClickData(), next);
    EXPECT_TRUE(banner->canBeClicked());
}

// A reply taken before a click whose content is built during it waits for the click's end: the
// click, its report and the clicks refused meanwhile belong to the ad that was clicked.
TEST_F(LMADBannerClickTest, AClickBelongsToTheAdThatWasClicked)
{
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad());
    auto first = banner->forClickData();
    auto firstView = banner->internal();
    ASSERT_TRUE(first && firstView);
    // The second ad's icon is slow to come: its content is still building when the click begins.
    std::string second = ad();
    // Swaps the record's id, "e" value and icon path; the lengths 5 and 9 are those of the
    // replaced texts.
    second.replace(second.find("\"ad1\""), 5, "\"ad2\"");
    second.replace(second.find("\"BE1\""), 5, "\"BE2\"");
    second.replace(second.find("/icon.png"), 9, "/icon2.png");
    images.setBody("/icon2.png", "image/png", "second icon");
    // Holding the icon keeps the second ad's content job pending, so the click begins before it is
    // built.
    images.hold("/icon2.png");
    server.set("/br/v3/req", { { "d", second } });
    banner->request()->sendAdRequest(false);
    ASSERT_TRUE(runUntil([&] { return !banner->request()->isRequestingForAd(); }));
    auto next = banner->adData();
    ASSERT_NE(next, first);
    EXPECT_EQ(banner->pendingContentJobs(), 1u);

    engine->page("http://127.0.0.1:9/landing").loadSeconds = 3;
    // The first ad has been shown 2 s when it is tapped, which the report's clicked value near
    // 2000 ms reflects.
    host->advance(2);
    tapMiddle(banner);
    ASSERT_TRUE(banner->isShowingFullScreenAd());
    // Released during the click, so the content finishes while the click is running.
    images.release("/icon2.png");
    ASSERT_TRUE(runUntil([&] { return banner->pendingContentJobs() == 0; }));
    host->runPending();
    host->advance(1);
    // Built, but not shown: no swap, no display report, no click taken.
    EXPECT_EQ(banner->internal(), firstView);
    EXPECT_EQ(banner->forClickData(), first);
    EXPECT_FALSE(banner->canBeClicked());
    advance(0.1);
    // Display reports are counted here so that none can be sent for the second ad while the click
    // lasts.
    const int displays = hits("/br/v3/shw");
    host->advance(3); // the landing page loads and shows; the click is reported
    ASSERT_TRUE(banner->dialog()->isShowing());
    ASSERT_TRUE(runUntil([&] { return hits("/br/v3/clk") >= 1; }));
    const pf::Value report = lastReceived("/br/v3/clk");
    // The report names the first ad, not the one whose content was built meanwhile.
    EXPECT_EQ(report["ad"].stringValue(), "ad1");
    EXPECT_NEAR(report["header"]["clicked"].intValue(), 2000, 100);
    EXPECT_FALSE(banner->canBeClicked());
    EXPECT_EQ(hits("/br/v3/shw"), displays);

    // When the page has gone, the second ad comes in and takes clicks after its display report.
    banner->_dismissFullScreenAd(false);
    host->advance(1);
    // Dismissing the page swaps in the second ad's view.
    EXPECT_NE(banner->internal(), firstView);
    ASSERT_TRUE(runUntil([&] { return !banner->request()->isRequestingForDisplay() && banner->canBeClicked(); }));
    EXPECT_EQ(banner->forClickData(), next);
    EXPECT_EQ(hits("/br/v3/shw"), displays + 1);
}

// A tap does what the ad the player saw does, or nothing. New content waits while a finger is on
// the banner, and while the click-confirm mark names the ad shown: the tap clicks the ad it began
// on, and the confirming tap the ad the mark named. A finger that goes down while new content
// turns in aimed at the ad leaving and takes nothing. Content held back comes once the click, the
// finger or the mark has gone.
TEST_F(LMADBannerClickTest, ATapTakesTheAdThePlayerSawOrNothing)
{
    // Each record's id is also its title, so shown() reads which ad is up; confirm adds "ic":1,
    // which makes a tap show the confirm mark first.
    auto record = [](const std::string& id, bool confirm) {
        return "{\"id\":\"" + id + "\",\"t\":1,\"ot\":11,\"e\":\"E" + id + "\",\"src\":{\"text\":{\"tt\":\"" + id
            + "\",\"st\":\"S\"}},\"dest\":{" + (confirm ? "\"ic\":1," : "") + "\"tu\":\"http://127.0.0.1:9/" + id + "\"}}";
    };
    auto view = place(1);
    auto banner = view->banner();
    auto handler = banner->request();
    // The title of the current view, or empty when none is placed.
    auto shown = [&] { return banner->internal() ? banner->internal()->title() : std::string(); };
    // The next reply taken and its content made (swapped in at once when nothing holds it back).
    auto arrive = [&](const std::string& id, bool confirm) {
        server.set("/br/v3/req", { { "d", record(id, confirm) }, { "c", "0" } });
        handler->sendAdRequest(false);
        ASSERT_TRUE(runUntil([&] { return !handler->isRequestingForAd() && banner->pendingContentJobs() == 0; }));
        host->runPending();
    };
    // Waits past the new ad's turn until its display request is done and it takes taps.
    auto settled = [&] {
        host->advance(0.6);
        return runUntil([&] { return !handler->isRequestingForDisplay() && banner->canBeClicked(); });
    };
    // True when a full-screen ad is up and the engine's last load is this id's landing address; it
    // always dismisses the page afterwards.
    auto clicked = [&](const std::string& id) {
        host->advance(0.5);
        bool landing = banner->isShowingFullScreenAd() && !engine->loads().empty() && engine->loads().back() == "http://127.0.0.1:9/" + id;
        banner->_dismissFullScreenAd(false);
        host->advance(1);
        return landing;
    };
    // The point at (100, 25) in banner coordinates, turned into a screen point for touches.
    const pf::Point middle = pf::HeadlessHost::screenPoint(*banner, { 100, 25 });

    serve(*view, record("a", false));
    ASSERT_EQ(shown(), "a");
    {
        SCOPED_TRACE("a finger on the banner as a new ad arrives");
        // The finger goes down before b arrives, so b is held until the tap is over and its click
        // has ended.
        host->touchDown(middle);
        arrive("b", false);
        host->advance(1);
        EXPECT_EQ(shown(), "a") << "b waits for the finger";
        host->touchUp(middle);
        EXPECT_TRUE(clicked("a"));
        ASSERT_TRUE(settled());
        EXPECT_EQ(shown(), "b") << "in once the click has ended";
    }
    int turns = 0;
    // A tap at 0, 0.3 or 0.45 s into a new ad's turn opens no page, shows no mark and starts no
    // load.
    for (double into : { 0.0, 0.3, 0.45 }) {
        SCOPED_TRACE(testing::Message() << "a finger down " << into << " s into a new ad's turn");
        const size_t loads = engine->loads().size();
        arrive("c" + std::to_string(++turns), false);
        host->advance(into);
        host->touchDown(middle);
        host->touchUp(middle);
        ASSERT_TRUE(settled());
        EXPECT_FALSE(banner->isShowingFullScreenAd());
        EXPECT_FALSE(banner->isShowingConfirmClick());
        EXPECT_EQ(engine->loads().size(), loads);
    }
    // One second later the ad is settled in, and a tap clicks it.
    host->advance(1);
    host->tapAtPoint(middle);
    EXPECT_TRUE(clicked("c3")) << "a tap once it is in";
    {
        SCOPED_TRACE("the click-confirm mark up as a new ad arrives");
        serve(*view, record("e", true));
        // The first tap on a confirm ad only shows the mark.
        host->tapAtPoint(middle);
        ASSERT_TRUE(banner->isShowingConfirmClick());
        arrive("f", false);
        host->advance(1);
        EXPECT_EQ(shown(), "e") << "f waits for the mark";
        EXPECT_TRUE(banner->isShowingConfirmClick());
        // The confirming tap lands in the middle of the direct-click region and clicks the ad the
        // mark named.
        host->tapAtPoint(pf::HeadlessHost::screenPoint(*banner, banner->directClickRegion().center()));
        host->advance(1);
        EXPECT_TRUE(clicked("e"));
        ASSERT_TRUE(settled());
        EXPECT_EQ(shown(), "f");
    }
    {
        SCOPED_TRACE("a mark that hides by itself");
        serve(*view, record("g", true));
        host->tapAtPoint(middle);
        ASSERT_TRUE(banner->isShowingConfirmClick());
        arrive("h", false);
        EXPECT_EQ(shown(), "g");
        // Past the hide delay the mark is gone, and the held reply h comes in without any click.
        host->advance(LMADBanner::kConfirmClickHideDelay + 0.5);
        ASSERT_TRUE(settled());
        EXPECT_EQ(shown(), "h");
    }
}

} // namespace
} // namespace tk::test
