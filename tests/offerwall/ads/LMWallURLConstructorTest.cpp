/*
 * Checks the offer-wall URL constructor by sending each URL it builds to the fixture's local
 * server and reading back the fields that server recorded for the path. An init URL is built from
 * a dictionary of request count, wall type, rewarded and open-data flags. Its reply carries a seed
 * and an encrypted string, which the install and show URLs then reuse. A query URL needs only an
 * access key. The debug configuration flag decides whether "&debug=1" is added to the end of init
 * URLs.
 */
#include "offerwall/ads/LMAdWallData.h"
#include "offerwall/ads/LMWallURLConstructor.h"
#include "offerwall/ads/LumoConfig.h"
#include "tests/offerwall/ads/AdsFixture.h"

namespace tk::test {
namespace {

// One constructor serves all of a test's builds, so two builds with the same parameters can be
// compared for their salts.
class LMWallURLConstructorTest : public AdsFixture {
protected:
    void SetUp() override
    {
        AdsFixture::SetUp();
        // The local server has to be running before get(), received() and lastReceived() have
        // anything to send to or read.
        startServer();
    }
    // Open-data is always false here; the three arguments fill in the other init keys.
    pf::Value initParameters(unsigned count, unsigned wallType, bool rewarded)
    {
        return pf::Value::makeDictionary({ { LMWallURLConstructor::kInitRequestCountKey, count },
                                           { LMWallURLConstructor::kInitWallTypeKey, wallType },
                                           { LMWallURLConstructor::kInitIsRewardedKey, rewarded },
                                           { LMWallURLConstructor::kInitIsOpenDataKey, false } });
    }
    LMWallURLConstructor constructor;
};

TEST_F(LMWallURLConstructorTest, InitURLCarriesItsThirtyOneValues)
{
    // A raw '&' would split the query string; the field check further down expects "player&7" to
    // arrive as "player_7".
    LumoConfig::setUserID("player&7");
    std::optional<std::string> url = constructor.createWallInitRequestURL(initParameters(4, 2, true));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->find("&debug=1"), std::string::npos);
    std::optional<std::string> reply = get(*url);
    ASSERT_TRUE(reply);
    pf::Value fields = lastReceived("/v2/init")["fields"];
    // If the count is wrong, the server's error text is printed to explain the failure.
    ASSERT_EQ(fields.count(), 32u) << lastReceived("/v2/init")["error"].stringValue();
    auto device = LMLDeviceInfo::sharedInstance();
    EXPECT_EQ(fields[0], pf::Value("32"));
    EXPECT_EQ(fields[1], pf::Value("2"));
    EXPECT_EQ(fields[2], pf::Value("481"));
    EXPECT_EQ(fields[3], pf::Value("100")); // version 1.0
    // Field 6 is compared with the clock's current reading, cut to whole seconds.
    EXPECT_EQ(fields[6], pf::Value(std::to_string(std::int64_t(pf::Clock::now()))));
    EXPECT_EQ(fields[11], pf::Value("4"));
    EXPECT_EQ(fields[13], pf::Value("1"));
    EXPECT_EQ(fields[14], pf::Value("0"));
    EXPECT_EQ(fields[20], pf::Value(device->UDID()));
    EXPECT_EQ(fields[21], pf::Value(device->CID()));
    EXPECT_EQ(fields[22], pf::Value("player_7"));
    EXPECT_EQ(fields[30], pf::Value("2"));
    EXPECT_EQ(fields[31], pf::Value(device->IFA()));

    // A fresh salt each time; the debug flag after the ciphertext.
    std::optional<std::string> again = constructor.createWallInitRequestURL(initParameters(4, 2, true));
    // Identical parameters must still give a different URL, because each build takes a fresh salt.
    EXPECT_NE(*again, *url);
    LMDevConfiguration::sharedInstance().setIsDebug(true);
    std::optional<std::string> debug = constructor.createWallInitRequestURL(initParameters(4, 2, true));
    EXPECT_TRUE(debug->ends_with("&debug=1"));
    get(*debug);
    EXPECT_EQ(lastReceived("/v2/init")["debug"], pf::Value("1"));
    EXPECT_EQ(lastReceived("/v2/init")["c"], pf::Value(0));
}

// The app's version in hundredths: "2.5" is 250, whatever decimal mark the process locale has.
TEST_F(LMWallURLConstructorTest, TheVersionIsReadWithAPoint)
{
    const std::string resources = dir + "/resources";
    std::filesystem::create_directories(resources);
    std::ofstream(resources + "/Info.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                             << "<key>CFBundleVersion</key><string>2.5</string></dict></plist>\n";
    ::setenv("TK_RESOURCES_DIR", resources.c_str(), 1);
    // The environment variable is removed straight after this build, so only this URL reads the
    // written Info.plist version of 2.5.
    std::optional<std::string> url = constructor.createWallInitRequestURL(initParameters(1, 0, false));
    ::unsetenv("TK_RESOURCES_DIR");
    ASSERT_TRUE(url && get(*url));
    EXPECT_EQ(lastReceived("/v2/init")["fields"][3], pf::Value("250")) << lastReceived("/v2/init")["error"].stringValue();
}

TEST_F(LMWallURLConstructorTest, EffectURLsShareTheInitReplysSeed)
{
    LMDevConfiguration::sharedInstance().setIsDebug(true);
    // The init reply must parse into request data that holds both the seed and the encrypted
    // string; the install and show parameters are built from them.
    auto init = LMAdWallRequestData::initWithData(pf::dataFromString(*get(*constructor.createWallInitRequestURL(initParameters(0, 0, true)))));
    ASSERT_TRUE(init && init->requestSeed && init->encryptedString);
    pf::Value parameters = pf::Value::makeDictionary({ { LMWallURLConstructor::kInstallSeedKey, *init->requestSeed },
                                                       { LMWallURLConstructor::kInstallEncryptedStringKey, *init->encryptedString },
                                                       { LMWallURLConstructor::kInstallWadidKey, "15" },
                                                       { LMWallURLConstructor::kInstallAppIdentifierKey, "org.example.go" },
                                                       { LMWallURLConstructor::kInstallAdKeyKey, "" } });
    std::optional<std::string> install = constructor.createWallInstallRequestURL(parameters);
    std::optional<std::string> show = constructor.createWallShowRequestURL(parameters);
    ASSERT_TRUE(install && show);
    EXPECT_EQ(install->find("&debug=1"), std::string::npos);
    // The offset find("?s=") + 21 covers the three characters of "?s=" plus the 18 after them, so
    // install and show must start with the same seed text.
    EXPECT_EQ(install->substr(0, install->find("?s=") + 21), show->substr(0, show->find("?s=") + 21));
    // The init reply's encrypted string is passed through unchanged as the last comma-separated
    // part of the URL.
    EXPECT_TRUE(install->ends_with("," + *init->encryptedString));
    get(*install);
    get(*show);
    pf::Value requests = received("/v2/eff");
    ASSERT_EQ(requests.count(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        pf::Value fields = requests[i]["fields"];
        ASSERT_EQ(fields.count(), 8u);
        EXPECT_EQ(requests[i]["c"], pf::Value(0));
        EXPECT_EQ(fields[1], pf::Value(LMLDeviceInfo::sharedInstance()->CID()));
        EXPECT_EQ(fields[4], pf::Value("15"));
        // Field 5 is the only field that differs between the two requests: "1" for install (i ==
        // 0) and "0" for show.
        EXPECT_EQ(fields[5], pf::Value(i == 0 ? "1" : "0"));
        EXPECT_EQ(fields[6], pf::Value("org.example.go"));
        EXPECT_EQ(fields[7], pf::Value(""));
    }
}

TEST_F(LMWallURLConstructorTest, QueryURLCarriesTheAccessKey)
{
    LumoConfig::setUserID(std::nullopt);
    get(*constructor.createWallQueryAccountRequestURL(pf::Value::makeDictionary({ { LMWallURLConstructor::kQueryAccessKeyKey, "K1" } })));
    pf::Value fields = lastReceived("/v2/get")["fields"];
    ASSERT_EQ(fields.count(), 9u);
    EXPECT_EQ(fields[0], pf::Value("9"));
    EXPECT_EQ(fields[4], pf::Value(LMLDeviceInfo::sharedInstance()->UDID()));
    // With the user ID cleared to nullopt, field 6 arrives empty.
    EXPECT_EQ(fields[6], pf::Value(""));
    EXPECT_EQ(fields[7], pf::Value("K1"));
    EXPECT_EQ(fields[8], pf::Value("0"));
    LMDevConfiguration::sharedInstance().setAppID("b47e20d9c3a8165z");
    // With no access key in the parameters, the builder returns no URL.
    EXPECT_FALSE(constructor.createWallQueryAccountRequestURL(pf::Value(pf::Dictionary {})));
}

} // namespace
} // namespace tk::test
