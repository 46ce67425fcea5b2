#include "AdsRealEngineFixture.h"

#include "offerwall/ads/LMADGlobalWallManager.h"
#include "offerwall/ads/LMADWallManager.h"
#include "offerwall/ads/LMADWallWebView.h"
#include "offerwall/ads/LMStoreKitHelper.h"
#include "offerwall/ads/LumoWall.h"
#include "platform/ui/Image.h"
#include "platform/ui/RecordingURLOpener.h"
#include "platform/ui/Renderer.h"

#include <cstdlib>

namespace tk::test {
namespace {

struct Told : LumoWallDelegate {
    void didReceiveOffers(LumoWall&) override { ++offers; }
    int offers = 0;
};

// The fake server's wall page on WebKitGTK.
class LumoWallRealEngine : public AdsRealEngineFixture {
protected:
    void TearDown() override
    {
        for (const auto& view : views)
            if (view->isShowing())
                view->hideWithAnimation(0);
        views.clear();
        wall.reset();
        LMStoreKitHelper::resetDefaultStoreKitHelper();
        AdsRealEngineFixture::TearDown();
    }
    std::string log(LMLWebView& view) { return view.stringByEvaluatingJavaScriptFromString("wallLog.join(',')"); }
    // The page follows its link.
    void follow(LMLWebView& view, const std::string& id)
    {
        view.stringByEvaluatingJavaScriptFromString("location.href = document.getElementById('" + id + "').href;");
    }
    // A wall asks for the offers page and shows it once it came: its dialog (none when it did not).
    std::shared_ptr<LMADWallWebView> showOffersPage()
    {
        auto told = std::make_shared<Told>();
        wall = LumoWall::init();
        wall->setDelegate(told);
        wall->requestOffers(true);
        if (!pump([&] { return told->offers == 1; }) || !wall->showOffers(0)) {
            ADD_FAILURE() << "no offers page to show";
            return nullptr;
        }
        auto view = LMADGlobalWallManager::sharedGlobalWallManager().wallManagerForWall(*wall)->wallView();
        views.push_back(view);
        return view;
    }
    std::vector<std::shared_ptr<LMADWallWebView>> views;
    std::shared_ptr<LumoWall> wall;
};

// The wall dialog, full screen, shows the fake server's wall page as the engine draws it: its
// heading's Chinese text in ink on the page. OFFERWALL_SNAPSHOT_DIR names a folder for the screen
// as offerwall-wall.png (tools/make-offerwall-webkit-snapshots.sh).
TEST_F(LumoWallRealEngine, TheWallPageIsDrawnInTheDialog)
{
    auto view = showOffersPage();
    ASSERT_TRUE(view);
    ASSERT_TRUE(pump([&] { return view->wallOrigin().isKnown() && !view->isLoading() && view->webView()->pageImage(); }));
    // The frame of the second origin loads after the page: time for it and the next composited frame.
    pump([] { return false; }, 1);
    auto screen = pf::Renderer::renderView(*window, 1, pf::Color::white());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->pixelWidth(), 320);
    // The heading's line: dark strokes of its characters on the white page.
    const pf::Rect page = view->webView()->convertRect_toView(view->webView()->bounds(), window.get());
    int ink = 0;
    for (int y = int(page.y()) + 20; y < int(page.y()) + 50; ++y)
        for (int x = int(page.x()); x < int(page.maxX()); ++x)
            ink += screen->pixelAt(x, y).r < 0.3 ? 1 : 0;
    EXPECT_GT(ink, 200) << "the heading's characters drawn";
    if (const char* folder = std::getenv("OFFERWALL_SNAPSHOT_DIR")) {
        EXPECT_TRUE(screen->writePNG(std::string(folder) + "/offerwall-wall.png"));
    }
}

// The install link of the wall page the kit showed: the install report, the page's callback, the
// store sheet.
TEST_F(LumoWallRealEngine, AnInstallLinkReportsCallsBackAndShowsTheSheet)
{
    writeSettings({ { "offerwallStatHost", server.host() }, { "offerwallAdHost", server.host() }, { "offerwallWallHost", server.host() },
                    { "offerwallImageHost", server.host() }, { "storeHost", "127.0.0.1:9" } });
    auto view = showOffersPage();
    ASSERT_TRUE(view);
    ASSERT_TRUE(pump([&] { return view->wallOrigin().isKnown(); })) << "the wall page loaded";
    EXPECT_EQ(view->wallOrigin().toString(), "http://" + server.host());
    follow(*view, "install-0");
    ASSERT_TRUE(pump([&] { return LMStoreKitHelper::defaultStoreKitHelper()->storeProductController() != nullptr; }));
    EXPECT_EQ(log(*view), "installed 1");
    pf::Value report = lastReceived("/v2/eff");
    EXPECT_EQ(report["effect"]["kind"].stringValue(), "install");
    EXPECT_EQ(report["effect"]["wadid"].stringValue(), "1");
    EXPECT_TRUE(pump([&] { return server.hits("/get") == 1; })) << "the install link is pinged";
}

// The same "openurl" link: from the wall page it opens, from the second origin's frame inside it
// it is dropped.
TEST_F(LumoWallRealEngine, TheSecondOriginsFrameCannotCall)
{
    auto view = LMADWallWebView::init();
    views.push_back(view);
    view->loadWallPage(pf::URLRequest(*pf::URL::URLWithString(server.url("/wall?frameclick=openurl-6"))));
    view->showWithAnimation(0);
    ASSERT_TRUE(pump([&] { return view->wallOrigin().isKnown(); }));
    ASSERT_TRUE(pump([&] { return logged("bridge call refused: lumo://wall/openurl") == 1; })) << "the frame's call";
    EXPECT_TRUE(host->urlOpener().openings().empty());
    follow(*view, "openurl-6");
    ASSERT_TRUE(pump([&] { return !host->urlOpener().openings().empty(); }));
    EXPECT_EQ(host->urlOpener().openings()[0].url, server.url("/landing.html?title=wall"));
    follow(*view, "canopenurl-5");
    ASSERT_TRUE(pump([&] { return log(*view) == "canOpen 0"; }));
}

} // namespace
} // namespace tk::test
