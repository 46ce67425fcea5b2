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

} // namespace
} // namespace tk::test
