#include "tests/offerwall/ads/StoreLinkCases.h"
#include "tests/offerwall/ads/WallFixture.h"

#include "offerwall/ads/LMStateManager.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/URLSchemeRegistry.h"

#include <algorithm>

namespace tk::test {
namespace {

using Scripts = std::vector<std::string>;

// The wall dialog on the fake engine: its page (at kWall) and others call "lumo://wall" as a
// document of the main frame or of a frame inside it; the engine reports each call as WebKitGTK
// would, the caller's origin from the Referer it sends.
class LMADWallWebViewTest : public WallFixture {
protected:
    static constexpr const char* kWall = "http://127.0.0.1:8001/wall.html";
    static constexpr const char* kWallOrigin = "http://127.0.0.1:8001";
    static constexpr const char* kForeign = "http://127.0.0.1:8002/other.html";

    void SetUp() override
    {
        WallFixture::SetUp();
        engine->setScriptPlayer([this](const std::string& script) -> std::optional<pf::FakeWebEngine::Navigation> {
            if (script == "document.title")
                return std::nullopt;
            if (script.rfind("call:", 0) != 0) {
                played.push_back(script);
                if (onScript)
                    onScript(script);
                return std::nullopt;
            }
            return pending;
        });
    }
    void TearDown() override
    {
        for (const auto& shown : views)
            if (shown->isShowing())
                shown->hideWithAnimation(0);
        views.clear();
        host->runPending();
        WallFixture::TearDown();
    }
    // A wall dialog showing the wall page, loaded.
    std::shared_ptr<LMADWallWebView> openWall(const std::string& url = kWall)
    {
        auto view = LMADWallWebView::init();
        view->setInstallBlock([this](const std::shared_ptr<LumoWallAppModel>& app, const std::string& callback) {
            installs.push_back(app);
            callbacks.push_back(callback);
        });
        view->loadWallPage(pf::URLRequest(*pf::URL::URLWithString(url)));
        view->showWithAnimation(0);
        host->advance(0.5);
        views.push_back(view);
        return view;
    }
    // The shown page's document (or, with `from`, a document in a frame of it) navigates to the
    // URL (or asks for it as an image or a fetch, or navigates a frame it removes at once); the
    // scripts run meanwhile.
    Scripts call(LMLWebView& view, const std::string& url, const std::string& from = "",
                 pf::FakeWebEngine::Navigation::Kind kind = pf::FakeWebEngine::Navigation::Kind::Navigation, bool frameRemoved = false)
    {
        pending = pf::FakeWebEngine::Navigation {};
        pending.url = url;
        pending.kind = kind;
        pending.frameRemoved = frameRemoved;
        std::string page = view.request() ? view.request()->url().absoluteString() : std::string();
        pending.originURL = from.empty() ? page : from;
        pending.mainFrame = from.empty();
        if (!from.empty())
            pending.ancestorURLs = { page };
        size_t mark = played.size();
        view.webView()->evaluateJavaScriptWithoutWaiting("call:" + url);
        // The page's script, the call it makes, the reply.
        for (int pass = 0; pass < 3; ++pass)
            host->runPending();
        return Scripts(played.begin() + std::ptrdiff_t(mark), played.end());
    }
    std::shared_ptr<LMADWallWebView> frontWallView() const
    {
        // Dialogs are shown in a carrier view of the front window.
        for (const auto& shown : app->windows())
            for (const auto& carrier : shown->subviews())
                for (const auto& view : carrier->subviews())
                    if (auto wall = std::dynamic_pointer_cast<LMADWallWebView>(view);
                        wall && std::find(views.begin(), views.end(), wall) == views.end() && wall->isShowing())
                        return wall;
        return nullptr;
    }

    pf::FakeWebEngine::Navigation pending;
    Scripts played;
    std::function<void(const std::string&)> onScript;
    std::vector<std::shared_ptr<LMADWallWebView>> views;
    std::vector<std::shared_ptr<LumoWallAppModel>> installs;
    std::vector<std::string> callbacks;
};

// Each way out of the kit's browsers takes every press held as a finger holds it (0.1 s), whatever
// the page does meanwhile: reloads itself after each load, or refreshes itself at once (a meta
// refresh of 0 s). The toolbar's 关闭 closes at the first press: the browser sets its toolbar's
// items at each load's start and end, and 关闭 keeps its view under the finger. The round button
// (the toolbar hidden) goes home at the first press and closes at the second. In the browser, the
// ad browser and the wall dialog.
TEST_F(LMADWallWebViewTest, EveryWayOutTakesEachHeldPressWhateverThePageLoads)
{
    using Navigation = pf::FakeWebEngine::Navigation;
    const std::string reload = std::string(kWallOrigin) + "/reload.html", refresh = std::string(kWallOrigin) + "/refresh.html";
    engine->page(reload).loadSeconds = 0.004;
    engine->page(reload).navigations = { Navigation { .url = reload, .type = pf::WebViewNavigationType::Reload } };
    engine->page(refresh).loadSeconds = 0.003;
    engine->page(refresh).navigations = { Navigation { .url = refresh } };
    enum class Kind { Browser, AdBrowser, Wall };
    struct Case {
        const char* what;
        Kind kind;
        bool roundButton; // else the toolbar's 关闭
        std::string url;
    };
    const Case cases[] = {
        { "the browser's 关闭, a page reloading itself", Kind::Browser, false, reload },
        { "the ad browser's 关闭, a meta refresh loop", Kind::AdBrowser, false, refresh },
        { "the wall's 关闭, a page reloading itself", Kind::Wall, false, reload },
        { "the browser's round button, a meta refresh loop", Kind::Browser, true, refresh },
        { "the ad browser's round button, a page reloading itself", Kind::AdBrowser, true, reload },
        { "the wall's round button, a page reloading itself", Kind::Wall, true, reload },
        { "the wall's round button, a meta refresh loop", Kind::Wall, true, refresh },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(round);
            std::shared_ptr<LMLWebView> view;
            const pf::URLRequest request(*pf::URL::URLWithString(c.url));
            if (c.kind == Kind::Wall) {
                auto wall = LMADWallWebView::init();
                wall->loadWallPage(request);
                views.push_back(wall);
                view = wall;
            } else {
                view = c.kind == Kind::AdBrowser ? LMADWebView::init() : LMLWebView::init();
                view->loadRequest(request);
            }
            view->setToolbar(c.roundButton);
            view->showWithAnimation(0);
            // The dialog has faded in and is no longer new.
            host->advance(1);
            ASSERT_TRUE(view->isShowing());
            // One press held 0.1 s while the page loads again and again.
            auto press = [&] {
                std::shared_ptr<pf::View> wayOut = c.roundButton ? std::static_pointer_cast<pf::View>(view->blackButton()) : view->closeItem()->view();
                ASSERT_TRUE(wayOut);
                const pf::Point finger = pf::HeadlessHost::screenPoint(*wayOut, wayOut->bounds().center());
                const size_t loadsBefore = engine->loads().size();
                host->touchDown(finger);
                for (int ms = 0; ms < 100; ms += 2)
                    host->advance(0.002);
                EXPECT_GE(engine->loads().size() - loadsBefore, 10u) << "the page went on loading under the finger";
                host->touchUp(finger);
                host->advance(1);
            };
            if (c.roundButton) {
                ASSERT_TRUE(view->isHomeIcon());
                press();
                EXPECT_FALSE(view->isHomeIcon()) << "the first press went home";
                EXPECT_TRUE(view->isShowing());
            }
            press();
            EXPECT_FALSE(view->isShowing()) << "the press closed the dialog";
            if (view->isShowing())
                view->hideWithAnimation(0);
            host->advance(1);
        }
    }
}

// Every action of the wall page, and what it does.
TEST_F(LMADWallWebViewTest, EveryAction)
{
    pf::URLSchemeRegistry::registerScheme("wallapp", "org.example.wallapp");
    struct Case {
        const char* what;
        std::string url;
        Scripts scripts;                 // run in the page
        std::vector<std::string> opened; // by the system
        std::function<void(LMADWallWebViewTest&, LMADWallWebView&)> check;
    } cases[] = {
        { "install", "lumo://wall/install?url=http%3A%2F%2F127.0.0.1%3A9%2Fget&wadid=15&appid=org.example.a&callback_js=done()&asid=42&adk=K1&uri=a15%3A%2F%2F",
          {}, {},
          [this](LMADWallWebViewTest&, LMADWallWebView&) {
              ASSERT_EQ(installs.size(), 1u);
              const LumoWallAppModel& app = *installs[0];
              EXPECT_EQ(app.storeID(), "15");
              EXPECT_EQ(app.identifier(), "org.example.a");
              EXPECT_EQ(app.linkURL(), "http://127.0.0.1:9/get");
              EXPECT_EQ(app.appStoreID(), 42);
              EXPECT_EQ(app.adKey(), "K1");
              EXPECT_EQ(app.URI(), "a15://");
              EXPECT_EQ(callbacks, (std::vector<std::string> { "done()" }));
          } },
        { "install without asid", "lumo://wall/install?url=http%3A%2F%2F127.0.0.1%3A9%2Fget&wadid=16", {}, {},
          [this](LMADWallWebViewTest&, LMADWallWebView&) {
              ASSERT_EQ(installs.size(), 1u);
              EXPECT_EQ(installs[0]->appStoreID(), 0);
              EXPECT_EQ(callbacks, (std::vector<std::string> { "" }));
          } },
        { "orientation", "lumo://wall/orientation?landscape_js=wide()", {}, {},
          [this](LMADWallWebViewTest&, LMADWallWebView& v) {
              EXPECT_EQ(v.portraitJavaScript(), "");
              size_t mark = played.size();
              turnTo(pf::InterfaceOrientation::Portrait);
              turnTo(pf::InterfaceOrientation::LandscapeLeft);
              host->runPending();
              EXPECT_EQ(Scripts(played.begin() + std::ptrdiff_t(mark), played.end()), (Scripts { "wide()" }));
              turnTo(pf::InterfaceOrientation::Portrait);
          } },
        { "canopenurl, a web page", "lumo://wall/canopenurl?url=http%3A%2F%2F127.0.0.1%2F&true_js=yes()&false_js=no()", { "yes()" }, {}, {} },
        { "canopenurl, a registered app", "lumo://wall/canopenurl?url=wallapp%3A%2F%2F&true_js=yes()&false_js=no()", { "yes()" }, {}, {} },
        { "canopenurl, nothing opens it", "lumo://wall/canopenurl?url=nobody%3A%2F%2F&true_js=yes()&false_js=no()", { "no()" }, {}, {} },
        { "canopenurl, yes without true_js", "lumo://wall/canopenurl?url=wallapp%3A%2F%2F&false_js=no()", { "no()" }, {}, {} },
        { "canopenurl, a bundle id cannot be looked up", "lumo://wall/canopenurl?appid=org.example.a&true_js=yes()&false_js=no()",
          { "no()" }, {}, {} },
        { "openurl, a web page", "lumo://wall/openurl?url=http%3A%2F%2F127.0.0.1%3A9%2Fpage", {}, { "http://127.0.0.1:9/page" }, {} },
        { "openurl, a store link without the sheet", "lumo://wall/openurl?url=https%3A%2F%2Fitunes.apple.com%2Fapp%2Fid42", {},
          { "https://itunes.apple.com/app/id42" }, {} },
        { "openurl, a registered app's scheme is no link", "lumo://wall/openurl?url=wallapp%3A%2F%2Fx", {}, {}, {} },
        { "openurl, script", "lumo://wall/openurl?url=javascript%3Aalert(1)", {}, {}, {} },
        { "openurl, empty", "lumo://wall/openurl?url=", {}, {}, {} },
        { "settoolbar", "lumo://wall/settoolbar?hidden=0", {}, {},
          [](LMADWallWebViewTest&, LMADWallWebView& v) { EXPECT_FALSE(v.toolbar()->isHidden()); } },
        { "showprompt", "lumo://wall/showprompt?content=%E5%B7%B2%E5%AE%89%E8%A3%85&duration=2.5", {}, {},
          [this](LMADWallWebViewTest&, LMADWallWebView& v) {
              ASSERT_TRUE(v.promptView());
              EXPECT_TRUE(v.promptView()->superview());
              host->advance(2.4);
              EXPECT_TRUE(v.promptView()->superview()) << "shown for its 2.5 seconds";
              host->advance(0.4);
              EXPECT_FALSE(v.promptView()->superview());
          } },
        { "freshopen", "lumo://wall/freshopen?url=http%3A%2F%2F127.0.0.1%3A8003%2Fmore.html", {}, {},
          [this](LMADWallWebViewTest&, LMADWallWebView& v) {
              host->advance(1);
              auto fresh = frontWallView();
              ASSERT_TRUE(fresh);
              EXPECT_EQ(fresh->request()->url().absoluteString(), "http://127.0.0.1:8003/more.html");
              EXPECT_EQ(fresh->tag(), 0);
              EXPECT_TRUE(fresh->toolbar()->isHidden());
              EXPECT_TRUE(fresh->isShowing());
              EXPECT_EQ(fresh->wallOrigin(), v.wallOrigin());
              EXPECT_TRUE(fresh->installBlock());
              fresh->hideWithAnimation(0);
          } },
        { "freshopen, not a link", "lumo://wall/freshopen?url=file%3A%2F%2F%2Fetc%2Fpasswd", {}, {},
          [this](LMADWallWebViewTest&, LMADWallWebView&) { EXPECT_FALSE(frontWallView()); } },
        { "no such action", "lumo://wall/format?url=http%3A%2F%2F127.0.0.1%3A9%2F", {}, {}, {} },
        { "close", "lumo://wall/close", {}, {},
          [this](LMADWallWebViewTest&, LMADWallWebView& v) {
              host->advance(1);
              EXPECT_FALSE(v.isShowing());
          } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        installs.clear();
        callbacks.clear();
        host->urlOpener().clear();
        auto view = openWall();
        size_t loads = engine->loads().size();
        EXPECT_EQ(call(*view, c.url), c.scripts);
        EXPECT_EQ(opened(), c.opened);
        if (c.check)
            c.check(*this, *view);
        if (std::string(c.what).rfind("freshopen", 0) != 0) {
            EXPECT_EQ(engine->loads().size(), loads) << "a wall call never loads";
        }
        view->hideWithAnimation(0);
        host->advance(1);
    }
    pf::URLSchemeRegistry::unregisterScheme("wallapp");
}

TEST_F(LMADWallWebViewTest, PingAndInterfaces)
{
    auto view = openWall();
    call(*view, "lumo://wall/ping?url=" + pf::addingPercentEscapes(server.url("/ping?n=1"), pf::PercentEscaping::UnreservedOnly));
    EXPECT_TRUE(runUntil([&] { return server.hits("/ping") == 1; }));
    EXPECT_TRUE(view->hasInterface("lumo://wall/install"));
    EXPECT_TRUE(view->hasInterface("lumo://wall/freshopen?url=x"));
    EXPECT_FALSE(view->hasInterface("lumo://wall/format"));
    EXPECT_FALSE(view->hasInterface("lumo://wall"));
    EXPECT_TRUE(view->hasInterface("lumo://browser/close"));
    EXPECT_FALSE(view->hasInterface("http://wall/install"));
}

// Only the wall page's origin may call the wall's actions: a frame of another origin in it, a
// page of another origin shown in the dialog, and any call before the wall page has loaded are
// dropped with a log line; a "freshopen" dialog keeps its opener's origin.
TEST_F(LMADWallWebViewTest, OnlyTheWallPagesOriginCalls)
{
    const std::string install = "lumo://wall/install?url=http%3A%2F%2F127.0.0.1%3A9%2Fget&wadid=1";
    auto view = openWall();
    EXPECT_EQ(view->wallOrigin().toString(), kWallOrigin);
    call(*view, install);
    call(*view, install, "http://127.0.0.1:8001/frame.html");
    EXPECT_EQ(installs.size(), 2u) << "the wall page and a frame of its own origin";
    call(*view, install, kForeign);
    call(*view, "lumo://wall/openurl?url=http%3A%2F%2F127.0.0.1%3A9%2F", kForeign);
    EXPECT_EQ(installs.size(), 2u);
    EXPECT_TRUE(opened().empty());
    EXPECT_EQ(logged("bridge call refused: lumo://wall/"), 2u);

    // The dialog moves on to a page of another origin: its calls are dropped, also from a frame
    // of the wall's origin inside it.
    view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(kForeign)));
    host->advance(0.5);
    call(*view, install);
    call(*view, install, "http://127.0.0.1:8001/frame.html");
    EXPECT_EQ(installs.size(), 2u);

    // A wall page whose load has not finished admits nobody yet; after its load, it does.
    auto loading = LMADWallWebView::init();
    views.push_back(loading);
    engine->page("http://127.0.0.1:8005/slow.html").loadSeconds = 5;
    loading->setInstallBlock([this](const std::shared_ptr<LumoWallAppModel>& app, const std::string&) { installs.push_back(app); });
    loading->loadWallPage(pf::URLRequest(*pf::URL::URLWithString("http://127.0.0.1:8005/slow.html")));
    EXPECT_FALSE(loading->wallOrigin().isKnown());
    host->advance(6);
    EXPECT_EQ(loading->wallOrigin().toString(), "http://127.0.0.1:8005");

    // A fresh dialog on another origin keeps the opener's: its own page may not call.
    auto wall = openWall();
    call(*wall, "lumo://wall/freshopen?url=http%3A%2F%2F127.0.0.1%3A8003%2Fmore.html");
    host->advance(1);
    auto fresh = frontWallView();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->wallOrigin().toString(), kWallOrigin);
    size_t before = installs.size();
    call(*fresh, install);
    EXPECT_EQ(installs.size(), before);
    fresh->loadWallPage(pf::URLRequest(*pf::URL::URLWithString("http://127.0.0.1:8001/more.html")));
    host->advance(1);
    EXPECT_EQ(fresh->wallOrigin().toString(), kWallOrigin);
    call(*fresh, install);
    EXPECT_EQ(installs.size(), before + 1) << "a page of the opener's origin calls through the shared install block";
    fresh->hideWithAnimation(0);
    host->advance(1);
}

// The wall page's "openurl" opens a web address or a store link (a store link with an id may show
// the store sheet instead); a text that only holds the store host opens nothing.
TEST_F(LMADWallWebViewTest, OpenURLOpensOnlyAWebAddressOrAStoreLink)
{
    StoreLinkSchemes schemes;
    for (const char* storeHost : { kStoreHost, "store.example.org" }) {
        writeSettings({ { "storeHost", storeHost } });
        const auto& cases = std::string(storeHost) == kStoreHost ? storeLinkCases() : storeLinkCasesWithoutPort();
        auto view = openWall();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(storeHost) + ": " + c.text);
            host->urlOpener().clear();
            LMStoreKitHelper::resetDefaultStoreKitHelper();
            call(*view, "lumo://wall/openurl?url=" + pf::addingPercentEscapes(c.text, pf::PercentEscaping::UnreservedOnly));
            host->runPending();
            bool sheet = LMStoreKitHelper::defaultStoreKitHelper()->storeProductController() != nullptr;
            EXPECT_EQ(!opened().empty() || sheet, (c.storeLink || c.webAddress) && c.parses) << (opened().empty() ? "" : opened().front());
            if (!opened().empty()) {
                EXPECT_EQ(opened(), std::vector<std::string> { c.text });
            }
        }
        LMStoreKitHelper::resetDefaultStoreKitHelper();
    }
}

// A wall page that moves on by itself while it still loads (location.replace, a link tapped while a
// picture loads) cancels its own load: moving within its origin it is still the wall page, moving to
// another origin it admits nobody.
TEST_F(LMADWallWebViewTest, AWallPageMovingOnDuringItsLoadKeepsItsOriginOnlyWithinIt)
{
    const std::string install = "lumo://wall/install?url=http%3A%2F%2F127.0.0.1%3A9%2Fget&wadid=1";
    struct Case {
        const char* name;
        std::string to;
        std::string origin;
    };
    const Case cases[] = {
        { "to a page of its own origin", "http://127.0.0.1:8001/next.html", kWallOrigin },
        { "to a page of another origin", "http://127.0.0.1:8002/next.html", "" },
    };
    engine->page(kWall).loadSeconds = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = LMADWallWebView::init();
        views.push_back(view);
        view->setInstallBlock([this](const std::shared_ptr<LumoWallAppModel>& app, const std::string&) { installs.push_back(app); });
        view->loadWallPage(pf::URLRequest(*pf::URL::URLWithString(kWall)));
        view->showWithAnimation(0);
        host->advance(0.5);
        ASSERT_TRUE(view->isLoading());
        call(*view, c.to);
        host->advance(1);
        EXPECT_EQ(view->request()->url().absoluteString(), c.to);
        EXPECT_EQ(view->wallOrigin().isKnown() ? view->wallOrigin().toString() : "", c.origin);
        size_t before = installs.size();
        call(*view, install);
        EXPECT_EQ(installs.size(), before + (c.origin.empty() ? 0 : 1));
    }
}

// Frames a foreign document plants (navigating to an action, removed at once) leave nothing a later
// image or fetch of the wall page could run, in the same page or in the wall page loaded next; the
// wall page's own navigation to the action runs it once.
TEST_F(LMADWallWebViewTest, PlantedFramesRunNothingLater)
{
    using Kind = pf::FakeWebEngine::Navigation::Kind;
    const std::string install = "lumo://wall/install?url=http%3A%2F%2F127.0.0.1%3A9%2Fget&wadid=1";
    for (bool foreignPage : { false, true }) {
        SCOPED_TRACE(foreignPage ? "planted by a foreign page before the wall page" : "planted by a foreign frame of the wall page");
        auto view = openWall();
        if (foreignPage) {
            view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(kForeign)));
            host->advance(0.5);
        }
        for (int n = 0; n < 8; ++n)
            call(*view, install, foreignPage ? "" : kForeign, Kind::Navigation, true);
        if (foreignPage) {
            view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(kWall)));
            host->advance(0.5);
        }
        size_t before = installs.size();
        call(*view, install, "", Kind::Image);
        call(*view, install, "", Kind::Fetch);
        EXPECT_EQ(installs.size(), before);
        call(*view, install);
        EXPECT_EQ(installs.size(), before + 1);
        call(*view, install, "", Kind::Image);
        EXPECT_EQ(installs.size(), before + 1) << "answered once";
    }
}

// An install from the wall page: the install report, then the page's callback, then the store
// sheet (the link is pinged); an app registered for its URI is opened too; the app is watched.
TEST_F(LMADWallWebViewTest, AnInstallReportsThenCallsBackThenShowsTheSheet)
{
    StoreServer store;
    store.addApp("42", "应用 42", "第 42 个应用");
    writeSettings({ { "offerwallStatHost", server.host() }, { "offerwallAdHost", server.host() }, { "offerwallWallHost", server.host() },
                    { "offerwallImageHost", server.host() }, { "storeHost", store.host() } });
    pf::URLSchemeRegistry::registerScheme("wallapp", "org.example.wallapp");
    auto wall = makeWall();
    wall->requestOffers(true);
    ASSERT_TRUE(eventsReach(2));
    ASSERT_TRUE(wall->showOffers(0));
    host->advance(1);
    auto view = engineOf(*wall)->wallView();
    std::vector<std::string> atCallback;
    onScript = [&](const std::string& script) {
        if (script == "installed()")
            atCallback = { std::to_string(server.hits("/v2/eff")),
                           LMStoreKitHelper::defaultStoreKitHelper()->storeProductController() ? "sheet" : "no sheet" };
    };
    call(*view, "lumo://wall/install?url=" + pf::addingPercentEscapes(server.url("/get?app=15"), pf::PercentEscaping::UnreservedOnly)
                    + "&wadid=15&appid=org.example.a&callback_js=installed()&asid=42&adk=K1&uri=wallapp%3A%2F%2F");
    ASSERT_TRUE(runUntil([&] { return !atCallback.empty(); }));
    EXPECT_EQ(atCallback, (std::vector<std::string> { "1", "no sheet" }));
    host->runPending();
    EXPECT_TRUE(LMStoreKitHelper::defaultStoreKitHelper()->storeProductController());
    EXPECT_EQ(opened(), (std::vector<std::string> { "wallapp://" }));
    EXPECT_TRUE(runUntil([&] { return server.hits("/get") == 1; })) << "the link is pinged";
    pf::Value report = lastReceived("/v2/eff");
    EXPECT_EQ(report["c"].int64Value(), 0);
    // The app is watched, found installed at once and reported.
    EXPECT_TRUE(runUntil([&] { return server.hits("/ios/v2/app") == 1; }));
    view->hideWithAnimation(0);
    host->advance(1);
    pf::URLSchemeRegistry::unregisterScheme("wallapp");
}

// Without the sheet the install link opens, if it is a web or store link; a URI no app is
// registered for, or a web link passed off as one, is not opened.
TEST_F(LMADWallWebViewTest, InstallLinksAndURIs)
{
    struct Case {
        const char* what;
        std::string link, uri;
        std::vector<std::string> opened;
    } cases[] = {
        { "web link", "http://127.0.0.1:9/get", "", { "http://127.0.0.1:9/get" } },
        { "store's scheme, no app takes it here", "itms-apps://itunes.apple.com/app/id42", "", {} },
        { "script link", "javascript:alert(1)", "", {} },
        { "file link", "file:///etc/passwd", "", {} },
        { "unregistered URI", "http://127.0.0.1:9/get", "nobody://", { "http://127.0.0.1:9/get" } },
        { "web link as URI", "http://127.0.0.1:9/get", "http://127.0.0.1:9/evil", { "http://127.0.0.1:9/get" } },
    };
    auto wall = makeWall();
    wall->requestOffers(true);
    ASSERT_TRUE(eventsReach(2));
    auto engine = engineOf(*wall);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host->urlOpener().clear();
        LumoWallAppModel app;
        app.setInternalStoreID("15");
        app.setInternalLinkURL(c.link);
        app.setURI(c.uri);
        app.setAppStoreID(42);
        int reports = server.hits("/v2/eff");
        engine->userInstallApp_tag(app, LMADWallManager::kOffersPageTag);
        ASSERT_TRUE(runUntil([&] { return server.hits("/v2/eff") == reports + 1 && engine->installsUnderWay() == 0; }));
        host->runPending();
        EXPECT_EQ(opened(), c.opened);
    }
}

} // namespace
} // namespace tk::test
