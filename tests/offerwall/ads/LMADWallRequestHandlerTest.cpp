/*
 * Tests the offer-wall request handlers against the fixture's scripted server, checking both the
 * replies they deliver and the requests the server recorded. The fixture starts the server in
 * SetUp and wraps the init and account-query requests in helpers that pump runUntil until the
 * completion fires. The tests then reshape the server's answers with script, dropNext and set to
 * reach each path: a non-JSON body, a lost reply, a refusal code, a missing access key and a
 * forbidden flag.
 */
#include "offerwall/ads/LMADWallOpenDataHandler.h"
#include "offerwall/ads/LMADWallRequestHandler.h"
#include "offerwall/ads/LMADWallUserAccountHandler.h"
#include "offerwall/ads/LMRequestError.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/offerwall/ads/AdsFixture.h"

namespace tk::test {
namespace {

class LMADWallRequestHandlerTest : public AdsFixture {
protected:
    void SetUp() override
    {
        AdsFixture::SetUp();
        // The base fixture is set up first; every test sends real requests, so the server must run
        // before any handler sends.
        startServer();
    }
    // Runs the init request and waits for its completion.
    std::pair<std::shared_ptr<LMAdWallRequestData>, std::optional<pf::Error>> init(LMADWallRequestHandler& handler)
    {
        // The optional stays empty until the completion runs; on a timeout the helper returns a
        // null reply and no error, so callers fail on ASSERT_TRUE(reply) instead of on value().
        std::optional<std::pair<std::shared_ptr<LMAdWallRequestData>, std::optional<pf::Error>>> result;
        handler.sendInitRequestWithCompletion([&](auto reply, auto error) { result.emplace(reply, error); });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
        return result.value_or(std::make_pair(nullptr, std::nullopt));
    }
    // Same wait-and-capture pattern as init, for the account query.
    std::pair<std::shared_ptr<LMAdWallPointsData>, std::optional<pf::Error>> query(LMADWallUserAccountHandler& handler)
    {
        std::optional<std::pair<std::shared_ptr<LMAdWallPointsData>, std::optional<pf::Error>>> result;
        handler.sendQueryRequestWithCompletion([&](auto reply, auto error) { result.emplace(reply, error); });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
        return result.value_or(std::make_pair(nullptr, std::nullopt));
    }
};

TEST_F(LMADWallRequestHandlerTest, InitRepliesAreKeptAndCounted)
{
    auto handler = LMADWallRequestHandler::create();
    handler->wallType = 2;
    handler->tag = 7;
    // requestCount is static and shared by all handlers, so the test takes a baseline rather than
    // assuming zero.
    std::uint32_t count = LMADWallRequestHandler::requestCount();
    auto [reply, error] = init(*handler);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(error);
    EXPECT_EQ(reply->wallType, 2);
    EXPECT_EQ(handler->responseURL(), reply->contentURL);
    EXPECT_EQ(LMADWallRequestHandler::requestCount(), count + 1);
    // The request carries the counter's value from before its increment: with a baseline of 5,
    // field 11 is "5" and requestCount becomes 6.
    EXPECT_EQ(lastReceived("/v2/init")["fields"][11], pf::Value(std::to_string(count)));
    EXPECT_EQ(lastReceived("/v2/init")["fields"][13], pf::Value("1"));

    // A body that is not JSON: 91929, and the counter still grows.
    server.script("/v2/init", "<html>busy</html>", 502);
    auto [none, unusable] = init(*handler);
    EXPECT_FALSE(none);
    ASSERT_TRUE(unusable);
    EXPECT_EQ(unusable->code, LMRequestError::kUnusableReplyCode);
    EXPECT_EQ(LMADWallRequestHandler::requestCount(), count + 2);
    // A failed reply does not clear responseURL; it still holds the first reply's contentURL.
    EXPECT_EQ(handler->responseURL(), reply->contentURL);

    // A lost reply: the request's error, the counter stays.
    server.dropNext("/v2/init");
    auto [lost, lostError] = init(*handler);
    EXPECT_FALSE(lost);
    ASSERT_TRUE(lostError);
    // A dropped reply gives the transport's own error, not kUnusableReplyCode, and is not counted.
    EXPECT_NE(lostError->code, LMRequestError::kUnusableReplyCode);
    EXPECT_EQ(LMADWallRequestHandler::requestCount(), count + 2);

    // A refusal is a reply like any other: kept, passed on with its code.
    server.set("/v2/init", { { "c", "1400" } });
    // A refusal code arrives as a reply object carrying that code, not as an error.
    auto [refused, refusedError] = init(*handler);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), 1400);
}

TEST_F(LMADWallRequestHandlerTest, EffectsFollowTheInitReply)
{
    auto handler = LMADWallRequestHandler::create();
    auto app = LumoWallAppModel::initWithDictionary(pf::Value::makeDictionary({ { "wadid", 15 }, { "appid", "org.example.go" } }));
    std::optional<pf::Error> early;
    // Before any init the install completes at once, without a server round trip, which is why
    // early is checked without runUntil.
    handler->sendInstallRequest_withCompletion(*app, [&](auto, auto error) { early = error; });
    ASSERT_TRUE(early);
    EXPECT_EQ(early->code, LMRequestError::kUnusableReplyCode);
    // This show before init sends nothing: only two effect reports reach the server below.
    handler->sendShowRequest(*app);

    ASSERT_TRUE(init(*handler).first);
    std::shared_ptr<LMAdWallData> installed;
    handler->sendInstallRequest_withCompletion(*app, [&](auto reply, auto) { installed = reply; });
    ASSERT_TRUE(runUntil([&] { return installed != nullptr; }));
    EXPECT_EQ(installed->code(), 0);
    handler->sendShowRequest(*app);
    ASSERT_TRUE(runUntil([&] { return received("/v2/eff").count() == 2; }));
    pf::Value effects = received("/v2/eff");
    // Reports arrive in send order: the install with field 5 "1", then the show with "0"; field 4
    // carries the wadid 15 as text.
    EXPECT_EQ(effects[0]["fields"][5], pf::Value("1"));
    EXPECT_EQ(effects[1]["fields"][5], pf::Value("0"));
    EXPECT_EQ(effects[1]["c"], pf::Value(0));
    EXPECT_EQ(effects[0]["fields"][4], pf::Value("15"));
}

TEST_F(LMADWallRequestHandlerTest, OpenDataPages)
{
    LMADWallOpenDataHandler pages;
    EXPECT_FALSE(pages.requestURL(true));
    pages.setBaseURL("http://w/list");
    // Parameters are appended with '?' or '&' depending on whether the base already has a query; p
    // and c appear only when requestURL is passed true.
    EXPECT_EQ(pages.requestURL(true)->absoluteString(), "http://w/list?out=1&p=1&c=25");
    pages.setBaseURL("http://w/list?k=1");
    EXPECT_EQ(pages.requestURL(false)->absoluteString(), "http://w/list?k=1&out=1");

    std::optional<pf::Error> noBase;
    LMADWallOpenDataHandler empty;
    empty.fetchOpenAppDataWithCompletion([&](auto, auto error) { noBase = error; });
    ASSERT_TRUE(noBase);
    EXPECT_EQ(noBase->code, LMRequestError::kUnusableReplyCode);

    auto handler = LMADWallRequestHandler::create();
    handler->isOpenData = true;
    auto [reply, error] = init(*handler);
    ASSERT_TRUE(reply && reply->contentURL);
    pages.setBaseURL(*reply->contentURL);
    pages.pageCount = 10;
    std::vector<size_t> sizes;
    // With pageCount 10 the server's list yields two full pages and a final page of 3.
    for (int page = 0; page < 3; ++page) {
        std::shared_ptr<LMAdWallAppData> data;
        pages.fetchOpenAppDataWithCompletion([&](auto reply, auto) { data = reply; });
        ASSERT_TRUE(runUntil([&] { return data != nullptr; }));
        sizes.push_back(data->appsArray ? data->appsArray->size() : 0);
        EXPECT_EQ(data->pointUnit, "coins");
        ++pages.pageIndex;
    }
    EXPECT_EQ(sizes, (std::vector<size_t> { 10, 10, 3 }));
    // Setting the base again resets pageIndex to 1 after the loop had raised it to 4.
    pages.setBaseURL(*reply->contentURL);
    EXPECT_EQ(pages.pageIndex, 1);
}

TEST_F(LMADWallRequestHandlerTest, AccountQueriesCarryTheAccessKey)
{
    auto handler = std::make_shared<LMADWallUserAccountHandler>();
    auto [first, error] = query(*handler);
    ASSERT_TRUE(first && first->accessKey);
    // The handler stores the reply's access key and sends it in field 7 of the next query.
    EXPECT_EQ(handler->accessKey, *first->accessKey);
    query(*handler);
    EXPECT_EQ(lastReceived("/v2/get")["fields"][7], pf::Value(*first->accessKey));

    // No "acck": the next query sends an empty key.
    server.script("/v2/get", R"({"c": 0})");
    query(*handler);
    EXPECT_EQ(handler->accessKey, "");
    query(*handler);
    EXPECT_EQ(lastReceived("/v2/get")["fields"][7], pf::Value(""));

    // Forbidden: the completion first, then the stop notification.
    std::vector<std::string> order;
    // The observer is limited to this handler object, so only its own stop notification is
    // recorded.
    auto token = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
        LMADWallUserAccountHandler::kStopQueryUserAccountNotification, handler.get(), nullptr,
        [&](const pf::Notification&) { order.push_back("stop"); });
    server.set("/v2/get", { { "fb", "1" } });
    handler->sendQueryRequestWithCompletion([&](auto reply, auto) { order.push_back(reply && reply->forbidden ? "reply" : "?"); });
    ASSERT_TRUE(runUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string> { "reply", "stop" }));
    pf::NotificationCenter::defaultCenter().removeObserver(token);

    // With this app ID the query fails with kUnusableReplyCode and no reply.
    LMDevConfiguration::sharedInstance().setAppID("short");
    auto [none, unusable] = query(*handler);
    ASSERT_TRUE(unusable);
    EXPECT_EQ(unusable->code, LMRequestError::kUnusableReplyCode);
}

} // namespace
} // namespace tk::test
