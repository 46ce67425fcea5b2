// A spot shown over an offer-wall banner covers it: the banner's visibility check pauses its
// refresh, and the refresh resumes when the spot has gone.
#include "offerwall/ads/LMADBanner.h"
#include "offerwall/ads/LMADBannerRequestHandler.h"
#include "tests/offerwall/ads/BannerFixture.h"
#include "tests/offerwall/ads/SpotHelpers.h"

#include <gtest/gtest.h>

namespace tk::test {
namespace {

class LumoSpotOverBannerTest : public BannerFixture {
protected:
    void SetUp() override
    {
        BannerFixture::SetUp();
        LMSpotManager::resetSharedInstance();
    }
    void TearDown() override
    {
        LMSpotManager::resetSharedInstance();
        BannerFixture::TearDown();
    }
};

TEST_F(LumoSpotOverBannerTest, ASpotOverTheBannerPausesItsRefresh)
{
    auto view = place(1);
    auto banner = view->banner();
    auto handler = banner->request();
    host->advance(5.1);
    ASSERT_TRUE(banner->isObserving());
    serveSpotApps(server, { spotAppJSON(server, 1) });
    ASSERT_TRUE(fetchSpotADs(false));
    int runs = 0;
    ASSERT_TRUE(LumoSpot::showSpotDismiss([&] { ++runs; }));
    host->advance(5.1);
    EXPECT_FALSE(banner->isObserving());
    EXPECT_TRUE(handler->isAutoPauseAdRequest());
    shownSpotIn(*window)->hide(true);
    host->advance(1);
    EXPECT_EQ(runs, 1);
    host->advance(5);
    EXPECT_TRUE(banner->isObserving());
    EXPECT_FALSE(handler->isAutoPauseAdRequest());
}

// A finger on the banner when a spot comes up over it makes no click: when it lifts the player sees
// the spot, and the banner's landing page would open over it. Nor does the spot take that touch.
// Once the spot has gone the banner takes taps again.
TEST_F(LumoSpotOverBannerTest, AFingerOnTheBannerAsASpotComesUpMakesNoClick)
{
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad());
    ASSERT_TRUE(banner->canBeClicked());
    serveSpotApps(server, { spotAppJSON(server, 1) });
    ASSERT_TRUE(fetchSpotADs(false));
    const pf::Point middle = pf::HeadlessHost::screenPoint(*banner, { banner->bounds().midX(), banner->bounds().midY() });
    host->touchDown(middle);
    ASSERT_TRUE(LumoSpot::showSpotDismiss(nullptr));
    auto spot = shownSpotIn(*window);
    ASSERT_TRUE(spot);
    host->touchUp(middle);
    host->advance(1);
    EXPECT_FALSE(banner->isShowingFullScreenAd());
    EXPECT_FALSE(banner->dialog());
    EXPECT_TRUE(banner->coverView() == nullptr || banner->coverView()->isHidden()) << "the press's shade has gone";
    EXPECT_TRUE(opened().empty()) << "the spot took nothing";
    spot->hideWithAnimation(0);
    host->advance(1);
    EXPECT_TRUE(banner->canBeClicked());
    tapMiddle(banner);
    EXPECT_TRUE(banner->isShowingFullScreenAd());
    banner->_dismissFullScreenAd(false);
    host->advance(1);
    clickReport(1);
    EXPECT_EQ(hits("/br/v3/clk"), 1) << "the one click";
}

} // namespace
} // namespace tk::test
