/*
 * Tests system sounds played through a null audio device installed for each test and removed
 * after. Created IDs play by file name in order, dispose once, and stay untouched when creation
 * fails; the vibrate ID is counted instead of played. Two tests open the SDL device with no usable
 * driver and check it fails quietly, the second capturing both log lines and the process's
 * standard error descriptor.
 */
#include "platform/media/NullAudioDevice.h"
#include "platform/media/SDLAudioDevice.h"
#include "platform/media/SystemSound.h"

#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace pf;

namespace {

std::string resource(const std::string& name)
{
    const char* source = std::getenv("TK_SOURCE_DIR");
    return std::string(source ? source : ".") + "/resources/" + name;
}

class SystemSoundTest : public ::testing::Test {
protected:
    void SetUp() override { SystemSound::setAudioDevice(device); }
    void TearDown() override { SystemSound::setAudioDevice(nullptr); }
    std::shared_ptr<NullAudioDevice> device = std::make_shared<NullAudioDevice>();
};

} // namespace

TEST_F(SystemSoundTest, PlayedSoundsAreRecordedByNameInOrder)
{
    SystemSoundID coin = 0, enter = 0;
    ASSERT_EQ(SystemSound::createSystemSoundID(URL::fileURLWithPath(resource("coin.wav")), &coin), 0);
    ASSERT_EQ(SystemSound::createSystemSoundID(URL::fileURLWithPath(resource("enter.wav")), &enter), 0);
    EXPECT_NE(coin, enter);
    // Created IDs are above 4096, clear of kSystemSoundIDVibrate, 4095.
    EXPECT_GT(coin, 4096u);

    SystemSound::playSystemSound(enter);
    SystemSound::playSystemSound(coin);
    SystemSound::playSystemSound(enter);
    EXPECT_EQ(device->played(), (std::vector<std::string> { "enter.wav", "coin.wav", "enter.wav" }));

    EXPECT_EQ(SystemSound::disposeSystemSoundID(coin), 0);
    SystemSound::playSystemSound(coin); // gone: plays nothing
    EXPECT_EQ(device->played().size(), 3u);
    // Disposing an ID twice gives kSystemSoundParameterError.
    EXPECT_EQ(SystemSound::disposeSystemSoundID(coin), SystemSound::kSystemSoundParameterError);
    EXPECT_EQ(SystemSound::disposeSystemSoundID(enter), 0);
}

TEST_F(SystemSoundTest, TheVibrateSoundIsCountedAndSilent)
{
    int before = SystemSound::vibrationCount();
    SystemSound::playSystemSound(SystemSound::kSystemSoundIDVibrate);
    EXPECT_EQ(SystemSound::kSystemSoundIDVibrate, 4095u);
    EXPECT_EQ(SystemSound::vibrationCount(), before + 1);
    EXPECT_TRUE(device->played().empty());
}

TEST_F(SystemSoundTest, CreationFailuresGiveStatusCodesAndKeepTheOldId)
{
    std::string notWav = testing::TempDir() + "/not-a-sound.wav";
    std::ofstream(notWav) << "RIFF but not really a wave file";
    struct Case {
        const char* what;
        URL url;
        int status;
    };
    const Case cases[] = {
        { "missing file", URL::fileURLWithPath(resource("no-such-sound.wav")), SystemSound::kSystemSoundUnspecifiedError },
        { "not a WAV", URL::fileURLWithPath(notWav), SystemSound::kSystemSoundUnspecifiedError },
        { "a PNG", URL::fileURLWithPath(resource("Icon.png")), SystemSound::kSystemSoundUnspecifiedError },
        { "not a file URL", *URL::URLWithString("http://127.0.0.1/coin.wav"), SystemSound::kSystemSoundUnspecifiedError },
    };
    for (const Case& c : cases) {
        // 77 is a sentinel: a failed creation must not write the output ID.
        SystemSoundID id = 77;
        EXPECT_EQ(SystemSound::createSystemSoundID(c.url, &id), c.status) << c.what;
        EXPECT_EQ(id, 77u) << c.what;
    }
    // A null output pointer is a parameter error even for a valid file.
    EXPECT_EQ(SystemSound::createSystemSoundID(URL::fileURLWithPath(resource("coin.wav")), nullptr),
              SystemSound::kSystemSoundParameterError);
    // 77 was never created, so it plays nothing.
    SystemSound::playSystemSound(77);
    EXPECT_TRUE(device->played().empty());
}

TEST(SDLAudioDeviceTest, WithoutAnAudioDeviceSoundsAreQuietlySilent)
{
    // SDL reads SDL_AUDIODRIVER to pick its driver; a name it does not know makes open fail.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SDLAudioDevice device;
    EXPECT_FALSE(device.open());
    SoundBuffer sound { "coin.wav", 22050, 0x8010 /* AUDIO_S16LSB */, 1, std::vector<std::uint8_t>(64) };
    device.play(sound); // nothing to hear, nothing to fail
    // A second open after a failure still fails.
    EXPECT_FALSE(device.open());
    unsetenv("SDL_AUDIODRIVER");
}

namespace {

// What the work writes to standard error (the file descriptor, so C libraries' lines count too).
template <typename Work> std::string standardErrorOf(Work work)
{
    // Standard error goes to a per-process temporary file so output written straight to descriptor
    // 2 is caught too.
    std::string path = ::testing::TempDir() + "/pf-stderr-" + std::to_string(::getpid());
    int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // Saves descriptor 2 and flushes stdio's buffer so earlier text is not written into the
    // capture, then points 2 at the file.
    int saved = ::dup(2);
    std::fflush(stderr);
    ::dup2(file, 2);
    work();
    // Flushes again so the work's buffered text lands in the file before descriptor 2 is restored.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    std::remove(path.c_str());
    return text.str();
}

} // namespace

// A machine without a sound card: the sound library finds no device to play on. Opening says so in
// one log line, and nothing of the library's own reaches standard error.
TEST(SDLAudioDeviceTest, WithoutASoundCardOneLogLineSaysSo)
{
    // The sound library reads this configuration instead of the machine's: it names no device.
    std::string config = ::testing::TempDir() + "/pf-no-sound-card.conf";
    std::ofstream(config) << "# no devices\n";
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    std::vector<std::string> lines;
    setLogCapture([&](const std::string& line) { lines.push_back(line); });
    std::string errors = standardErrorOf([] {
        SDLAudioDevice device;
        EXPECT_FALSE(device.open());
        EXPECT_FALSE(device.open());
    });
    setLogCapture({});
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("ALSA_CONFIG_PATH");
    std::remove(config.c_str());
    // No library output on standard error, and exactly one log line, even after two opens.
    EXPECT_EQ(errors, "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Sound is off: no audio device (the \"alsa\" sound driver finds no output device"), std::string::npos)
        << lines[0];
}
