#include "../BannerRunLoop.h"
#include "../BannerTestHome.h"
#include "bannerads/BRXAdFetcher.h"
#include "bannerads/BRXClickTracker.h"
#include "bannerads/BRXMacros.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/mediation/BRXMAdManager.h"
#include "tests/support/FakeAdServer.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The ad server's reply, taken as the ad object takes it.
struct ReplyReader : BRXAdFetcherDelegate {
    void setIsMediating(bool on) override { mediating = on; }
    bool isMediating() const override { return mediating; }
    void handleAdResponse_withBaseURL(const std::string& html, const pf::URL&) override { body = html; }
    void didFailToReceiveAdWithError(const pf::Error& e) override { error = e; }
    bool mediating = false;
    std::optional<std::string> body;
    std::optional<pf::Error> error;
};

// The engine's side of a walk: how many networks ended with each exit code, and the failure.
struct WalkRecord : BRXMDelegate {
    void endTimingAdapterWithExitCode(unsigned code) override { ++exitCodes[code]; }
    void brxmDidFailToReceiveAdWithError(const pf::Error& e) override { failures.push_back(e.code); }
    void brxmDidReceiveAd(const std::shared_ptr<pf::View>&) override { ++ads; }
    std::map<unsigned, int> exitCodes;
    std::vector<long> failures;
    int ads = 0;
};

// A reply of 20,000 networks whose adapter fails the moment it is asked (the kit's custom-event
// adapter, given entries without "class_name"): the walk goes through all of them without the
// stack growing with each, and ends with the no-fill ping and error 9.
TEST(BRXMAdManagerLongReply, TwentyThousandNetworksThatFailAtOnceEndInErrorNine)
{
    tk::test::FakeAdServer server;
    ASSERT_TRUE(server.start()) << "python3 is needed for the fake ad server";
    BannerTestHome home(std::map<std::string, std::string> { { "bannerMediationPingHost", server.host() } });
    // The real clock: no time-out may pass within the walk (each network fails when asked), and the
    // long download must not time out on a virtual clock run ahead by the waiting loop.
    constexpr int kNetworks = 20000;
    auto reader = std::make_shared<ReplyReader>();
    auto fetcher = BRXAdFetcher::initWithDelegate(reader);
    fetcher->fetchFrom_usingActivationOverlayURL_forRequest(*pf::URL::URLWithString(server.url("/mediation?count=" + std::to_string(kNetworks))),
        std::nullopt, BRXRequest::request());
    // A reply of more than a megabyte: a loaded machine may take its time.
    constexpr double kStep = 0.001, kPatience = 120;
    ASSERT_TRUE(runUntil([&] { return reader->body || reader->error; }, kStep, kPatience));
    ASSERT_TRUE(reader->body);
    ASSERT_TRUE(reader->mediating);
    pf::Error error;
    std::optional<BRXMConfig> config = BRXMConfig::initWithAppKey_configDict_errorReturn("unit/1", *BRXMacros::readJsonIntoDictionary(*reader->body), &error);
    ASSERT_TRUE(config) << error.localizedDescription();
    ASSERT_EQ(config->adNetworkConfigs().size(), size_t(kNetworks));
    auto shared = std::make_shared<const BRXMConfig>(*config);

    int pings = 0;
    for (const BRXAdType& type : { BRXAdType(kBRXAdSizeBanner), BRXAdType::interstitialAdType() }) {
        auto record = std::make_shared<WalkRecord>();
        auto manager = std::make_shared<BRXMAdManager>();
        manager->setDelegate(record);
        manager->mediateForAdType_config(type, shared);
        ASSERT_TRUE(runUntil([&] { return !record->failures.empty(); }, kStep, kPatience)) << type.isInterstitial();
        EXPECT_EQ(record->failures, (std::vector<long> { 9 }));
        EXPECT_EQ(record->exitCodes, (std::map<unsigned, int> { { 2u, kNetworks } })) << "each custom event failed for want of its class";
        EXPECT_EQ(record->ads, 0);
        EXPECT_FALSE(manager->isRequesting());
        EXPECT_FALSE(manager->hasTimeoutTimer());
        ASSERT_TRUE(runUntil([&] { return BRXClickTrackerCollection::sharedInstance()->count() == 0 && server.hits("/nofill") == pings + 1; }, kStep,
            kPatience));
        ++pings;
    }
}

} // namespace
