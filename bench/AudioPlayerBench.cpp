// The pronunciation player (platform/media/AudioStreamPlayer) streaming a 30 s stereo MP3 from a
// server on 127.0.0.1, against libmpg123 decoding the same bytes already in memory. Counters:
// first_pcm_ms (from play() to the first PCM on the device) and rss_growth_MB (the resident size
// reached while playing over the size before the first run). Targets: decoding at >= 0.8x the
// in-memory decode (the ratio on the last line), first PCM < 50 ms, growth < 8 MB.
#include "PeerRatio.h"

#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioStreamPlayer.h"
#include "tests/support/AudioServer.h"

#include <mpg123.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

constexpr size_t kFrames = 30 * 44100;

const std::string& mp3()
{
    static const std::string bytes = [] {
        // Scratch next to the program, inside the build folder.
        auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / ("bench-audio-" + std::to_string(::getpid()));
        std::string encoded = tk::test::AudioServer::encodeMP3(tk::test::AudioServer::tone(kFrames, 2), 2, folder.string());
        std::filesystem::remove_all(folder);
        return encoded;
    }();
    return bytes;
}

tk::test::AudioServer& server()
{
    static auto* instance = [] {
        auto* s = new tk::test::AudioServer;
        s->setBody("/bench.mp3", mp3());
        return s;
    }();
    return *instance;
}

double residentMB()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// A device that keeps nothing: it counts the frames and notes when the first came.
class CountingDevice : public pf::AudioDevice {
public:
    void play(const pf::SoundBuffer&) override { }
    std::unique_ptr<pf::AudioStream> openStream(const pf::AudioFormat&) override { return std::make_unique<Stream>(*this); }
    std::chrono::steady_clock::time_point firstPCM;
    size_t bytes = 0;
    double peakMB = 0;

private:
    class Stream : public pf::AudioStream {
    public:
        explicit Stream(CountingDevice& device) : device_(device) { }
        void write(const std::uint8_t*, std::size_t length) override
        {
            if (device_.bytes == 0)
                device_.firstPCM = std::chrono::steady_clock::now();
            if (++writes_ % 64 == 0)
                device_.peakMB = std::max(device_.peakMB, residentMB());
            device_.bytes += length;
        }
        std::size_t queuedBytes() const override { return 0; }
        void finish() override { }

    private:
        CountingDevice& device_;
        size_t writes_ = 0;
    };
};

void BM_PlayerFromLoopback(benchmark::State& state)
{
    std::string url = server().url("/bench.mp3");
    double before = residentMB(), growth = 0, firstMs = 0;
    for (auto _ : state) {
        auto device = std::make_shared<CountingDevice>();
        bool done = false;
        pf::AudioStreamPlayer player(*pf::URL::URLWithString(url), device);
        player.setCompletion([&](const std::optional<pf::Error>& error) {
            done = true;
            if (error)
                state.SkipWithError(error->localizedDescription().c_str());
        });
        auto start = std::chrono::steady_clock::now();
        player.play();
        while (!done)
            pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0.05, true);
        firstMs = std::max(firstMs, std::chrono::duration<double, std::milli>(device->firstPCM - start).count());
        growth = std::max(growth, std::max(device->peakMB, residentMB()) - before);
        if (device->bytes != kFrames * 4)
            state.SkipWithError("not every frame arrived");
    }
    state.counters["first_pcm_ms"] = firstMs;
    state.counters["rss_growth_MB"] = growth;
    state.SetBytesProcessed(std::int64_t(state.iterations() * mp3().size()));
}
BENCHMARK(BM_PlayerFromLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mpg123InMemory(benchmark::State& state)
{
    mpg123_init();
    for (auto _ : state) {
        mpg123_handle* decoder = mpg123_new(nullptr, nullptr);
        mpg123_param(decoder, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
        mpg123_open_feed(decoder);
        mpg123_feed(decoder, reinterpret_cast<const unsigned char*>(mp3().data()), mp3().size());
        size_t bytes = 0;
        for (;;) {
            off_t frame = 0;
            unsigned char* audio = nullptr;
            size_t n = 0;
            int result = mpg123_decode_frame(decoder, &frame, &audio, &n);
            bytes += n;
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                break;
        }
        benchmark::DoNotOptimize(bytes);
        mpg123_delete(decoder);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * mp3().size()));
}
BENCHMARK(BM_Mpg123InMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runWithPeerRatios(argc, argv, { { "decoding", "BM_PlayerFromLoopback", { { "libmpg123 in memory", "BM_Mpg123InMemory" } } } });
}
