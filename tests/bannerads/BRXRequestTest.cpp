/*
 * Checks what an ad request sends: the parameters it always carries, the targeting it adds only
 * when set, location checks, extras and copies, and the texts of request errors. Each test pins
 * the virtual clock to 1.8e9, resets the signal collector and turns tracking on, then undoes all
 * three and releases the shared statistics, so no counts or sequence numbers carry over between
 * tests. parameters() builds a new dictionary on each call, so a test can change a setting and
 * read the result again.
 */
#include "BannerTestHome.h"
#include "bannerads/BRXIdentifierUtilities.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXSignal.h"
#include "bannerads/BRXStatistics.h"
#include "platform/foundation/AdvertisingIdentifier.h"
#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>

namespace {

class BRXRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pf::Clock::useVirtualTime(1.8e9);
        brx_signal_reset_for_testing();
        pf::AdvertisingIdentifier::setAdvertisingTrackingEnabled(true);
    }
    void TearDown() override
    {
        pf::AdvertisingIdentifier::setAdvertisingTrackingEnabled(true);
        BRXSharedStatistics::releaseSharedStatistics();
        brx_signal_reset_for_testing();
        pf::Clock::useRealTime();
    }
    BannerTestHome home { std::map<std::string, std::string> {} };
};

TEST_F(BRXRequestTest, AnEmptyRequestCarriesDeviceKitAndStatisticsKeys)
{
    auto request = BRXRequest::request();
    pf::Dictionary p = request->parameters();
    // Each key is streamed into its expectation, so a failure names the key that was missing or
    // present.
    for (const char* key : { "ios_metadata", "app_name", "u_so", "js", "session_id", "seq_num", "preqs", "ms" })
        EXPECT_TRUE(p.contains(key)) << key;
    for (const char* key : { "testing", "adtest", "extras", "cust_gender", "cust_age", "kw", "uule", "ppid", "ios_jb", "net" })
        EXPECT_FALSE(p.contains(key)) << key;
    EXPECT_EQ(p.get("js").string(), "brxs-sdk-i-v6.4.1");
    EXPECT_FALSE(p.get("ms").string().empty());
    // The "ms" value holds only the sealed signal, without the "ms=" prefix that the signal
    // collector writes.
    EXPECT_EQ(p.get("ms").string().find('='), std::string::npos);

    // The switch is changed after the first read, which shows that parameters() checks tracking on
    // every call rather than keeping the earlier result.
    pf::AdvertisingIdentifier::setAdvertisingTrackingEnabled(false);
    p = request->parameters();
    EXPECT_FALSE(p.contains("ms")); // "ms=5": nothing worth sending
    EXPECT_FALSE(request->isATestDevice());
}

TEST_F(BRXRequestTest, SendsTargetingOnlyWhenSet)
{
    auto request = BRXRequest::request();
    request->setTesting(true);
    request->setGender(2);
    // The birthday becomes cust_age as year, month and day digits: month 2, day 29, year 2000
    // gives "20000229", so a leap day passes through.
    request->setBirthdayWithMonth_day_year(2, 29, 2000);
    // The empty keyword is expected to be dropped, which leaves kw as the one-element array "tea".
    request->addKeyword("");
    request->addKeyword("tea");
    // The float 60.17f is held as about 60.1699981, so lat scaled by ten million truncates to
    // 601699981. Accuracy 5 becomes radius 5000, and time is the virtual clock's 1.8e9 times a
    // million.
    request->setLocationWithLatitude_longitude_accuracy(60.17f, 24.94f, 5);
    auto id = BRXIdentifierUtilities::sharedInstance().deviceIdentifier();
    // With testing on and this device's own identifier in the test-device list, the request is
    // expected to send both "testing" and "adtest".
    request->setTestDevices(std::vector<std::string> { id });
    pf::Dictionary p = request->parameters();
    EXPECT_EQ(p.get("testing").string(), "1");
    EXPECT_EQ(p.get("adtest").string(), "on");
    EXPECT_EQ(p.get("cust_gender").string(), "2");
    EXPECT_EQ(p.get("cust_age").string(), "20000229");
    EXPECT_EQ(p.get("kw"), pf::Value::makeArray({ "tea" }));
    EXPECT_EQ(p.get("uule")["lat"].int64Value(), 601699981);
    EXPECT_EQ(p.get("uule")["radius"].doubleValue(), 5000);
    EXPECT_EQ(p.get("uule")["time"].doubleValue(), 1.8e15);

    // Gender 3 is expected to remove cust_gender entirely, not send "3".
    request->setGender(3);
    EXPECT_FALSE(request->parameters().contains("cust_gender"));
}

TEST_F(BRXRequestTest, TellsPreciseLocations)
{
    struct Case {
        float lat, lon;
        bool precise;
    };
    // A zero in either coordinate counts as not precise, and so does a latitude above 90 or a
    // longitude above 181. The exact bounds -90 and -180 are accepted.
    const Case cases[] = { { 60, 24, true }, { 0, 24, false }, { 60, 0, false }, { 91, 24, false }, { -90, -180, true }, { 10, 181, false } };
    for (const Case& c : cases)
        EXPECT_EQ(BRXLocation::initWithLatitude_longitude_accuracy(c.lat, c.lon, 1).has_value(), c.precise) << c.lat << "," << c.lon;
    // An empty description yields no location. A description-only location has a description but
    // no dictionary form.
    EXPECT_FALSE(BRXLocation::initWithDescription(""));
    EXPECT_EQ(BRXLocation::initWithDescription("Helsinki")->description(), "Helsinki");
    EXPECT_FALSE(BRXLocation::initWithDescription("Helsinki")->dictionaryRepresentation());
    auto a = BRXLocation::initWithLatitude_longitude_accuracy(1, 2, 3);
    // The description of a coordinate location prints both values with six decimals.
    EXPECT_EQ(a->description(), "1.000000,2.000000");
    EXPECT_TRUE(a->isEqual(*BRXLocation::initWithLatitude_longitude_accuracy(1, 2, 3)));
    EXPECT_FALSE(a->isEqual(*BRXLocation::initWithDescription("x")));
}

TEST_F(BRXRequestTest, ExtrasAndCopies)
{
    auto request = BRXRequest::request();
    auto pub = std::make_shared<PUBExtras>();
    pub->setAdditionalParameters(pf::Dictionary { { "p", 1 } });
    pub->setPublisherProvidedID(" \tuser-7\n");
    request->registerAdNetworkExtras(pub);
    request->setAdditionalParameters(pf::Dictionary { { "b", 2 } });
    // additionalParameters() returns the registered extras' parameters, not the {b: 2} set
    // directly on the request.
    EXPECT_EQ(pf::Value(*request->additionalParameters()), pf::Value::makeDictionary({ { "p", 1 } }));
    pf::Dictionary p = request->parameters();
    // The publisher-provided ID is trimmed of surrounding whitespace. An ID that trims to nothing
    // is not sent at all.
    EXPECT_EQ(p.get("ppid").string(), "user-7");
    pub->setPublisherProvidedID("  \n");
    EXPECT_FALSE(request->parameters().contains("ppid"));
    request->registerAdNetworkExtras(nullptr); // logged, nothing stored

    request->addKeyword("a");
    // The copy shares keywords and extras with the original: the keyword added to the copy and the
    // extras removed through it both show up on the request.
    auto copy = request->copy();
    copy->addKeyword("b");
    EXPECT_EQ(request->keywords(), (std::vector<std::string> { "a", "b" }));
    copy->removeAdNetworkExtrasFor("PUBExtras");
    EXPECT_FALSE(request->adNetworkExtrasFor("PUBExtras"));
}

TEST_F(BRXRequestTest, ErrorsCarryTheirTexts)
{
    struct Case {
        long code;
        const char* text;
    };
    // Code 4's text names the device's OS version and the minimum. A code outside the table, such
    // as 42, gets the invalid-parameter text.
    const Case cases[] = {
        { 1, "Request Error: No ad to show." },
        { 3, "Request Error: Server error processing the request." },
        { 4, "Request Error: This device's OS is 6.1.0.  It is below the minimum of 4.3." },
        { 8, "Request Error: Cannot find an ad network adapter for mediation." },
        { 42, "Request Error: Invalid ad request parameter(s).  Check the Xcode console for details." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(BRXRequestError::errorWithCode(c.code).localizedDescription(), c.text);
    auto request = BRXRequest::request();
    // With no custom message, the error carries the request's js value and an HTTP status entry in
    // its userInfo.
    pf::Error withRequest = BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(0, request.get(), 404, std::nullopt);
    EXPECT_EQ(withRequest.domain, "com.banrix.ads");
    EXPECT_TRUE(withRequest.userInfo["js"].isString());
    EXPECT_EQ(withRequest.userInfo["HttpStatus"].string(), "HTTP status 404:  not found");
    // A custom message becomes the description, and js is left out even though a request is
    // passed.
    pf::Error custom = BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(1, request.get(), 0, std::string("mine"));
    EXPECT_EQ(custom.localizedDescription(), "mine");
    EXPECT_TRUE(custom.userInfo["js"].isNull());
    EXPECT_TRUE(BRXRequest::deviceAtLeastMinimumOSMajorVersion_minorVersion(4, 3));
    // An unknown type string maps to 0.
    EXPECT_EQ(BRXRequest::requestTypeFromString("xfp"), 3);
    EXPECT_EQ(BRXRequest::requestTypeFromString("other"), 0);
}

} // namespace
