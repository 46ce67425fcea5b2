// A spot ad on WebKitGTK: the cached picture is drawn by the engine in the spot's image view; a
// spot never comes over the banner-ad kit's in-app browser.
#include "bannerads/BRXBrowserController.h"
#include "bannerads/BRXWebView.h"
#include "offerwall/ads/LMLImageWebView.h"
#include "offerwall/ads/LMSpotViewInternal.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/FullScreenClaim.h"
#include "platform/ui/Image.h"
#include "platform/ui/RecordingURLOpener.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ViewController.h"
#include "tests/offerwall/ads/SpotHelpers.h"
#include "tests/offerwall/ads/webkit/AdsRealEngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace tk::test {
namespace {

class LumoSpotRealEngine : public AdsRealEngineFixture {
protected:
    void SetUp() override
    {
        AdsRealEngineFixture::SetUp();
        LMSpotManager::resetSharedInstance();
    }
    void TearDown() override
    {
        if (window)
            for (const auto& view : window->subviews())
                view->removeFromSuperview();
        LMSpotManager::resetSharedInstance();
        AdsRealEngineFixture::TearDown();
    }
};

// A rewarded spot: the engine draws the cached picture. OFFERWALL_SNAPSHOT_DIR names a folder for
// the whole screen as offerwall-spot.png (tools/make-offerwall-webkit-snapshots.sh).
TEST_F(LumoSpotRealEngine, TheSpotPictureIsDrawn)
{
    // Pictures of the rewarded picture area's size, one colour each.
    auto app = [&](int n, const char* rgb) { return spotAppJSON(server, n, 86400, server.url("/img/spot" + std::to_string(n) + ".png?w=276&h=230&rgb=" + rgb)); };
    serveSpotApps(server, { app(1, "cc6633"), app(2, "cc6633"), app(3, "cc6633") });
    ASSERT_TRUE(fetchSpotADs(true));
    ASSERT_TRUE(LumoSpot::showSpotDismiss(nullptr));
    auto spot = shownSpotIn(*window);
    ASSERT_TRUE(spot);
    auto picture = spot->spotViewInternal()->imageViewHead();
    // The server's spot pictures are one colour, cc6633.
    auto isSpotColour = [&] {
        const auto& image = picture->pageImage();
        if (!image)
            return false;
        const pf::Size size = image->size();
        pf::Color c = image->pixelAt(static_cast<int>(size.width / 2), static_cast<int>(size.height / 2));
        return std::fabs(c.r - 0.8) < 0.05 && std::fabs(c.g - 0.4) < 0.05 && std::fabs(c.b - 0.2) < 0.05;
    };
    EXPECT_TRUE(pump(isSpotColour));
    pump([&] { return spot->closeButton() != nullptr; });
    auto screen = pf::Renderer::renderView(*window, 1, pf::Color::white());
    ASSERT_TRUE(screen);
    // The dimmed screen around the spot.
    EXPECT_LT(screen->pixelAt(4, 40).r, 0.6);
    if (const char* folder = std::getenv("OFFERWALL_SNAPSHOT_DIR")) {
        EXPECT_TRUE(screen->writePNG(std::string(folder) + "/offerwall-spot.png"));
    }
    spot->hideWithAnimation(0);
    pump([] { return true; });
}

// Pictures made for a double-density screen (twice the place's size in pixels): the engine draws
// each at its place's size from its first frame on, never first at the picture's own size.
TEST_F(LumoSpotRealEngine, PicturesAreDrawnAtTheirPlacesSizeFromTheFirstFrame)
{
    auto app = [&](int n) { return spotAppJSON(server, n, 86400, server.url("/img/spot" + std::to_string(n) + ".png?w=580&h=480&rgb=cc6633")); };
    serveSpotApps(server, { app(1), app(2) });
    ASSERT_TRUE(fetchSpotADs(false));
    ASSERT_TRUE(LumoSpot::showSpotDismiss(nullptr));
    auto spot = shownSpotIn(*window);
    ASSERT_TRUE(spot);
    auto content = spot->spotViewInternal();
    ASSERT_TRUE(content->imageViewTail());
    std::vector<pf::Size> wrongFrames;
    auto drawn = [&] {
        bool both = true;
        for (const auto& picture : { content->imageViewHead(), content->imageViewTail() }) {
            const auto& image = picture->pageImage();
            both = both && image;
            if (image && image->size() != picture->bounds().size)
                wrongFrames.push_back(image->size());
        }
        return both;
    };
    EXPECT_TRUE(pump(drawn));
    EXPECT_EQ(content->imageViewHead()->bounds().size, (pf::Size { 290, 240 }));
    EXPECT_TRUE(wrongFrames.empty()) << wrongFrames.size() << " frames of another size, the first " << wrongFrames[0].width << " x "
                                     << wrongFrames[0].height;
    spot->hideWithAnimation(0);
    pump([] { return true; });
}

// A spot due while the banner-ad kit's in-app browser is up (the player reading a landing page
// from a banner ad) is dropped: the caller's block runs at once, as when none is ready, so the
// game's next try comes a spot interval later. Nothing covers the browser, and the player's tap on
// its Done closes it, taking no spot ad's click. Back in the game, the next spot comes.
TEST_F(LumoSpotRealEngine, ASpotDueWhileTheBannerKitsBrowserIsUpIsDropped)
{
    serveSpotApps(server, { spotAppJSON(server, 1), spotAppJSON(server, 2) });
    ASSERT_TRUE(fetchSpotADs(false));
    auto game = std::make_shared<pf::ViewController>();
    window->setRootViewController(game);
    auto browser = std::make_shared<BRXBrowserController>();
    browser->load(pf::URL::URLWithString(server.landingURL()));
    browser->presentFromViewController(game);
    ASSERT_TRUE(pump([&] { return browser->viewDidAppear() && browser->webView() && !browser->webView()->isLoading(); }));
    const int effects = static_cast<int>(received("/v2/eff").count());

    int dismissed = 0;
    EXPECT_FALSE(LumoSpot::showSpotDismiss([&] { ++dismissed; }));
    EXPECT_EQ(dismissed, 1) << "the block ran at once";
    host->advance(LMSpotView::kCloseButtonDelay + 1);
    EXPECT_FALSE(shownSpotIn(*window)) << "no spot over the browser";

    auto done = browser->vars().doneButton->view();
    ASSERT_TRUE(done);
    host->tapAtPoint(pf::HeadlessHost::screenPoint(*done, { done->bounds().midX(), done->bounds().midY() }));
    EXPECT_TRUE(pump([&] { return game->presentedViewController() == nullptr; }, 10)) << "Done closed the browser";
    EXPECT_FALSE(pf::FullScreenClaim::isHeld());
    EXPECT_TRUE(host->urlOpener().openings().empty()) << "no spot's install link";
    pump([] { return false; }, 0.5);
    EXPECT_EQ(static_cast<int>(received("/v2/eff").count()), effects) << "no spot shown or clicked";

    // The player back in the game: the next spot comes.
    ASSERT_TRUE(LumoSpot::showSpotDismiss([&] { ++dismissed; }));
    auto spot = shownSpotIn(*window);
    ASSERT_TRUE(spot);
    EXPECT_EQ(dismissed, 1);
    spot->hideWithAnimation(0);
    EXPECT_EQ(dismissed, 2);
    pump([] { return true; });
}

} // namespace
} // namespace tk::test
