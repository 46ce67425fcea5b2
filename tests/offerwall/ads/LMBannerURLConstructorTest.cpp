/*
 * Tests LMBannerURLConstructor against the fixture's local server. Each URL the constructor builds
 * is fetched with get, and the server's decoding is read back with lastReceived, whose "c" field
 * is 0 when the request checked out. The cases cover the random-string helper, statistics reports
 * whose fields follow a hex flag string, ad requests and their parsed reply, display and click
 * acknowledgements salted with the reply's seed, the size table, and the refusals for an id
 * without a compact form or a wrong secret.
 */
#include "offerwall/SharedLibrary/LMLAppInfo.h"
#include "offerwall/ads/LMAdBannerData.h"
#include "offerwall/ads/LMBannerURLConstructor.h"
#include "offerwall/ads/LMEncipheredURL.h"
#include "platform/foundation/Random.h"
#include "tests/offerwall/ads/AdsFixture.h"

namespace tk::test {
namespace {

class LMBannerURLConstructorTest : public AdsFixture {
protected:
    void SetUp() override
    {
        AdsFixture::SetUp();
        startServer();
    }
    pf::Value statParameters(const std::string& cc, double begin = 1767000000, double length = 90)
    {
        // The flag string goes under the CID-cache key; the tracking data holds begin, begin +
        // length and the two values 1.5 and -2.25, which come back as items 16 and 17.
        return pf::Value::makeDictionary({ { LMBannerURLConstructor::kStatCIDCacheKey, cc },
                                           { LMBannerURLConstructor::kStatSavedDataKey,
                                             LMLTrackingData { begin, begin + length, 1.5, -2.25 }.encode() } });
    }
    // Builds, sends and returns what the server decoded.
    pf::Value roundTrip(const std::optional<std::string>& url, const std::string& path)
    {
        EXPECT_TRUE(url);
        // A missing URL has already failed the EXPECT above; returning early avoids dereferencing
        // the empty optional.
        if (!url)
            return {};
        get(*url);
        pf::Value request = lastReceived(path);
        // The server's error text is streamed into the failure message, so a rejected request says
        // why.
        EXPECT_EQ(request["c"], pf::Value(0)) << request["error"].stringValue();
        return request;
    }
    LMBannerURLConstructor constructor;
};

TEST_F(LMBannerURLConstructorTest, RandomStringsUseTheirAlphabet)
{
    std::string text = lml_random_string(500);
    EXPECT_EQ(text.size(), 500u);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
    // Two independent draws of ten letters are expected to differ.
    EXPECT_NE(lml_random_string(10), lml_random_string(10));
    EXPECT_EQ(lml_random_string(0), "");
    // Each letter is a draw modulo the alphabet's 62 letters.
    pf::Random::script({ 0, 25, 26, 51, 62 + 61 });
    // 123 is 61 after the modulo, the last letter "9"; the other draws map straight to "A", "Z",
    // "a" and "z".
    EXPECT_EQ(lml_random_string(5), "AZaz9");
}

TEST_F(LMBannerURLConstructorTest, StatisticsReportCarriesTheFlaggedItems)
{
    auto device = LMLDeviceInfo::sharedInstance();
    struct Case {
        std::string cc;
        std::string flags;
        std::vector<std::string> header;
        std::map<std::string, std::string> items;
    } cases[] = {
        { "1ff", "1ff", { "0", "1", "2", "3", "4", "5", "6", "7", "8" }, {} },
        { "200", "200", {}, { { "9", device->accessPointName() } } },
        { "400", "400", {}, { { "10", device->BD_ADDR().value_or("") } } },
        { "ffff00030200", "00030200", {}, { { "9", device->accessPointName() }, { "16", "1.500000" }, { "17", "-2.250000" } } },
        { "", "", {}, {} },
    };
    for (const Case& c : cases) {
        std::optional<std::string> url = constructor.createBannerStatURL(statParameters(c.cc));
        ASSERT_TRUE(url);
        // The flags travel in the clear at the end of the URL, after a comma.
        EXPECT_TRUE(url->ends_with("," + c.flags)) << *url;
        pf::Value request = roundTrip(url, "/br/v3/stat");
        EXPECT_EQ(request["flags"], pf::Value(c.flags));
        // Bits 0 to 8 of the flags fill the header, and bits 9 and up become items keyed by bit
        // number: "1ff" sets bits 0 to 8, giving nine header fields and no items, while "200" sets
        // only bit 9.
        EXPECT_EQ(request["header"].count(), c.header.size()) << c.cc;
        // "ffff00030200" keeps only its last eight hex digits, "00030200", whose bits 9, 16 and 17
        // give the three items; an empty string gives neither header nor items.
        EXPECT_EQ(request["items"].count(), c.items.size()) << c.cc;
        for (const auto& [flag, value] : c.items)
            EXPECT_EQ(request["items"][flag], pf::Value(value)) << c.cc << " flag " << flag;
    }
    pf::Value full = roundTrip(constructor.createBannerStatURL(statParameters("1ff")), "/br/v3/stat")["header"];
    EXPECT_EQ(full["0"].intValue(), LMBannerURLConstructor::appVersionField());
    EXPECT_EQ(full["2"].intValue(), 1767000000);
    // Header field 3 is the length, end minus begin: 90 with the defaults.
    EXPECT_EQ(full["3"].intValue(), 90);
    // The timestamp is the fixture clock's current time, truncated to an integer.
    EXPECT_EQ(full["4"].int64Value(), std::int64_t(pf::Clock::now()));
    EXPECT_EQ(full["5"].intValue(), int(device->screenHeight()));
    EXPECT_EQ(full["6"].intValue(), 481);
    EXPECT_EQ(full["8"].intValue(), 3);
    pf::Value wrapped = roundTrip(constructor.createBannerStatURL(statParameters("8", 1767000000, 70000)), "/br/v3/stat");
    // The length field wraps at 65536: a length of 70000 arrives as 4464.
    EXPECT_EQ(wrapped["header"]["3"].intValue(), 70000 - 65536);
}

TEST_F(LMBannerURLConstructorTest, AdRequestHeaderAndItems)
{
    pf::Value parameters = pf::Value::makeDictionary({ { LMBannerURLConstructor::kRequestContentSizeIdentifierKey, 3 },
                                                       { LMBannerURLConstructor::kRequestCounterKey, 70001 },
                                                       { LMBannerURLConstructor::kRequestTestingKey, true },
                                                       { LMBannerURLConstructor::kRequestKeywordsKey,
                                                         pf::Value::makeArray({ "word", "a&b" }) } });
    pf::Value request = roundTrip(constructor.createBannerRequestURL(parameters), "/br/v3/req");
    pf::Value header = request["header"];
    // Content size identifier 3 maps to 300 by 250.
    EXPECT_EQ(header["height"].intValue(), 250);
    EXPECT_EQ(header["width"].intValue(), 300);
    // The counter wraps like the stat length: 70001 arrives as 4465.
    EXPECT_EQ(header["counter"].intValue(), 70001 - 65536);
    EXPECT_EQ(header["attribute"].intValue(), int(LMLDeviceInfo::sharedInstance()->attribute() & 0xFFFF));
    EXPECT_EQ(header["kit"].intValue(), 481);
    EXPECT_EQ(header["testing"].intValue(), 1);
    EXPECT_EQ(header["one"].intValue(), 1);
    EXPECT_EQ(header["three"].intValue(), 3);
    pf::Value items = request["items"];
    // The request carries exactly 25 items in fixed positions.
    ASSERT_EQ(items.count(), 25u);
    // Each keyword is prefixed with " | " and "&" becomes "_", so "word" and "a&b" join to " |
    // word | a_b".
    EXPECT_EQ(items[8], pf::Value(" | word | a_b"));
    EXPECT_EQ(items[9], pf::Value(LMLAppInfo::identifier()));
    EXPECT_EQ(items[15].string().substr(0, 2), "0|");
    EXPECT_EQ(items[18], pf::Value(LMLDeviceInfo::sharedInstance()->IFA()));
    // A plain request carries no extra field; only the acknowledgements below carry one.
    EXPECT_EQ(request["extra"], pf::Value());

    // Its reply parses and its ping is hit once.
    std::optional<std::string> reply = get(*constructor.createBannerRequestURL(parameters));
    ASSERT_TRUE(reply);
    // The server's reply body is parsed into the ad's data.
    auto ad = LMAdBannerRequestData::initWithData(pf::dataFromString(*reply));
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->adID, "ad1");
    EXPECT_EQ(ad->requestSeed.size(), 4u);
    EXPECT_EQ(ad->iconURL, server.imageURL("icon", 72, 72, "cc3333")); // trimmed: a space and a line break around it
    EXPECT_EQ(ad->cidCached, "1ff");
    // The ping is not hit synchronously, so the test waits for exactly one hit.
    ASSERT_TRUE(runUntil([&] { return server.hits("/ping") == 1; }));

    // Display and click reports salted with the reply's seed.
    pf::Value shown = roundTrip(constructor.createBannerDisplayAckURL(pf::Value::makeDictionary(
                                    { { LMBannerURLConstructor::kDisplaySeedKey, ad->requestSeed },
                                      { LMBannerURLConstructor::kDisplayEncryptedStringKey, ad->encryptedString } })),
                                "/br/v3/shw");
    // The display report carries the reply's seed as its salt.
    EXPECT_EQ(shown["salt"], pf::Value(ad->requestSeed));
    EXPECT_EQ(shown["extra"], pf::Value("BE1"));
    // The display acknowledgement has 10 items, against 25 in the request.
    EXPECT_EQ(shown["items"].count(), 10u);
    EXPECT_EQ(shown["header"]["three"].intValue(), 3);

    double display = 1767225600;
    pf::Value clicked = roundTrip(constructor.createBannerClickedAckURL(pf::Value::makeDictionary(
                                      { { LMBannerURLConstructor::kClickSeedKey, ad->requestSeed },
                                        { LMBannerURLConstructor::kClickEncryptedStringKey, ad->encryptedString },
                                        { LMBannerURLConstructor::kClickDisplayTimestampKey, display },
                                        { LMBannerURLConstructor::kClickClickTimestampKey, display + 1.5 },
                                        { LMBannerURLConstructor::kClickFinishLoadFullScreenKey, display + 1.75 },
                                        { LMBannerURLConstructor::kClickDismissFullScreenKey, display + 11.75 } })),
                                  "/br/v3/clk");
    // Loaded is the full-screen finish minus the click: 1.75 - 1.5 s, sent as 250 ms.
    EXPECT_EQ(clicked["header"]["loaded"].intValue(), 250);
    // Clicked is the click minus the display: 1.5 s, sent as 1500 ms.
    EXPECT_EQ(clicked["header"]["clicked"].intValue(), 1500);
    // Dismissed is the dismissal minus the full-screen finish: 11.75 - 1.75 s, sent as 10000 ms.
    EXPECT_EQ(clicked["header"]["dismissed"].intValue(), 10000);
    pf::Value noPage = roundTrip(constructor.createBannerClickedAckURL(pf::Value::makeDictionary(
                                     { { LMBannerURLConstructor::kClickSeedKey, ad->requestSeed },
                                       { LMBannerURLConstructor::kClickDisplayTimestampKey, display },
                                       { LMBannerURLConstructor::kClickClickTimestampKey, display + 2 } })),
                                 "/br/v3/clk");
    // Without finish and dismissal timestamps, both derived fields are 0 while clicked still comes
    // out as 2 s, or 2000.
    EXPECT_EQ(noPage["header"]["loaded"].intValue(), 0);
    EXPECT_EQ(noPage["header"]["clicked"].intValue(), 2000);
    EXPECT_EQ(noPage["header"]["dismissed"].intValue(), 0);
}

TEST_F(LMBannerURLConstructorTest, SizesAndVersion)
{
    EXPECT_EQ(LMBannerURLConstructor::contentSize(1), std::make_pair(320, 50));
    EXPECT_EQ(LMBannerURLConstructor::contentSize(5), std::make_pair(728, 90));
    // An identifier outside the table gives 0 by 0.
    EXPECT_EQ(LMBannerURLConstructor::contentSize(9), std::make_pair(0, 0));
    std::array<std::uint8_t, 32> flags {};
    // One array entry per flag bit: 0x8001 sets bits 0 and 15 and nothing else.
    LMBannerURLConstructor::_convertCIDCacheToArray_array("8001", flags);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[15], 1);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), 2);
}

TEST_F(LMBannerURLConstructorTest, AnIdWithoutCompactFormBuildsNoURL)
{
    LMDevConfiguration::sharedInstance().setAppID("twelve-chars");
    // "twelve-chars" has no compact form, so both builders return no URL instead of sending the
    // long id.
    EXPECT_FALSE(constructor.createBannerRequestURL(pf::Value(pf::Dictionary {})));
    EXPECT_FALSE(constructor.createBannerStatURL(statParameters("1ff")));
}

TEST_F(LMBannerURLConstructorTest, AWrongSecretIsRefusedByTheServer)
{
    LMDevConfiguration::sharedInstance().setAppSecret("wrong");
    get(*constructor.createBannerStatURL(statParameters("1ff")));
    pf::Value request = lastReceived("/br/v3/stat");
    // The server cannot verify a request built with another secret and answers with a nonzero
    // code.
    EXPECT_NE(request["c"].intValue(), 0);
}

} // namespace
} // namespace tk::test
