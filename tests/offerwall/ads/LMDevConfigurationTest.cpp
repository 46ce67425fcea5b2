/*
 * Tests LMDevConfiguration and the LumoConfig calls that feed it. The cases cover the defaults
 * before anything is set, how an app id becomes its compact form while LumoConfig keeps the given
 * text, clearing the user id, and switches reaching the tracking and online configuration
 * services.
 */
#include "offerwall/ads/LMDevConfiguration.h"
#include "offerwall/ads/LumoConfig.h"
#include "tests/offerwall/ads/AdsFixture.h"

namespace tk::test {
namespace {

class LMDevConfigurationTest : public AdsFixture { };

TEST_F(LMDevConfigurationTest, DefaultsBeforeTheHostSetsAnything)
{
    EXPECT_EQ(LMDevConfiguration::appID(), "_Simulator_");
    EXPECT_EQ(LMDevConfiguration::appSecret(), "_Simulator_");
    EXPECT_EQ(LMDevConfiguration::channelDesc(), "Default");
    // With no user id set, LMDevConfiguration falls back to the device UDID while LumoConfig
    // reports an empty string.
    EXPECT_EQ(LMDevConfiguration::userID(), LMLDeviceInfo::sharedInstance()->UDID());
    EXPECT_EQ(LumoConfig::userID(), "");
    EXPECT_TRUE(LMDevConfiguration::shouldUseGPS());
    EXPECT_TRUE(LMDevConfiguration::useInAppStore());
    EXPECT_FALSE(LMDevConfiguration::isDebug());
}

TEST_F(LMDevConfigurationTest, IdsTakeTheirCompactForm)
{
    struct Case {
        std::optional<std::string> given;
        std::optional<std::string> appID;
        std::optional<std::string> appID16;
    } cases[] = {
        // "47e" = 1150 -> "h_", "20d" -> "8d", "9c3" -> "D3", "a81" -> "G1", "65f" -> "pv"
        { "b47e20d9c3a8165f", "bh_8dD3G1pv", "b47e20d9c3a8165f" },
        { "B47E20D9C3A8165F", "Bh_8dD3G1pv", "B47E20D9C3A8165F" },
        { "abcdefghijk", "abcdefghijk", "abcdefghijk" },
        { "abcdefghijkl", std::nullopt, "abcdefghijkl" },
        { "b47e20d9c3a8165z", std::nullopt, "b47e20d9c3a8165z" }, // not hex: no compact form
        { "", "_Simulator_", "_Simulator_" },
        { std::nullopt, "_Simulator_", "_Simulator_" },
    };
    for (const Case& c : cases) {
        LumoConfig::setAppID(c.given);
        EXPECT_EQ(LMDevConfiguration::appID(), c.appID) << c.given.value_or("(nil)");
        // LumoConfig returns the id as given, even when no compact form exists.
        EXPECT_EQ(LumoConfig::appID(), c.appID16) << c.given.value_or("(nil)");
    }
}

TEST_F(LMDevConfigurationTest, UserIdSetToNilIsEmptyEverywhere)
{
    LumoConfig::setUserID("player-7");
    EXPECT_EQ(LumoConfig::userID(), "player-7");
    EXPECT_EQ(LMDevConfiguration::userID(), "player-7");
    LumoConfig::setUserID(std::nullopt);
    EXPECT_EQ(LumoConfig::userID(), "");
    // Once cleared, the id is empty on both sides; the UDID fallback of the defaults no longer
    // applies.
    EXPECT_EQ(LMDevConfiguration::userID(), "");
}

TEST_F(LMDevConfigurationTest, SwitchesReachTheirServices)
{
    LumoConfig::setShouldGetLocation(true);
    // The location switch is forwarded to the global tracking object in both directions.
    EXPECT_TRUE(LMLGlobalTracking::currentTracking()->shouldLocated());
    LumoConfig::setShouldGetLocation(false);
    EXPECT_FALSE(LumoConfig::shouldGetLocation());
    EXPECT_FALSE(LMLGlobalTracking::currentTracking()->shouldLocated());
    LumoConfig::setIsTesting(true);
    EXPECT_TRUE(LumoConfig::isTesting());
    LumoConfig::setChannelID_description(7, "shop");
    EXPECT_EQ(LumoConfig::channelID(), 7);
    EXPECT_EQ(LumoConfig::channelDesc(), "shop");
    LMOnlineConfig::sharedInstance()->setConfig(pf::Value::makeDictionary({ { "k", "v" } }));
    EXPECT_EQ(LumoConfig::onlineValueForKey("k"), pf::Value("v"));
    // A key absent from the online configuration gives a null value, not an empty string.
    EXPECT_TRUE(LumoConfig::onlineValueForKey("missing").isNull());
}

} // namespace
} // namespace tk::test
