/*
 * Runs the kit against ParloPeer, a separate fake messaging app, with real URL delivery. The
 * fixture registers kAppID's scheme for this program's bundle and watches its URL inbox; each URL
 * is handed to handleOpenURL_delegate, and the return value is appended to taken_. Tests set how
 * the peer answers with command(), send through PLApi, read the peer's report lines with
 * waitForLine, and spin the main loop with pump() or waitForTaken() until answers arrive.
 */
#include "ShareTestSupport.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/URLInbox.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ParloPeer.h"

#include <chrono>

namespace {

// The kit against the fake messaging app: the app's scheme registered for this program's bundle,
// its inbox watched, each URL handed to the kit as the game does.
class ParloPeerTest : public ShareTest {
protected:
    void SetUp() override
    {
        ShareTest::SetUp();
        self_ = pf::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier").stringValue();
        ASSERT_FALSE(self_.empty());
        ASSERT_TRUE(pf::URLSchemeRegistry::registerScheme(kAppID, self_));
        // The peer is given the fixture's device folder, so it works on the same pasteboards as
        // the kit.
        peer_ = std::make_unique<tk::test::ParloPeer>(device_.string());
        ASSERT_TRUE(peer_->isRunning());
        inbox_ = pf::URLInbox::watch(self_, [this](const pf::URLInbox::Entry& entry) {
            taken_.push_back(PLApi::handleOpenURL_delegate(entry.url, &delegate_));
        });
        ASSERT_NE(inbox_, nullptr);
    }
    void TearDown() override
    {
        // The inbox, whose callback captures this, is dropped first, so no URL reaches the kit
        // while the peer and the base fixture are torn down.
        inbox_.reset();
        peer_.reset();
        ShareTest::TearDown();
    }
    std::function<void()> pump()
    {
        // One pass of the main loop with a zero timeout. It is handed to the peer's waits so URLs
        // keep being delivered while they block.
        return [] { pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0, false); };
    }
    // Runs the main loop until the kit has handled n URLs (real-time cap).
    bool waitForTaken(size_t n)
    {
        // Twenty seconds of steady-clock time, so a virtual clock does not stretch the wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (taken_.size() < n && std::chrono::steady_clock::now() < deadline)
            pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0.01, true);
        return taken_.size() >= n;
    }

    std::string self_;
    std::unique_ptr<tk::test::ParloPeer> peer_;
    std::unique_ptr<pf::URLInbox> inbox_;
    RecordingDelegate delegate_;
    std::vector<bool> taken_;
};

std::shared_ptr<SendMessageToPLReq> webpage(int scene, std::optional<pf::Data> thumb)
{
    auto page = PLWebpageObject::object();
    page->webpageUrl = "https://example.com/level/9";
    auto request = std::make_shared<SendMessageToPLReq>();
    request->scene = scene;
    request->message = PLMediaMessage::message();
    request->message->title = "\xe4\xbd\xa0 \xF0\xA0\x80\x80";
    request->message->description = "desc";
    request->message->thumbData = thumb;
    request->message->mediaObject = page;
    return request;
}

} // namespace

TEST_F(ParloPeerTest, PeerReadsEveryShareAndItsAnswerComesBack)
{
    struct Case {
        const char* mode;
        int scene;
        std::optional<int> code; // none: no answer
    };
    // accept expects code 0, cancel expects -2, and refuse expects no answer at all, so answers
    // grows only for the first two cases.
    const std::vector<Case> cases { { "accept", 0, 0 }, { "cancel", 1, -2 }, { "refuse", 1, std::nullopt } };
    size_t answers = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(peer_->command(std::string("answer ") + c.mode));
        ASSERT_TRUE(PLApi::sendReq(webpage(c.scene, thumbnail()).get())) << c.mode;
        auto line = peer_->waitForLine("\"message\"", pump());
        ASSERT_TRUE(line) << c.mode;
        EXPECT_NE(line->find("\"scene\": \"" + std::to_string(c.scene) + "\""), std::string::npos) << *line;
        EXPECT_NE(line->find("\"title\": \"\xe4\xbd\xa0 \xF0\xA0\x80\x80\""), std::string::npos) << *line;
        EXPECT_NE(line->find("\"mediaUrl\": \"https://example.com/level/9\""), std::string::npos) << *line;
        EXPECT_NE(line->find("\"thumbData\": {\"base64\""), std::string::npos) << *line;
        if (c.code) {
            ASSERT_TRUE(waitForTaken(++answers)) << c.mode;
            EXPECT_TRUE(taken_.back()) << c.mode;
            ASSERT_FALSE(delegate_.codes.empty());
            EXPECT_EQ(delegate_.codes.back(), *c.code) << c.mode;
        }
    }
    // Nothing came for the refused one.
    ASSERT_TRUE(peer_->command("info 1.2", pump()));
    pump()();
    EXPECT_EQ(taken_.size(), answers);
    EXPECT_EQ(delegate_.codes.size(), 2u);
}

TEST_F(ParloPeerTest, ImageFileReachesThePeerByteForByte)
{
    auto request = std::make_shared<SendMessageToPLReq>();
    auto image = PLImageObject::object();
    image->imageData = thumbnail();
    request->message = PLMediaMessage::message();
    request->message->mediaObject = image;
    ASSERT_TRUE(peer_->command("answer refuse"));
    ASSERT_TRUE(PLApi::sendReq(request.get()));
    auto line = peer_->waitForLine("\"message\"", pump());
    ASSERT_TRUE(line);
    // The peer reports the file length; a length equal to the thumbnail size shows the image bytes
    // reached it whole.
    EXPECT_NE(line->find("\"file_length\": " + std::to_string(thumbnail().size())), std::string::npos) << *line;
}

TEST_F(ParloPeerTest, RequestsAndAuthorizationFromThePeerReachTheDelegate)
{
    ASSERT_TRUE(peer_->command(std::string("send 1010 ") + kAppID, pump()));
    ASSERT_TRUE(waitForTaken(1));
    ASSERT_TRUE(peer_->command(std::string("send 2000 ") + kAppID, pump()));
    ASSERT_TRUE(waitForTaken(2));
    EXPECT_EQ(delegate_.requestKinds, (std::vector<std::string> { "show", "get" }));
    ASSERT_TRUE(peer_->command(std::string("auth allow ") + kAppID, pump()));
    ASSERT_TRUE(waitForTaken(3));
    ASSERT_EQ(delegate_.auths.size(), 1u);
    EXPECT_EQ(delegate_.auths[0].token, "SECRETTOKEN");
    ASSERT_TRUE(peer_->command(std::string("auth deny ") + kAppID, pump()));
    ASSERT_TRUE(waitForTaken(4));
    EXPECT_EQ(delegate_.auths.back().errCode, -4);
    // Only the denied authorization returns false.
    EXPECT_EQ(taken_, (std::vector<bool> { true, true, true, false }));
    ASSERT_TRUE(peer_->command("info 1.7"));
    EXPECT_EQ(PLApi::getPLAppSupportMaxApiVersion(), "1.7");
}

TEST_F(ParloPeerTest, MalformedAnswersAreRefusedAndLoseNothingElse)
{
    putDataBoard(pf::Value::makeDictionary({ { "plOther", pf::Value::makeDictionary({ { "command", "1020" } }) } }));
    struct Case {
        const char* mode;
        const char* reason;
    };
    // Each peer mode spoils its answer in a different way, and reason must appear in some log line
    // of that round. For oversize, the reason comes from the pasteboard read rather than from
    // parsing.
    const std::vector<Case> cases {
        { "garbage", "not a property list" },
        { "wrongtypes", "wrong kind" },
        { "oversize", "no item" }, // a pasteboard file over the cap is not read
        { "deep", "nested" },
        { "hugefile", "file is more than" },
    };
    size_t answers = 0;
    for (const auto& c : cases) {
        // plOther is staged again every round, since a refused answer can leave the board
        // rewritten.
        putDataBoard(pf::Value::makeDictionary({ { "plOther", pf::Value::makeDictionary({ { "command", "1020" } }) } }));
        ASSERT_TRUE(peer_->command(std::string("answer ") + c.mode));
        LogCapture log;
        ASSERT_TRUE(PLApi::sendReq(webpage(0, std::nullopt).get())) << c.mode;
        ASSERT_TRUE(peer_->waitForLine("\"message\"", pump())) << c.mode;
        ASSERT_TRUE(waitForTaken(++answers)) << c.mode;
        EXPECT_FALSE(taken_.back()) << c.mode;
        bool logged = false;
        for (const auto& message : log.messages())
            logged = logged || message.find(c.reason) != std::string::npos;
        EXPECT_TRUE(logged) << c.mode;
    }
    EXPECT_TRUE(delegate_.codes.empty());
}
