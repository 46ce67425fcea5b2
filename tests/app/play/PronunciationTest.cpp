/*
 * Tests the pronunciation button on the done card of level 1. Each test writes settings.plist so
 * the audio host is the local AudioServer, solves the level, then taps the voice button. It pumps
 * the host's pending work until the recorded audio streams or log lines reach the state under
 * test. The cases cover a served MP3 that plays in full, a 404 that fails with only a log line,
 * and a screen closed while the download is half sent.
 */
#include "platform/foundation/Log.h"
#include "tests/app/play/PlayHarness.h"
#include "tests/support/AudioServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunUntil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using tk::test::AudioServer;

namespace {

// Length of the encoded tone in frames; a finished stream must hold exactly this many, so frames
// lost or added between encoding and playback show up as a mismatch.
constexpr size_t kSourceFrames = 30000;

// The done card of level 1 ("讷", "/handian/ne4.mp3") with the pronunciation host on a local server.
class PronunciationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = std::make_unique<play::PlayHarness>(std::filesystem::path(::testing::TempDir()) / ("pronunciation-" + std::to_string(::getpid())));
        // The MP3 is encoded once per test; tests that want it served pass it to server.setBody,
        // and the 404 test never does.
        mp3 = AudioServer::encodeMP3(AudioServer::tone(kSourceFrames, 1), 1, pf::appHomeDirectory() + "/scratch");
        ASSERT_FALSE(mp3.empty()) << "lame cannot encode";
        // Written before openGame, so the audioHost the game uses is this server's host and port.
        std::ofstream(pf::appHomeDirectory() + "/settings.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>audioHost</key><string>"
            << server.hostAndPort() << "</string></dict></plist>\n";
        h->openGame();
        h->solveLevel();
        h->host->advance(1);
        ASSERT_TRUE(h->doneCardShown());
        // Clears whatever audio solving the level recorded, so index 0 of streams() is always the
        // first voice tap.
        h->host->audio().clear();
    }
    void TearDown() override { h.reset(); }

    void tapVoice() { h->tapView(*h->game->passPlayVoice()); }
    bool waitFor(const std::function<bool()>& condition)
    {
        // Each round runs the host's pending work before checking the condition, so downloads and
        // decoding can progress; the result is what runUntil returns, and callers assert it.
        return tk::test::runUntil([this] { h->host->runPending(); }, condition);
    }
    std::vector<pf::NullAudioDevice::StreamRecord> streams() const { return h->host->audio().streams(); }

    AudioServer server;
    std::unique_ptr<play::PlayHarness> h;
    std::string mp3;
};

} // namespace

TEST_F(PronunciationTest, EachTapStreamsTheSolvedCharacterWithANewPlayer)
{
    server.setBody("/handian/ne4.mp3", mp3);
    tapVoice();
    // Frames are only compared once the stream is finished, since a running stream is still being
    // written.
    ASSERT_TRUE(waitFor([&] { return !streams().empty() && streams()[0].finished; }));
    EXPECT_EQ(streams()[0].format, (pf::AudioFormat { 44100, pf::AudioFormat::kSigned16, 1 }));
    EXPECT_EQ(streams()[0].frames(), kSourceFrames);
    tapVoice();
    ASSERT_TRUE(waitFor([&] { return streams().size() == 2 && streams()[1].finished; }));
    EXPECT_TRUE(streams()[0].closed) << "the second tap stops the first player";
    EXPECT_FALSE(streams()[1].closed);
    EXPECT_EQ(streams()[1].frames(), kSourceFrames);
    // Two hits: the second tap downloads the file again and does not replay the first download.
    EXPECT_EQ(server.hits("/handian/ne4.mp3"), 2);
    EXPECT_EQ(h->played(), (std::vector<std::string> { "enter.wav", "enter.wav" }));
}

TEST_F(PronunciationTest, APronunciationThatCannotBeStreamedIsSilentAndLogged)
{
    LogCapture log;
    tapVoice(); // the server has no such file: 404
    auto logged = [&] {
        for (const auto& line : log.messages())
            if (line.find("The pronunciation cannot be played: The audio server answered 404") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(waitFor(logged));
    EXPECT_EQ(h->game->queueplayer()->status(), pf::AudioStreamPlayer::Status::Failed);
    EXPECT_TRUE(streams().empty());
    EXPECT_EQ(h->shownAlert(), nullptr);
}

TEST_F(PronunciationTest, ClosingTheScreenStopsThePronunciation)
{
    // Split delivery keeps the second half back until releaseSecondHalf, so the stream is still
    // running when the screen closes.
    server.setBody("/handian/ne4.mp3", mp3, AudioServer::Delivery::Split);
    tapVoice();
    ASSERT_TRUE(waitFor([&] { return h->host->audio().framesWritten() > 0; }));
    // The copied pointer keeps the dismissed screen alive, so its queueplayer can be checked after
    // closeGame.
    auto screen = h->game; // the screen outlives its dismissal here
    h->closeGame();
    EXPECT_TRUE(streams().at(0).closed);
    EXPECT_EQ(screen->queueplayer(), nullptr);
    // Lets the held response finish once the checks are done.
    server.releaseSecondHalf();
}
