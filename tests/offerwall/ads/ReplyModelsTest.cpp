/*
 * Checks the reply models and the request helper. Error objects are built from codes. Banner, wall
 * and points replies are parsed from JSON bytes, where values of the wrong type count as absent
 * and strings are trimmed. Account and app records turn numbers or their text into typed fields,
 * and models print their fields class by class. App models survive a keyed archive round trip.
 * LMRequest reports its outcome on the main thread. AdsFixture supplies settings, log capture, the
 * fake server, a temporary directory and runUntil, and pf::Clock is moved by hand so expiry dates
 * can be compared exactly.
 */
#include "offerwall/SharedLibrary/Tool/LMLNetworkToolkit.h"
#include "offerwall/SharedLibrary/Tool/LMLOrderedOperationQueue.h"
#include "offerwall/ads/LMAdBannerData.h"
#include "offerwall/ads/LMAdWallData.h"
#include "offerwall/ads/LMRequest.h"
#include "offerwall/ads/LMRequestError.h"
#include "offerwall/ads/LumoWallAppModel.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Thread.h"
#include "tests/offerwall/ads/AdsFixture.h"

#include <limits>
#include <thread>

namespace tk::test {
namespace {

// Wraps JSON text as data for the initWithData constructors.
pf::Data bytes(const std::string& text) { return pf::dataFromString(text); }

class ReplyModelsTest : public AdsFixture { };

TEST_F(ReplyModelsTest, FakeServerCipherAgreesWithTheToolsScript)
{
    // selfCheck returns "ok" when it passes, and any other text shows up in the failure message.
    EXPECT_EQ(FakeOfferwallServer::selfCheck(), "ok");
}

TEST_F(ReplyModelsTest, ErrorTextsFollowTheCodeClass)
{
    // Codes in the same class share one description, and the sign does not change the class: 10
    // and -10 match, as do 1000 and 1099.
    struct Case {
        long code;
        const char* description;
    } cases[] = { { 10, "网络错误" }, { -10, "网络错误" }, { 0, "网络错误" }, { 1000, "AppID无效" }, { 1099, "AppID无效" },
                  { -1150, "Bundle Identifier无效" }, { 1500, "未知异常" }, { 3500, "未知异常" }, { 3300, "验证失败" },
                  { 91929, "未知异常" } };
    for (const Case& c : cases) {
        pf::Error error = LMRequestError::requestErrorWithCode(c.code);
        EXPECT_EQ(error.domain, "路摩广告");
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.localizedDescription(), c.description) << c.code;
        // Each error carries exactly three userInfo entries.
        EXPECT_EQ(error.userInfo.count(), 3u);
    }
    pf::Error verify = LMRequestError::requestErrorWithCode(3300);
    // For code 3300 the failure reason entry is a different text from the description.
    EXPECT_NE(verify.userInfo[LMRequestError::kFailureReasonKey].string(), verify.localizedDescription());
}

TEST_F(ReplyModelsTest, BannerAdReplyWithOnlyACode)
{
    // The image host setting feeds the default mark URL used when "mu" is blank after trimming, as
    // "  \n" is here.
    writeSettings({ { "offerwallImageHost", "img.example.test" } });
    auto data = LMAdBannerRequestData::initWithData(bytes(R"({"c": 2000, "d": {"src": {"mu": "  \n"}}})"));
    ASSERT_TRUE(data);
    // A non-zero code still yields a model; the absent fields take defaults, with the logo shown
    // (1) and the interval 0.
    EXPECT_EQ(data->code(), 2000);
    EXPECT_EQ(data->adID, "");
    EXPECT_EQ(data->showLumoLogo, 1u);
    EXPECT_EQ(data->markURL, "http://img.example.test/files/sdk_img/ios/banner/v3/Default-Mark.png");
    EXPECT_EQ(data->requestInterval, 0);
}

TEST_F(ReplyModelsTest, RepliesWithoutACodeOrNotJSONMakeNoModel)
{
    EXPECT_FALSE(LMAdBannerData::initWithData(bytes(R"({"d": {}})")));
    // The text "0" is not accepted as a code, so no model is made.
    EXPECT_FALSE(LMAdWallPointsData::initWithData(bytes(R"({"c": "0"})"))); // a code must be a number
    EXPECT_FALSE(LMAdWallData::initWithData(bytes("<html>busy</html>")));
    // Text that is not JSON logs at least one error line.
    EXPECT_GE(logged("<ERROR>: "), 1u);
    // A JSON array is not an object, so no model is made.
    EXPECT_FALSE(LMAdWallData::initWithData(bytes("[1, 2]")));
}

TEST_F(ReplyModelsTest, ValuesOfUnexpectedTypesCountAsAbsent)
{
    // Every field here has the wrong type; strings fall back to empty, numbers to 0, the logo flag
    // to 1, and images to null.
    auto ad = LMAdBannerRequestData::initWithData(bytes(
        R"({"c": 0, "rsd": 5, "rt": "30", "cc": ["1ff"], "d": {"id": 9, "t": "2", "src": {"il": "0", "iu": 1, "text": "x"},
            "dest": {"ic": {}, "js": 7, "imgs": "a.png"}}})"));
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->requestSeed, "");
    EXPECT_EQ(ad->requestInterval, 0);
    EXPECT_EQ(ad->cidCached, "");
    EXPECT_EQ(ad->adID, "");
    EXPECT_EQ(ad->adType, 0);
    EXPECT_EQ(ad->showLumoLogo, 1u);
    EXPECT_EQ(ad->title, "");
    EXPECT_EQ(ad->javaScriptURL, "");
    EXPECT_TRUE(ad->imagesArray.isNull());

    // acck as a number, fb as text and d as an object are all rejected, leaving the three optional
    // fields empty.
    auto points = LMAdWallPointsData::initWithData(bytes(R"({"c": 0, "acck": 12, "fb": "1", "d": {"oid": "x"}})"));
    ASSERT_TRUE(points);
    EXPECT_FALSE(points->accessKey);
    EXPECT_FALSE(points->forbidden);
    EXPECT_FALSE(points->detail);
}

TEST_F(ReplyModelsTest, BannerAdReplyFieldsAreReadAndTrimmed)
{
    auto ad = LMAdBannerRequestData::initWithData(bytes(
        R"({"c": 0, "rsd": "Ab3d", "rt": 30.7, "cc": "1ff", "d": {"id": "ad1", "t": 1, "ot": 2, "bo": 3, "e": "E",
            "src": {"il": 0, "iu": " http://i/icon.png\n", "mu": "http://i/m.png", "cu": "c", "st": "S", "su": " s ",
                    "text": {"tt": "T", "st": "ST"}},
            "dest": {"ic": 1, "asid": 123, "tu": " t ", "imgs": ["a", "b"]}}})"));
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->requestSeed, "Ab3d");
    // The number 30.7 is truncated to 30.
    EXPECT_EQ(ad->requestInterval, 30);
    EXPECT_EQ(ad->openType, 2);
    EXPECT_EQ(ad->browserType, 3);
    // il 0 hides the logo; iu, su and tu lose their surrounding spaces and line feeds.
    EXPECT_EQ(ad->showLumoLogo, 0u);
    EXPECT_EQ(ad->iconURL, "http://i/icon.png");
    EXPECT_EQ(ad->markURL, "http://i/m.png");
    EXPECT_EQ(ad->sharedURL, "s");
    EXPECT_EQ(ad->title, "T");
    EXPECT_EQ(ad->subTitle, "ST");
    EXPECT_EQ(ad->confirmClick, 1u);
    EXPECT_EQ(ad->appStoreID, 123u);
    EXPECT_EQ(ad->targetURL, "t");
    EXPECT_EQ(ad->imagesArray.count(), 2u);
}

TEST_F(ReplyModelsTest, WallRepliesAndAccountRecords)
{
    auto apps = LMAdWallAppData::initWithData(bytes(R"({"c": 0, "d": []})"));
    ASSERT_TRUE(apps);
    // An empty d array leaves appsArray unset, and the unit defaults to "points".
    EXPECT_FALSE(apps->appsArray);
    EXPECT_EQ(apps->pointUnit, "points");
    apps = LMAdWallAppData::initWithData(bytes(R"({"c": 0, "vn": "coins", "d": [{"wadid": 15}, 3, {"name": "B"}]})"));
    ASSERT_TRUE(apps && apps->appsArray);
    // The non-object entry 3 is skipped; a numeric wadid becomes "15", and a missing one prints as
    // "(null)".
    ASSERT_EQ(apps->appsArray->size(), 2u);
    EXPECT_EQ((*apps->appsArray)[0]->storeID(), "15");
    EXPECT_EQ((*apps->appsArray)[1]->storeID(), "(null)");
    EXPECT_EQ(apps->pointUnit, "coins");

    auto init = LMAdWallRequestData::initWithData(bytes(R"({"c": 1200, "rsd": "Ab3d", "e": "E1", "url": "http://w/p", "wat": 2.9, "it": 1})"));
    ASSERT_TRUE(init);
    EXPECT_EQ(init->code(), 1200);
    EXPECT_EQ(init->requestSeed, "Ab3d");
    // wat 2.9 truncates to 2, and it 1 marks the wall as rewarded.
    EXPECT_EQ(init->wallType, 2);
    EXPECT_TRUE(init->isRewarded);

    pf::Value open = OneAccountRecord::initWithDictionary(pf::Value(pf::Dictionary {})).toOpenDictionary();
    // An empty dictionary still gives all seven keys, with empty strings, zero points and a time
    // of 0 shown as the epoch date.
    EXPECT_EQ(open.count(), 7u);
    EXPECT_EQ(open["Order ID"], pf::Value(""));
    EXPECT_EQ(open["Installed App Name"], pf::Value(""));
    EXPECT_EQ(open["Earned Points"], pf::Value(0));
    EXPECT_EQ(open["Installed Time"], pf::Value("Thu, 01 Jan 1970 00:00:00 GMT"));
}

// Each model describes itself as "{listing}", a subclass with its superclass's listing before its
// own; a listing is a line feed and then "\t<field>\t: <value>\n" per field of that class.
TEST_F(ReplyModelsTest, ModelsDescribeTheirFieldsClassByClass)
{
    OneAccountRecord record = OneAccountRecord::initWithDictionary(
        pf::Value::makeDictionary({ { "oid", 9001 }, { "uid", "u" }, { "wadid", "w" }, { "name", "N" }, { "points", "5" }, { "chn", 2 }, { "time", 1.5 } }));
    // The numeric oid becomes text and the text "5" becomes the number 5.
    EXPECT_EQ(record.orderID, "9001");
    EXPECT_EQ(record.points, 5);
    const std::string recordListing = "\n\torderID\t: 9001\n\tuserID\t: u\n\tstoreID\t: w\n\tname\t: N\n\tpoints\t: 5\n"
                                      "\tchannel\t: 2\n\ttimeStamp\t: 1.5\n";
    EXPECT_EQ(record.description(), "{" + recordListing + "}");

    const std::string code7 = "\n\tcode\t: 7\n";
    const std::string reply = R"({"c": 7, "acck": "K", "fb": 0, "rsd": "S", "e": "E", "url": "U", "js": "J", "wat": 2, "it": 1, "vn": "coins"})";
    struct Case {
        const char* model;
        std::string description;
    };
    // The same reply is parsed by each model, so the differences come only from each class's own
    // listing.
    const Case cases[] = {
        { "LMAdBannerData", LMAdBannerData::initWithData(bytes(reply))->description() },
        { "LMAdBannerAckData", LMAdBannerAckData::initWithData(bytes(reply))->description() },
        { "LMAdBannerDisplayAckData", LMAdBannerDisplayAckData::initWithData(bytes(reply))->description() },
        { "LMAdBannerClickAckData", LMAdBannerClickAckData::initWithData(bytes(reply))->description() },
        { "LMAdWallData", LMAdWallData::initWithData(bytes(reply))->description() },
        { "LMAdWallRequestData", LMAdWallRequestData::initWithData(bytes(reply))->description() },
        { "LMAdWallAppData", LMAdWallAppData::initWithData(bytes(reply))->description() },
        { "LMAdWallPointsData", LMAdWallPointsData::initWithData(bytes(reply))->description() },
    };
    // An empty own listing adds just a line feed, as in the second entry; the wall app entry
    // prints "(null)" because the reply has no d.
    const std::string expected[] = {
        "{" + code7 + "}",
        "{" + code7 + "\n}",
        "{\n\n}", // the statistics reply's listing (no fields of its own), then its own
        "{\n\n}",
        "{" + code7 + "}",
        "{" + code7 + "\n\trequestSeed\t: S\n\tencryptedString\t: E\n\tcontentURL\t: U\n\tjavaScript\t: J\n\twallType\t: 2\n\tisRewarded\t: 1\n}",
        "{" + code7 + "\n\tappsArray\t: (null)\n\tpointUnit\t: coins\n}",
        "{" + code7 + "\n\taccessKey\t: K\n\tforbidden\t: 0\n\tdetail\t: (null)\n}",
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].description, expected[i]) << cases[i].model;

    auto ad = LMAdBannerRequestData::initWithData(bytes(R"({"c": 0, "rsd": "Ab3d", "d": {"id": "ad1", "dest": {"asid": 123}}})"));
    ASSERT_TRUE(ad);
    const std::string description = ad->description();
    // The banner request's listing follows the base code listing, then its own fields.
    EXPECT_TRUE(description.starts_with("{\n\tcode\t: 0\n\n\trequestSeed\t: Ab3d\n\trequestInterval\t: 0\n")) << description;
    EXPECT_NE(description.find("\n\tadID\t: ad1\n"), std::string::npos) << description;
    EXPECT_NE(description.find("\n\tappStoreID\t: 123\n"), std::string::npos) << description;
    EXPECT_TRUE(description.ends_with("\tclickedCount\t: 0\n}")) << description;
}

TEST_F(ReplyModelsTest, AppModelDefaultsAndArchive)
{
    auto app = LumoWallAppModel::initWithDictionary(pf::Value::makeDictionary(
        { { "wadid", 15 }, { "name", "Go" }, { "liu", "http://i/l.png" }, { "exp", 3600 }, { "points", 40 }, { "asid", 99 } }));
    ASSERT_TRUE(app);
    // The numeric wadid becomes text; spot comes from liu, and the unit and ad text take their
    // defaults.
    EXPECT_EQ(app->storeID(), "15");
    EXPECT_EQ(app->spot(), "http://i/l.png");
    EXPECT_EQ(app->unit(), "points");
    EXPECT_EQ(app->adText(), "");
    EXPECT_EQ(app->points(), 40);
    ASSERT_TRUE(app->expiredDate());
    // exp counts seconds from now, so the expiry equals the clock plus 3600.
    EXPECT_DOUBLE_EQ(*app->expiredDate(), pf::Clock::now() + 3600);
    // A value that is not a dictionary makes no model.
    EXPECT_FALSE(LumoWallAppModel::initWithDictionary(pf::Value("not a record")));

    // Changing the copy leaves the original untouched.
    auto copy = app->copy();
    copy->setUnit("coins");
    EXPECT_EQ(app->unit(), "points");

    std::optional<pf::Data> archive = pf::KeyedArchiver::archivedDataWithRootObject(app->encode());
    ASSERT_TRUE(archive);
    // The clock moves 100 s before decoding; an equal internal shows the decoded record keeps the
    // archived date rather than recomputing it from exp.
    pf::Clock::advance(100);
    std::optional<pf::Value> root = pf::KeyedUnarchiver::unarchiveObjectWithData(
        *archive, { LumoWallAppModel::kClassName, LumoWallAppModelInternal::kClassName, "NSDate" });
    ASSERT_TRUE(root);
    auto decoded = LumoWallAppModel::decode(*root);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->internal(), app->internal()); // the stored date, not a new one
}

// The app record's numbers come as JSON numbers or as their text; other values, and text that is no
// number, count as absent; a number beyond 32 bits stops at the nearest end.
TEST_F(ReplyModelsTest, AppModelNumbersMayComeAsText)
{
    struct Case {
        const char* json;
        pf::Value value;
        std::int32_t integer; // points and asid
        std::optional<double> expiresIn;
    };
    const Case cases[] = {
        { "25", pf::Value(25), 25, 25 },
        { "\"25\"", pf::Value("25"), 25, 25 },
        { "\" 7 \"", pf::Value(" 7 "), 7, 7 },
        { "\"12.9\"", pf::Value("12.9"), 12, 12 },
        { "\"-3\"", pf::Value("-3"), -3, -3 },
        { "\"99999999999\"", pf::Value("99999999999"), std::numeric_limits<std::int32_t>::max(), 99999999999.0 },
        { "\"-99999999999\"", pf::Value("-99999999999"), std::numeric_limits<std::int32_t>::min(), -99999999999.0 },
        { "\"many\"", pf::Value("many"), 0, std::nullopt },
        { "\"\"", pf::Value(""), 0, std::nullopt },
        { "[1]", pf::Value::makeArray({ 1 }), 0, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The same value goes into points, asid and exp, so one row checks all three.
        auto app = LumoWallAppModel::initWithDictionary(pf::Value::makeDictionary({ { "wadid", 1 }, { "points", c.value }, { "asid", c.value }, { "exp", c.value } }));
        ASSERT_TRUE(app);
        EXPECT_EQ(app->points(), c.integer);
        EXPECT_EQ(app->appStoreID(), c.integer);
        if (c.expiresIn) {
            ASSERT_TRUE(app->expiredDate());
            EXPECT_DOUBLE_EQ(*app->expiredDate(), pf::Clock::now() + *c.expiresIn);
        } else {
            EXPECT_FALSE(app->expiredDate());
        }
    }
}

TEST_F(ReplyModelsTest, RequestsCompleteOnTheMainThreadWhateverTheStatus)
{
    startServer();
    // A 503 reply still counts as success; only a dropped connection reports failure.
    server.script("/page", "<html>error</html>", 503);
    auto request = LMRequest::requestWithURL(pf::URL::URLWithString(server.url("/page")));
    std::optional<bool> outcome;
    bool onMain = false;
    // The request starts on another thread that is joined at once, so the completion must run
    // later on the main thread through the loop that runUntil drives.
    std::thread([&] {
        request->requestAsynchronouslyWithCompletionUsingBlock([&](bool success, LMRequest&) {
            outcome = success;
            onMain = pf::Thread::isMainThread();
        });
    }).join();
    ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(*outcome);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(pf::stringFromData(request->data()), "<html>error</html>");
    EXPECT_TRUE(request->hasRequested());
    EXPECT_FALSE(request->hasError());

    server.dropNext("/page");
    outcome.reset();
    request->requestAsynchronouslyWithCompletionUsingBlock([&](bool success, LMRequest&) { outcome = success; });
    ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
    // The drop sets hasError, and the completion reports false.
    EXPECT_TRUE(request->hasError());
}

TEST_F(ReplyModelsTest, APingIsFetchedOnceAndScriptsOnlyOverHttp)
{
    startServer();
    // Parsing fetches the ping URL once and loads the http script URL into javaScript.
    std::string reply = R"({"c": 2000, "ping": ")" + server.url("/ping") + R"(", "d": {"dest": {"js": ")" + server.url("/ad.js") + R"("}}})";
    std::atomic<bool> fetched { false };
    auto ad = LMAdBannerRequestData::initWithData(bytes(reply));
    ASSERT_TRUE(ad);
    ASSERT_TRUE(runUntil([&] { return server.hits("/ping") == 1 && ad->javaScript().has_value(); }));
    EXPECT_EQ(*ad->javaScript(), R"({"c": 0})");

    // A script given as a file URL is not read: the completion still runs, but javaScript stays
    // empty and no ping is fetched.
    std::string file = dir + "/secret.js";
    std::ofstream(file) << "secret";
    auto local = LMAdBannerRequestData::initWithDictionary(pf::Value::makeDictionary(
        { { "c", 0 }, { "d", pf::Value::makeDictionary({ { "dest", pf::Value::makeDictionary({ { "js", "file://" + file } }) } }) } }));
    ASSERT_TRUE(local);
    local->fetchJavaScript([&] { fetched = true; });
    ASSERT_TRUE(runUntil([&] { return fetched.load(); }));
    EXPECT_FALSE(local->javaScript());
    EXPECT_EQ(server.hits("/ping"), 1);
}

} // namespace
} // namespace tk::test
