/*
 * Tests streaming MP3 playback from a local audio server into a null or custom audio device. Each
 * test serves a body, starts a player whose completion records its error, and spins the main run
 * loop until a condition holds. The device's streams then show the frames written and whether each
 * stream finished or closed. The MP3 is encoded once with lame into a per-process scratch folder
 * that each test's teardown deletes.
 */
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioStreamPlayer.h"
#include "platform/media/NullAudioDevice.h"
#include "platform/net/NetErrors.h"
#include "tests/support/AudioServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace pf;
using tk::test::AudioServer;

namespace {

constexpr size_t kSourceFrames = 44100 + 12345; // not a whole number of MP3 frames

// Puts scratch files under TK_BUILD_DIR when set, else gtest's temp folder, in a folder named with
// the process id so concurrent test processes do not share it.
std::string scratchFolder()
{
    const char* build = std::getenv("TK_BUILD_DIR");
    return (std::filesystem::path(build ? build : ::testing::TempDir().c_str()) / "test-scratch" / ("audio-" + std::to_string(::getpid()))).string();
}

// An MP3 of a known length from lame, made once for the whole program.
const std::string& sourceMP3()
{
    // The function-local static encodes once per program; a failed encode leaves an empty string,
    // which SetUp turns into a failed test.
    static const std::string mp3 = AudioServer::encodeMP3(AudioServer::tone(kSourceFrames, 2), 2, scratchFolder());
    return mp3;
}

class AudioStreamPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(sourceMP3().empty()) << "lame cannot encode"; }
    void TearDown() override { std::filesystem::remove_all(scratchFolder()); }

    // Runs the main run loop until the condition holds, with a real-time cap.
    static bool runUntil(const std::function<bool()>& condition)
    {
        // Slices of 0.05 seconds let the loop return to check the condition; the result is the
        // condition as it stands after the 30-second cap.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            RunLoop::main().runInMode(kDefaultRunLoopMode, 0.05, true);
        return condition();
    }
    std::unique_ptr<AudioStreamPlayer> start(const std::string& path)
    {
        // Every player writes to the fixture's null device and reports completion into
        // completions.
        auto player = std::make_unique<AudioStreamPlayer>(*URL::URLWithString(server.url(path)), device);
        player->setCompletion([this](const std::optional<Error>& error) { completions.push_back(error); });
        player->play();
        return player;
    }

    AudioServer server;
    std::shared_ptr<NullAudioDevice> device = std::make_shared<NullAudioDevice>();
    std::vector<std::optional<Error>> completions;
};

} // namespace

TEST_F(AudioStreamPlayerTest, TheDeviceGetsExactlyTheSourcesFrames)
{
    server.setBody("/handian/ne4.mp3", sourceMP3());
    auto player = start("/handian/ne4.mp3");
    ASSERT_TRUE(runUntil([&] { return !completions.empty(); }));
    // A clean finish gives exactly one completion, with no error.
    EXPECT_EQ(completions, (std::vector<std::optional<Error>> { std::nullopt }));
    EXPECT_EQ(player->status(), AudioStreamPlayer::Status::Finished);
    auto streams = device->streams();
    ASSERT_EQ(streams.size(), 1u);
    // 44100 Hz, signed 16-bit, two channels: 4 bytes per frame.
    EXPECT_EQ(streams[0].format, (AudioFormat { 44100, AudioFormat::kSigned16, 2 }));
    EXPECT_EQ(streams[0].frames(), kSourceFrames) << "the encoder's delay and padding are cut";
    EXPECT_EQ(player->framesDecoded(), kSourceFrames);
    EXPECT_TRUE(streams[0].finished);
    EXPECT_FALSE(streams[0].closed) << "what is queued plays on while the player lives";
    // The stream closes only when the player is destroyed.
    player.reset();
    EXPECT_TRUE(device->streams()[0].closed);
}

TEST_F(AudioStreamPlayerTest, SoundComesBeforeTheSecondHalfIsSent)
{
    // Split delivery sends the first half and holds the second until releaseSecondHalf().
    server.setBody("/split.mp3", sourceMP3(), AudioServer::Delivery::Split);
    auto player = start("/split.mp3");
    // Sound must reach the device while the server has sent only the first half.
    ASSERT_TRUE(runUntil([&] { return device->framesWritten() > 0; }));
    EXPECT_EQ(server.secondHalvesSent(), 0);
    EXPECT_LT(device->framesWritten(), kSourceFrames);
    server.releaseSecondHalf();
    ASSERT_TRUE(runUntil([&] { return !completions.empty(); }));
    EXPECT_EQ(server.secondHalvesSent(), 1);
    EXPECT_EQ(device->framesWritten(), kSourceFrames);
}

TEST_F(AudioStreamPlayerTest, FailuresEndWithAnErrorAndNoSound)
{
    struct Case {
        const char* name;
        std::function<void(AudioServer&)> serve;
        const char* domain;
        long code;
    };
    const std::vector<Case> cases {
        { "not found", [](AudioServer&) {}, AudioStreamPlayer::kErrorDomain, AudioStreamPlayer::BadStatus },
        { "garbage", [](AudioServer& s) { s.setBody("/a.mp3", std::string(20000, 'x')); }, AudioStreamPlayer::kErrorDomain,
          AudioStreamPlayer::NotMP3 },
        { "empty", [](AudioServer& s) { s.setBody("/a.mp3", ""); }, AudioStreamPlayer::kErrorDomain, AudioStreamPlayer::NotMP3 },
        { "oversized", [](AudioServer& s) { s.setBody("/a.mp3", std::string(AudioStreamPlayer::kMaximumBodyBytes + 1, 'x')); },
          AudioStreamPlayer::kErrorDomain, AudioStreamPlayer::TooLarge },
        { "truncated", [](AudioServer& s) { s.setBody("/a.mp3", sourceMP3(), AudioServer::Delivery::Truncated); }, nullptr, 0 },
    };
    // Each case uses its own server, so the not-found case sees no body at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioServer own;
        c.serve(own);
        // Device and completions are cleared so each case sees only its own streams and
        // completions.
        device->clear();
        completions.clear();
        auto player = std::make_unique<AudioStreamPlayer>(*URL::URLWithString(own.url("/a.mp3")), device);
        player->setCompletion([this](const std::optional<Error>& error) { completions.push_back(error); });
        player->play();
        ASSERT_TRUE(runUntil([&] { return !completions.empty(); }));
        ASSERT_EQ(completions.size(), 1u);
        ASSERT_TRUE(completions[0]);
        EXPECT_EQ(player->status(), AudioStreamPlayer::Status::Failed);
        EXPECT_EQ(*player->error(), *completions[0]);
        // A null domain marks the truncated case, whose error comes from the network layer.
        if (c.domain) {
            EXPECT_EQ(completions[0]->domain, c.domain) << completions[0]->localizedDescription();
            EXPECT_EQ(completions[0]->code, c.code) << completions[0]->localizedDescription();
        } else {
            EXPECT_NE(completions[0]->domain, AudioStreamPlayer::kErrorDomain) << "the network's own error";
        }
        for (const auto& stream : device->streams())
            EXPECT_TRUE(stream.closed) << "a failed sound stops";
    }
}

TEST_F(AudioStreamPlayerTest, StoppingEndsTheDownloadAndTheSoundWithoutACompletion)
{
    server.setBody("/split.mp3", sourceMP3(), AudioServer::Delivery::Split);
    auto player = start("/split.mp3");
    ASSERT_TRUE(runUntil([&] { return device->framesWritten() > 0; }));
    // Stopping mid-download closes the stream at once; releasing the second half afterwards must
    // still produce no completion.
    player->stop();
    EXPECT_EQ(player->status(), AudioStreamPlayer::Status::Stopped);
    EXPECT_TRUE(device->streams().at(0).closed);
    server.releaseSecondHalf();
    for (int i = 0; i < 5; ++i)
        RunLoop::main().runInMode(kDefaultRunLoopMode, 0.01, true);
    EXPECT_TRUE(completions.empty());
    player->play(); // a player plays once: a new sound needs a new player
    EXPECT_EQ(device->streams().size(), 1u);
}

TEST_F(AudioStreamPlayerTest, TheCompletionMayDestroyThePlayer)
{
    server.setBody("/handian/ne4.mp3", sourceMP3());
    for (const char* path : { "/handian/ne4.mp3", "/missing.mp3" }) {
        SCOPED_TRACE(path);
        std::unique_ptr<AudioStreamPlayer> player = std::make_unique<AudioStreamPlayer>(*URL::URLWithString(server.url(path)), device);
        bool completed = false;
        // The completion resets the unique_ptr that owns the player, destroying it from inside its
        // own callback; both a success and a failure path are tried.
        player->setCompletion([&](const std::optional<Error>&) {
            completed = true;
            player.reset();
        });
        player->play();
        ASSERT_TRUE(runUntil([&] { return completed; }));
        EXPECT_EQ(player, nullptr);
    }
}

// A device that plays only when told: the player decodes no further ahead than its look-ahead.
TEST_F(AudioStreamPlayerTest, DecodingStaysBoundedAheadOfPlayback)
{
    // Counts bytes written and lets the test set how many were played; queuedBytes() is their
    // difference, the backlog the look-ahead is held to.
    class SlowDevice : public AudioDevice {
    public:
        void play(const SoundBuffer&) override { }
        std::unique_ptr<AudioStream> openStream(const AudioFormat&) override { return std::make_unique<Stream>(*this); }
        size_t written = 0, played = 0;

    private:
        struct Stream : AudioStream {
            explicit Stream(SlowDevice& d) : device(d) { }
            void write(const std::uint8_t*, std::size_t length) override { device.written += length; }
            std::size_t queuedBytes() const override { return device.written - device.played; }
            void finish() override { }
            SlowDevice& device;
        };
    };
    constexpr size_t kFrames = 4 * 44100;
    std::string longer = AudioServer::encodeMP3(AudioServer::tone(kFrames, 2), 2, scratchFolder() + "/long");
    ASSERT_FALSE(longer.empty());
    server.setBody("/long.mp3", longer);
    auto slow = std::make_shared<SlowDevice>();
    AudioStreamPlayer player(*URL::URLWithString(server.url("/long.mp3")), slow);
    bool done = false;
    player.setCompletion([&](const std::optional<Error>& error) { done = !error; });
    player.play();
    // Look-ahead in bytes: kLookAheadSeconds of 44100 frames at 4 bytes each.
    const size_t lookAhead = size_t(AudioStreamPlayer::kLookAheadSeconds * 44100) * 4;
    ASSERT_TRUE(runUntil([&] { return slow->written >= lookAhead; }));
    for (int i = 0; i < 5; ++i)
        RunLoop::main().runInMode(kDefaultRunLoopMode, 0.01, true);
    // The allowance is four MP3 frames of 1152 samples at 4 bytes each, 18432 bytes.
    EXPECT_LT(slow->written, lookAhead + 4 * 1152 * 4) << "at most a frame or so past the look-ahead";
    EXPECT_FALSE(done);
    slow->played = slow->written; // the device catches up: decoding goes on
    // Marking everything played on each check keeps the backlog empty, so decoding runs to the
    // end.
    ASSERT_TRUE(runUntil([&] {
        slow->played = slow->written;
        return done;
    }));
    // 4 * 44100 frames at 4 bytes each: every frame arrives once.
    EXPECT_EQ(slow->written, kFrames * 4);
}
