/*
 * Tests how StatisticsChannel turns server reply bodies into stored settings, and how those
 * settings reach the home screen. The first two tests pass reply text through replyObject into
 * storeActionReply or storeLevelReply and check the stored keys. The later tests go through the
 * fixture's launch and local server. Their waitForRequests counts are running totals, three after
 * the first launch. An "adshow" value stored during one launch changes the extra buttons only at
 * the following launch, because the home screen reads it when it loads.
 */
#include "tests/app/home/GameFixture.h"

#include "app/StatisticsChannel.h"
#include "app/ViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"

#include <algorithm>

namespace tk::test {
namespace {

using StatisticsReplyTest = GameFixture;

// What the server's reply to a registration or an action makes of "adshow".
TEST_F(StatisticsReplyTest, ActionRepliesSetTheExtraButtonsSwitch)
{
    // Only an object whose "a" is exactly the string "2" stores "2"; every other body, including
    // non-objects, stores "1".
    struct Case {
        const char* body;
        const char* adshow;
    };
    const Case cases[] = {
        { R"({"a":"2"})", "2" },
        { R"({"a":"2","b":"x"})", "2" },
        { R"({"a":2})", "1" },       // a number is not the text "2"
        { R"({"a":"1"})", "1" },
        { R"({"a":" 2"})", "1" },
        { R"({})", "1" },
        { R"({"b":"2"})", "1" },
        { "", "1" },
        { "<html>busy</html>", "1" },
        { R"(["a","2"])", "1" },     // not an object: counts as an empty one
        { R"("2")", "1" },
        { "2", "1" },
        { "null", "1" },
    };
    for (const auto& c : cases) {
        // Seeding a marker before each case means a "1" left by the previous case cannot pass for
        // this case's result.
        store("adshow", "unset");
        StatisticsChannel::storeActionReply(StatisticsChannel::replyObject(c.body));
        EXPECT_EQ(stored("adshow"), c.adshow) << c.body;
    }
}

// What a level reply makes of "banner_own" and "winner", and the text it gives the done card.
TEST_F(StatisticsReplyTest, LevelRepliesSetOrRemoveTheBannerSwitchAndKeepTheWinnerText)
{
    // "b" sets banner_own, and a missing or null "b" removes it; "w" is returned and stored as
    // winner, otherwise the earlier winner stays.
    struct Case {
        const char* body;
        const char* banner; // nullptr: removed
        const char* winner; // nullptr: none given
    };
    const Case cases[] = {
        { R"({"b":"lumo"})", "lumo", nullptr },
        { R"({"b":"other","w":"第一名"})", "other", "第一名" },
        { R"({"w":"大侠"})", nullptr, "大侠" },
        { R"({})", nullptr, nullptr },
        { R"({"b":null})", nullptr, nullptr },
        { "not json", nullptr, nullptr },
        { R"(["b","lumo"])", nullptr, nullptr },
    };
    for (const auto& c : cases) {
        // Both keys are seeded so a removal (banner_own gone) can be told apart from a kept value
        // (winner still "earlier").
        store("banner_own", "before");
        store("winner", "earlier");
        auto winner = StatisticsChannel::storeLevelReply(StatisticsChannel::replyObject(c.body));
        if (c.banner)
            EXPECT_EQ(stored("banner_own"), c.banner) << c.body;
        else
            EXPECT_FALSE(isStored("banner_own")) << c.body;
        EXPECT_EQ(winner.value_or("<none>"), c.winner ? c.winner : "<none>") << c.body;
        EXPECT_EQ(stored("winner"), c.winner ? c.winner : "earlier") << c.body;
    }
}

// A delegate that handles level replies as the game screen does.
class LevelReplies : public HttpRequestDelegate {
public:
    int finished = 0;
    int failed = 0;
    void requestFinished(HttpRequest& request) override
    {
        // An absent response string becomes an empty body, so storeLevelReply still runs for it.
        StatisticsChannel::storeLevelReply(StatisticsChannel::replyObject(request.responseString().value_or("")));
        ++finished;
    }
    void requestFailed(HttpRequest&) override { ++failed; }
};

TEST_F(StatisticsReplyTest, LevelRequestsCarryTheDeviceAndTheLevelAndTheirRepliesReachTheSwitch)
{
    launch();
    // The launch makes three requests, so waiting for four covers only the level request.
    ASSERT_TRUE(waitForRequests(3));
    auto replies = std::make_shared<LevelReplies>();

    server_.setReply("l", R"({"b":"other"})");
    StatisticsChannel::sendLevel(12, replies);
    ASSERT_TRUE(waitForRequests(4));
    EXPECT_EQ(replies->finished, 1);
    EXPECT_EQ(stored("banner_own"), "other");
    // The device id stored under nowSharedUDID goes in u, and the level number goes in a.
    EXPECT_EQ(server_.requests().back().target, "/app/qmrd/a.php?t=l&u=" + stored("nowSharedUDID") + "&a=12");

    // This reply has no "b", so it removes the banner switch that the previous reply set.
    server_.setReply("l", R"({"w":"x"})");
    StatisticsChannel::sendLevel(13, replies);
    ASSERT_TRUE(waitForRequests(5));
    EXPECT_FALSE(isStored("banner_own"));
}

// The game screen reports the level it opens on; its reply sets or removes the banner switch.
TEST_F(StatisticsReplyTest, OpeningTheGameScreenSendsTheLevelAndItsReplySetsTheBannerSwitch)
{
    launch();
    ASSERT_TRUE(waitForRequests(3));
    auto& home = *delegate_->viewController();
    auto sender = std::dynamic_pointer_cast<pf::Button>(host_->viewWithTag(ViewController::kSoundButtonTag));

    server_.setReply("l", R"({"b":"other"})");
    home.play(*sender);
    host_->advance(1);
    // Opening the game screen adds an action request and a level request, giving five after the
    // launch's three.
    ASSERT_TRUE(waitForRequests(5)); // t=a "play", t=l
    auto requests = server_.requests();
    auto level = std::find_if(requests.begin(), requests.end(), [](auto& r) { return r.t == "l"; });
    ASSERT_NE(level, requests.end());
    EXPECT_EQ(level->a, "1");
    EXPECT_EQ(level->u, stored("nowSharedUDID"));
    EXPECT_EQ(stored("banner_own"), "other");

    // Closing the screen lets the second play open it again and send another level request, giving
    // seven in all.
    home.dismissModalViewControllerAnimated(false);
    host_->advance(1);
    // "a" set to "2" does not matter to a level reply; without "b", the banner switch is removed.
    server_.setReply("l", R"({"a":"2"})");
    home.play(*sender);
    host_->advance(1);
    ASSERT_TRUE(waitForRequests(7));
    EXPECT_FALSE(isStored("banner_own"));
}

// A single hidden view in the tag range from kFirstExtraTag to kLastExtraTag makes the result
// false.
bool extrasShown(pf::HeadlessHost& host)
{
    bool shown = true;
    for (int tag = ViewController::kFirstExtraTag; tag <= ViewController::kLastExtraTag; ++tag)
        shown = shown && !host.viewWithTag(tag)->isHidden();
    return shown;
}

// The switch is read when the home screen loads: a reply shows or hides the extras from the next
// launch on.
TEST_F(StatisticsReplyTest, TheServersSwitchShowsTheExtraButtonsFromTheNextLaunch)
{
    server_.setReply("r", R"({"a":"2"})");
    server_.setReply("a", R"({"a":"2"})");
    launch();
    ASSERT_TRUE(waitForRequests(3));
    // "2" is stored, but the extras stay hidden, because this launch's screen read the switch
    // before the replies arrived.
    EXPECT_EQ(stored("adshow"), "2");
    for (int tag = ViewController::kFirstExtraTag; tag <= ViewController::kLastExtraTag; ++tag)
        EXPECT_TRUE(host_->viewWithTag(tag)->isHidden()) << tag;

    // A numeric 2 is not the text "2", so the second launch's replies store "1".
    server_.setReply("a", R"({"a":2})");
    launch();
    // This launch reads the "2" stored by the first launch, so the extras show and the sound
    // button takes its narrower frame and image.
    EXPECT_TRUE(extrasShown(*host_));
    auto sound = std::dynamic_pointer_cast<pf::Button>(host_->viewWithTag(ViewController::kSoundButtonTag));
    EXPECT_EQ(sound->frame(), (pf::Rect { 211, 415, 86, 40 }));
    ASSERT_NE(sound->backgroundImageForState(pf::ControlStateNormal), nullptr);
    EXPECT_EQ(sound->backgroundImageForState(pf::ControlStateNormal)->size().width, 86); // mbtn3.png
    ASSERT_TRUE(waitForRequests(5));
    EXPECT_EQ(stored("adshow"), "1");

    // The third launch reads the "1" stored by the second, so the extras hide and the sound button
    // returns to its wide frame.
    launch();
    EXPECT_FALSE(extrasShown(*host_));
    for (int tag = ViewController::kFirstExtraTag; tag <= ViewController::kLastExtraTag; ++tag)
        EXPECT_TRUE(host_->viewWithTag(tag)->isHidden()) << tag;
    EXPECT_EQ(host_->viewWithTag(ViewController::kSoundButtonTag)->frame(), (pf::Rect { 70, 368, 180, 40 }));
}

} // namespace
} // namespace tk::test
