/*
 * Tests the mediation config reader and the helpers that fill and send ping URLs. Table-driven
 * cases build a JSON config and pass it to BRXMConfig::initWithAppKey_configDict_errorReturn, then
 * check the settings, error codes, adapter lookups and log lines that result. Adapter lookup goes
 * through the process-wide BRXMAdapterRegistry, so the adapter test registers its names before
 * parsing and unregisters them afterwards. The ping test starts a FakeAdServer and points the
 * banner home's ping host at it, so each ping can be counted by path.
 */
#include "../BannerRunLoop.h"
#include "../BannerTestHome.h"
#include "bannerads/BRXClickTracker.h"
#include "bannerads/BRXMacros.h"
#include "bannerads/BRX_JSON.h"
#include "bannerads/mediation/BRXMConfig.h"
#include "bannerads/mediation/BRXMUtilities.h"
#include "tests/support/FakeAdServer.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// The result is dereferenced without a check, so every literal passed here must be valid JSON.
pf::Value json(const char* text) { return *BRXMacros::readJsonIntoDictionary(text); }

TEST(BRXMConfig, ReadsSettings)
{
    struct Case {
        const char* settings;
        double refresh, timeout;
        int animation;
    };
    // The empty settings give the defaults: refresh 0, timeout 10, animation 8. The timeout is
    // read from milliseconds, so "2500" becomes 2.5, and numeric strings are accepted ("45" gives
    // 45). A refresh of 29999 is kept but 30000 falls back to 0, and an animation of 3 is kept but
    // 9 falls back to 8. Values of the wrong type ("abc", [1]) fall back to the defaults as well.
    const Case cases[] = {
        { "{}", 0, 10, 8 },
        { "{\"refresh\":29999,\"ad_network_timeout_millis\":\"2500\",\"ad_transition_anim\":3}", 29999, 2.5, 3 },
        { "{\"refresh\":30000,\"ad_transition_anim\":9}", 0, 10, 8 },
        { "{\"refresh\":\"abc\",\"ad_network_timeout_millis\":[1]}", 0, 10, 8 },
        { "{\"refresh\":\"45\"}", 45, 10, 8 },
    };
    for (const Case& c : cases) {
        // Each settings text gets an empty ad_networks array because a config without that array
        // is refused with code 7, as the next test shows.
        pf::Value config = json((std::string("{\"ad_networks\":[],\"settings\":") + c.settings + "}").c_str());
        auto parsed = BRXMConfig::initWithAppKey_configDict_errorReturn("unit", config, nullptr);
        ASSERT_TRUE(parsed) << c.settings;
        EXPECT_EQ(parsed->refreshInterval(), c.refresh) << c.settings;
        EXPECT_EQ(parsed->adNetworkTimeout(), c.timeout) << c.settings;
        EXPECT_EQ(parsed->bannerAnimationType(), c.animation) << c.settings;
    }
    auto types = BRXMConfig::initWithAppKey_configDict_errorReturn("u", json("{\"ad_networks\":[],\"ad_type\":\"interstitial\"}"), nullptr);
    EXPECT_TRUE(types->adType().isInterstitial());
    // The "mrec" name maps to the medium-rectangle size, while an unknown name maps to
    // kBRXAdSizeInvalid rather than failing.
    EXPECT_TRUE(BRXAdSizeEqualToSize(BRXMConfig::adTypeFromString(pf::Value("mrec")).adSize(), kBRXAdSizeMediumRectangle));
    EXPECT_TRUE(BRXAdSizeEqualToSize(BRXMConfig::adTypeFromString(pf::Value("huge")).adSize(), kBRXAdSizeInvalid));
}

TEST(BRXMConfig, RefusesBadNetworkListsAndFindsOnlyRegisteredAdapters)
{
    struct Case {
        const char* config;
        std::optional<long> error;
    };
    // Every malformed list is refused with code 7: a missing ad_networks key, an object instead of
    // an array, an entry without an id, and an id that is a bool or an array. The last case shows
    // that a non-object entry (5) next to a valid one, and an adapter name nobody registered,
    // still let the reply parse.
    const Case cases[] = {
        { "{}", 7 },
        { "{\"ad_networks\":{}}", 7 },
        { "{\"ad_networks\":[{\"adapters\":[\"A\"]}]}", 7 },
        { "{\"ad_networks\":[{\"id\":true}]}", 7 },
        { "{\"ad_networks\":[{\"id\":[1]}]}", 7 },
        { "{\"ad_networks\":[5,{\"id\":12,\"adapters\":[\"Nowhere\"]}]}", std::nullopt },
    };
    for (const Case& c : cases) {
        pf::Error error;
        auto parsed = BRXMConfig::initWithAppKey_configDict_errorReturn("u", json(c.config), &error);
        // A failed parse must match an expected error, and the code is compared only when parsing
        // failed.
        EXPECT_EQ(!parsed, c.error.has_value()) << c.config;
        if (c.error) {
            EXPECT_EQ(error.code, *c.error) << c.config;
        }
    }

    BRXMAdapterRegistry::registerAdapter("TestAdapter", [] { return std::make_shared<BRXMAdNetworkAdapter>(); });
    // OldAdapter is registered with false as its third argument, and its entry below is expected
    // to get no adapter class.
    BRXMAdapterRegistry::registerAdapter("OldAdapter", [] { return std::make_shared<BRXMAdNetworkAdapter>(); }, false);
    // The first entry lists "std::system" before "TestAdapter", and TestAdapter is expected to be
    // chosen, so unregistered names in the list are passed over. The numeric id 2 reads back as
    // the string "2". All three entries are kept even when no adapter is found for them.
    auto parsed = BRXMConfig::initWithAppKey_configDict_errorReturn("u",
        json("{\"qdata\":\"q\",\"ad_networks\":[{\"id\":\"n1\",\"adapters\":[\"std::system\",\"TestAdapter\"],\"data\":\"pub-1\",\"allocation_id\":7},"
             "{\"id\":2,\"adapters\":[\"OldAdapter\"],\"data\":{\"k\":\"v\"}},{\"id\":\"n3\",\"adapters\":[\"/bin/sh\"]}]}"),
        nullptr);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->adNetworkConfigs().size(), 3u);
    EXPECT_EQ(parsed->adNetworkConfigs()[0].adapterClass(), "TestAdapter");
    EXPECT_EQ(parsed->adNetworkConfigs()[0].pubId(), "pub-1");
    EXPECT_EQ(parsed->adNetworkConfigs()[1].nid(), "2");
    EXPECT_FALSE(parsed->adNetworkConfigs()[1].adapterClass()); // an outdated adapter is not used
    EXPECT_FALSE(parsed->adNetworkConfigs()[2].adapterClass()); // names the app did not register find nothing
    EXPECT_EQ(parsed->qdata(), "q");
    // Both names are removed so that the process-wide registry carries nothing into later tests.
    BRXMAdapterRegistry::unregisterAdapter("TestAdapter");
    BRXMAdapterRegistry::unregisterAdapter("OldAdapter");
}

TEST(BRXMConfig, UnusableAdaptersAreLoggedInOneLine)
{
    struct Case {
        size_t unknown; // entries naming an adapter the app does not have
        std::vector<std::string> lines;
    };
    // This is the exact text of the single expected log line, with the missing names listed one
    // per line inside the parentheses.
    const std::string missing = "<Banrix> Cannot find an ad network adapter with the name(s): (\n    Nowhere\n). Remember to link all required ad "
                                "network adapters and SDKs, and set -ObjC -all_load in the 'Other Linker Flags' setting of your build target.";
    // Zero unusable entries log nothing and one entry logs the message. For 5000 entries only one
    // line is logged, with a trailer counting the 4999 entries beyond the first.
    const Case cases[] = {
        { 0, {} },
        { 1, { missing } },
        { 5000, { missing + " (4999 more ad network entries of this mediation reply cannot be used either.)" } },
    };
    for (const Case& c : cases) {
        std::string networks;
        // This builds entries with ids 0 to unknown-1, and only the first entry has no leading
        // comma.
        for (size_t i = 0; i < c.unknown; ++i)
            networks += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"adapters\":[\"Nowhere\"]}";
        // The capture is created inside the loop, so it holds only the messages of this parse.
        LogCapture log;
        auto parsed = BRXMConfig::initWithAppKey_configDict_errorReturn("u", json(("{\"ad_networks\":[" + networks + "]}").c_str()), nullptr);
        ASSERT_TRUE(parsed) << c.unknown;
        EXPECT_EQ(parsed->adNetworkConfigs().size(), c.unknown);
        EXPECT_EQ(log.messages(), c.lines) << c.unknown;
    }
}

TEST(BRXMUtilities, FillsTemplatesWithEscapedValues)
{
    struct Case {
        const char* templ;
        std::optional<std::string> allocation;
        const char* expected;
    };
    // Values are percent-escaped: "unit/1" becomes unit%2F1, "a&b=c" becomes a%26b%3Dc and "net 1"
    // becomes net%201. @mx_adnetrefresh@ becomes 1 from the true flag, and @mx_devid@ becomes
    // empty. With no allocation id, @mx_allocid@ stays in the URL as it is. Commas become %2C, and
    // "#frag" becomes %23frag.
    const Case cases[] = {
        { "http://p.test/imp?ad_loc=@mx_adlocid@&q=@mx_qdata@&id=@mx_adnetid@&s=@mx_sessid@&n=@mx_seqnum@&nr=@mx_adnetrefresh@&d=@mx_devid@",
            std::nullopt, "http://p.test/imp?ad_loc=unit%2F1&q=a%26b%3Dc&id=net%201&s=77&n=5&nr=1&d=" },
        { "http://p.test/nofill?a=@mx_allocid@&aec=@mx_aec@&adt=@mx_adt@", std::nullopt, "http://p.test/nofill?a=@mx_allocid@&aec=2%2C3&adt=10%2C20" },
        { "http://p.test/x?a=@mx_allocid@", std::string("#frag"), "http://p.test/x?a=%23frag" },
    };
    for (const Case& c : cases) {
        // As the expected URLs show, the arguments fill, in order, the ad location, the refresh
        // flag, the allocation id, the network id, the qdata, the session id, the sequence number,
        // then aec and adt.
        auto url = BRXMUtilities::mediationUrlFrom(c.templ, std::string("unit/1"), true, c.allocation, std::string("net 1"), std::string("a&b=c"),
            "77", "5", std::string("2,3"), std::string("10,20"));
        ASSERT_TRUE(url) << c.templ;
        EXPECT_EQ(url->absoluteString(), c.expected);
    }
}

TEST(BRXMUtilities, SendsPingsToThePingServer)
{
    tk::test::FakeAdServer server;
    ASSERT_TRUE(server.start());
    BannerTestHome home(std::map<std::string, std::string> { { "bannerMediationPingHost", server.host() } });
    struct Case {
        std::optional<pf::Value> list;
        int sent;
    };
    // A missing list falls back to the template passed in, which sends one ping. An empty array
    // sends none. A list holding a URL string and the number 3 sends one, so the non-string entry
    // is not counted.
    const Case cases[] = {
        { std::nullopt, 1 }, // the default template
        { pf::Value(pf::Array {}), 0 },
        { pf::Value::makeArray({ pf::Value(server.url("/nofill?x=@mx_aec@")), pf::Value(3) }), 1 },
    };
    auto collection = BRXClickTrackerCollection::sharedInstance();
    int expected = 0;
    for (const Case& c : cases) {
        // Here "4,3" fills aec and "5" fills adt, as the checks on the default template's URL
        // below show.
        EXPECT_EQ(BRXMUtilities::pingMediationUrls(c.list, BRXMUtilities::defaultNoFillTemplate(), std::nullopt, std::nullopt, std::string("q d"),
                      "unit&1", false, std::string("5"), std::string("4,3")),
            c.sent);
        // The server keeps counting hits across cases, so the wait compares against a running
        // total.
        expected += c.sent;
        ASSERT_TRUE(runUntil([&] { return collection->count() == 0 && server.hits("/nofill") == expected; }));
        if (c.sent == 1 && !c.list) {
            std::string last = server.last("/nofill");
            EXPECT_NE(last.find("ad_loc=unit%261&qdata=q%20d&"), std::string::npos) << last;
            EXPECT_NE(last.find("aec=4%2C3&adt=5"), std::string::npos) << last;
        }
    }
    // The last ping came from the third case's own template, whose @mx_aec@ was filled with the
    // escaped "4,3".
    EXPECT_NE(server.last("/nofill").find("x=4%2C3"), std::string::npos);
}

} // namespace
