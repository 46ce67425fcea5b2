/*
 * Tests of the wall side of the fake offer-wall server that the fixture starts, driven through
 * LMADWallRequestHandler. initOf builds a handler with a wall type and open-data flag, sends the
 * init request and waits for its completion, so each test starts from a handler whose responseURL
 * is filled in. The tests then fetch what that address names and check it: the wall page and the
 * link page of its second origin, an open-data page decoded into app models with their pictures,
 * and the install and show reports the server decodes. The last test also scripts the init
 * endpoint to refuse with a code and then to drop one request.
 */
#include "offerwall/ads/LMADWallRequestHandler.h"
#include "offerwall/ads/LMAdWallData.h"
#include "offerwall/ads/LMADWallWebView.h"
#include "tests/offerwall/ads/AdsFixture.h"

namespace tk::test {
namespace {

// The fake offer-wall server's wall side: the wall page and its second origin, the open data and
// the install and show reports decoded.
class FakeOfferwallWallServerTest : public AdsFixture {
protected:
    void SetUp() override
    {
        // The base fixture's setup runs first so its state exists before the server starts.
        AdsFixture::SetUp();
        startServer();
    }
    std::shared_ptr<LMADWallRequestHandler> initOf(int wallType, bool openData)
    {
        // Uses EXPECT rather than ASSERT below, because gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        auto handler = LMADWallRequestHandler::create();
        handler->wallType = wallType;
        handler->isOpenData = openData;
        bool done = false;
        // The reply and error are ignored here; only the completion's arrival matters, so a failed
        // init still returns a handler.
        handler->sendInitRequestWithCompletion([&](std::shared_ptr<LMAdWallRequestData>, std::optional<pf::Error>) { done = true; });
        EXPECT_TRUE(runUntil([&] { return done; }));
        return handler;
    }
};

TEST_F(FakeOfferwallWallServerTest, TheWallPageCallsEveryActionAlsoFromItsSecondOrigin)
{
    auto handler = initOf(0, false);
    ASSERT_TRUE(handler->responseURL());
    EXPECT_EQ(*handler->responseURL(), server.url("/wall?type=0&rewarded=1"));
    auto page = get(*handler->responseURL());
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("安装应用，赚取积分"), std::string::npos);
    auto second = get(server.secondURL("/wall-links"));
    ASSERT_TRUE(second);
    // The wall page embeds the second origin's link page in an iframe, so both pages must carry
    // each link checked below.
    EXPECT_NE(page->find("<iframe id=\"second\" src=\"" + server.secondURL("/wall-links")), std::string::npos);
    for (const char* action : { "close", "install", "orientation", "ping", "canopenurl", "openurl", "settoolbar", "showprompt", "freshopen" }) {
        SCOPED_TRACE(action);
        EXPECT_TRUE(LMADWallWebView::hasAction(action));
        std::string link = std::string("href=\"lumo://wall/") + action;
        EXPECT_NE(page->find(link), std::string::npos);
        EXPECT_NE(second->find(link), std::string::npos);
    }
    // The second origin's links name its own pages.
    EXPECT_NE(second->find(pf::addingPercentEscapes(server.secondURL("/get?app=1"), pf::PercentEscaping::UnreservedOnly)), std::string::npos);
    EXPECT_EQ(*initOf(2, false)->responseURL(), server.url("/wall?type=2&rewarded=1"));
}

TEST_F(FakeOfferwallWallServerTest, OpenDataAppsWithTheirPictures)
{
    auto handler = initOf(1, true);
    EXPECT_EQ(*handler->responseURL(), server.url("/opendata?wall=1"));
    // Extra query parameters are appended to the open-data address; with these, the server's page
    // holds three apps.
    auto body = get(*handler->responseURL() + "&out=1&p=3&c=10");
    ASSERT_TRUE(body);
    auto page = LMAdWallAppData::initWithData(pf::dataFromString(*body));
    ASSERT_TRUE(page && page->appsArray);
    ASSERT_EQ(page->appsArray->size(), 3u);
    const LumoWallAppModel& app = *page->appsArray->front();
    EXPECT_EQ(app.storeID(), "21");
    EXPECT_EQ(app.name(), "应用 21");
    EXPECT_EQ(app.appStoreID(), 121);
    EXPECT_EQ(app.linkURL(), server.url("/get?app=21"));
    EXPECT_EQ(app.unit(), "金币");
    for (const std::string& picture : { app.smallIconURL(), app.largeIconURL(), app.spot() }) {
        auto image = get(picture);
        ASSERT_TRUE(image);
        // Bytes 1 to 3 of a PNG file's signature spell "PNG", so this checks that each picture URL
        // serves an image.
        EXPECT_EQ(image->substr(1, 3), "PNG");
    }
}

TEST_F(FakeOfferwallWallServerTest, InstallAndShowReportsAreDecoded)
{
    auto handler = initOf(0, false);
    LumoWallAppModel app;
    app.setInternalStoreID("15");
    app.setInternalIdentifier("org.example.app15");
    app.setAdKey("K15");
    std::optional<bool> replied;
    // replied stays empty until the completion runs, then holds whether a reply came with code 0.
    handler->sendInstallRequest_withCompletion(app, [&](std::shared_ptr<LMAdWallData> reply, std::optional<pf::Error>) { replied = reply && reply->code() == 0; });
    ASSERT_TRUE(runUntil([&] { return replied.has_value(); }));
    EXPECT_TRUE(*replied);
    // The show request takes no completion, so the test waits on the server's hit count instead:
    // one install report plus one show report.
    handler->sendShowRequest(app);
    ASSERT_TRUE(runUntil([&] { return server.hits("/v2/eff") == 2; }));
    pf::Value reports = received("/v2/eff");
    ASSERT_EQ(reports.count(), 2u);
    EXPECT_EQ(reports[0]["effect"]["kind"].stringValue(), "install");
    EXPECT_EQ(reports[1]["effect"]["kind"].stringValue(), "show");
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(reports[i]["effect"]["wadid"].stringValue(), "15");
        EXPECT_EQ(reports[i]["effect"]["appid"].stringValue(), "org.example.app15");
        EXPECT_EQ(reports[i]["effect"]["adk"].stringValue(), "K15");
        EXPECT_EQ(reports[i]["c"].int64Value(), 0);
    }
    // A refused init and a dropped one.
    server.script("/v2/init", "{\"c\":4004}");
    bool refused = false;
    handler->sendInitRequestWithCompletion([&](std::shared_ptr<LMAdWallRequestData> reply, std::optional<pf::Error>) { refused = reply && reply->code() == 4004; });
    ASSERT_TRUE(runUntil([&] { return refused; }));
    // The dropped init must still complete, and with an error, or the wait below times out.
    server.dropNext("/v2/init");
    std::optional<pf::Error> dropped;
    handler->sendInitRequestWithCompletion([&](std::shared_ptr<LMAdWallRequestData>, std::optional<pf::Error> error) { dropped = error; });
    ASSERT_TRUE(runUntil([&] { return dropped.has_value(); }));
}

} // namespace
} // namespace tk::test
