/*
 * Tests that the game screen sends one statistics request per level and acts on the JSON reply.
 * The fixture runs a local server whose handler thread records each request target and answers
 * with the body `reply()` set for it. The recorded targets and replies are shared with the test
 * thread under `mutex`. `SetUp` points `statisticsHost` at the server's port and stores the UDID
 * the requests carry. Tests pump the host's main loop with `runUntil` until a stored value or
 * label shows the reply, then compare the recorded targets.
 */
#include "PlayHarness.h"

#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

using play::PlayHarness;

namespace {

// A statistics server on 127.0.0.1 answering each level request with the reply set for its level.
class LevelRequestTest : public ::testing::Test {
protected:
    static constexpr const char* kUDID = "0123456789abcdef0123456789abcdef01234567";

    void SetUp() override
    {
        // The process id and test name make the folder unique, so concurrent test runs never share
        // defaults or settings.
        h = std::make_unique<PlayHarness>(std::filesystem::path(::testing::TempDir())
                                          / ("tk-play-req-" + std::to_string(::getpid()) + "-"
                                             + ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        server = std::make_unique<tk::test::TestServer>([this](tk::test::TestPeer& peer) {
            while (auto request = peer.readRequest()) {
                std::string body;
                {
                    std::lock_guard lock(mutex);
                    targets.push_back(request->target);
                    // `operator[]` inserts an empty body for a target with no reply set, so such a
                    // request still gets a 200 with `Content-Length: 0`.
                    body = replies[request->target];
                }
                peer.send("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
                          + "\r\n\r\n" + body);
            }
        });
        // This must follow the server's construction, which supplies the port. The harness has
        // already redirected the app home, so the file lands in this test's fresh folder.
        std::ofstream(pf::appHomeDirectory() + "/settings.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>statisticsHost</key><string>127.0.0.1:"
            << server->port() << "</string></dict></plist>\n";
        PlayHarness::defaults()->setObject_forKey(pf::Value(kUDID), "nowSharedUDID");
    }
    void TearDown() override
    {
        // The harness goes first: its destructor closes the game screen while the server can still
        // answer.
        h.reset();
        server.reset();
    }

    // For level 1 this gives `/app/qmrd/a.php?t=l&u=<kUDID>&a=1`.
    static std::string target(int level) { return std::string("/app/qmrd/a.php?t=l&u=") + kUDID + "&a=" + std::to_string(level); }
    void reply(int level, std::string body)
    {
        std::lock_guard lock(mutex);
        replies[target(level)] = std::move(body);
    }
    size_t requestCount()
    {
        std::lock_guard lock(mutex);
        return targets.size();
    }
    // Runs the main loop until the condition holds, at most ten seconds of real time.
    bool runUntil(const std::function<bool()>& condition)
    {
        auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // `runUntil` returns the condition's last value, so a timeout fails the caller's
        // `ASSERT_TRUE`.
        while (!condition() && std::chrono::steady_clock::now() < cap) {
            h->host->runPending();
            std::this_thread::yield();
        }
        return condition();
    }
    std::string stored(const char* key) const { return PlayHarness::defaults()->objectForKey(key).stringValue(); }

    std::unique_ptr<PlayHarness> h;
    std::unique_ptr<tk::test::TestServer> server;
    std::mutex mutex;
    std::vector<std::string> targets;
    std::map<std::string, std::string> replies;
};

} // namespace

TEST_F(LevelRequestTest, TheScreenReportsTheLevelPlayedAndTheLevelSolved)
{
    // Loading level 1 reports level 1 (the level being played); solving it reports level 1 again
    // (the level just solved); solving level 2 reports 2.
    reply(1, R"({"b":"lumo"})");
    auto game = h->openGame();
    ASSERT_TRUE(runUntil([&] { return stored("banner_own") == "lumo"; }));
    EXPECT_EQ(targets, (std::vector<std::string> { target(1) }));

    // The same target's body is replaced, so the solve's request for level 1 gets the winner
    // reply, not the banner.
    reply(1, R"({"w":"第一个过关的大侠"})");
    h->solveLevel();
    ASSERT_TRUE(runUntil([&] { return game->doneXunz()->text() == "第一个过关的大侠"; }));
    EXPECT_EQ(targets, (std::vector<std::string> { target(1), target(1) }));
    EXPECT_EQ(stored("winner"), "第一个过关的大侠");
    EXPECT_TRUE(PlayHarness::defaults()->objectForKey("banner_own").isNull()) << "a reply without \"b\" removes the switch";

    reply(2, R"({"b":"other"})");
    ASSERT_TRUE(h->host->tapViewWithTag(playViewController::kNextLevelButtonTag));
    h->solveLevel();
    ASSERT_TRUE(runUntil([&] { return stored("banner_own") == "other"; }));
    EXPECT_EQ(targets, (std::vector<std::string> { target(1), target(1), target(2) }));
}

TEST_F(LevelRequestTest, RepliesThatAreNotObjectsRemoveTheBannerSwitch)
{
    // The bodies are empty text, invalid JSON, an array and a string: none is a JSON object.
    for (const char* body : { "", "not json", "[1,2]", R"("text")" }) {
        SCOPED_TRACE(body);
        PlayHarness::defaults()->setObject_forKey(pf::Value("lumo"), "banner_own");
        size_t before = requestCount();
        reply(1, body);
        h->openGame();
        // Counting from `before` makes each pass wait for its own request, not an earlier one.
        ASSERT_TRUE(runUntil([&] { return requestCount() > before && PlayHarness::defaults()->objectForKey("banner_own").isNull(); }));
        // The level is opened, not solved, so each pass requests level 1 again.
        EXPECT_EQ(h->game->nowLevel(), 0);
        h->closeGame();
    }
}
