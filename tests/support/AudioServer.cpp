/*
 * Serves test-chosen bytes for each path on a TestServer, one request per connection, and builds
 * MP3 audio for tests. setBody fills the route table, and serve handles each connection: it copies
 * its route under the mutex and sends outside it. The hit counts, the release flag and the stop
 * flag share that mutex and the condition variable. Split answers wait in serve until
 * releaseSecondHalf or the destructor wakes them. tone makes PCM, and encodeMP3 wraps it in a WAV
 * header and runs lame on it.
 */
#include "tests/support/AudioServer.h"

#include "tests/support/RunCommand.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tk::test {

namespace {
// A split answer waits at most this long for its release, so a test that forgets fails, not hangs.
constexpr auto kHoldCap = std::chrono::seconds(30);

// Little-endian writes, as WAV needs them: put32(0x12345678) appends 78 56 34 12, low half first.
void put16(std::string& out, std::uint16_t v) { out.append({ char(v & 0xFF), char(v >> 8) }); }
void put32(std::string& out, std::uint32_t v)
{
    put16(out, std::uint16_t(v & 0xFFFF));
    put16(out, std::uint16_t(v >> 16));
}
} // namespace

// server_ is declared last, so the mutex and tables that serve uses exist before it starts taking
// connections.
AudioServer::AudioServer() : server_([this](TestPeer& peer) { serve(peer); }) { }

AudioServer::~AudioServer()
{
    std::lock_guard lock(mutex_);
    // Wakes split answers that are still waiting, so they return without sending their second
    // half.
    stopping_ = true;
    released_.notify_all();
}

void AudioServer::setBody(const std::string& path, std::string bytes, Delivery delivery)
{
    std::lock_guard lock(mutex_);
    routes_[path] = Route { std::move(bytes), delivery };
}

void AudioServer::releaseSecondHalf()
{
    std::lock_guard lock(mutex_);
    secondHalfReleased_ = true;
    released_.notify_all();
}

int AudioServer::secondHalvesSent() const
{
    std::lock_guard lock(mutex_);
    return secondHalvesSent_;
}

int AudioServer::hits(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    auto found = hits_.find(path);
    return found == hits_.end() ? 0 : found->second;
}

void AudioServer::serve(TestPeer& peer)
{
    auto request = peer.readRequest();
    if (!request)
        return;
    // The query is dropped before lookup and counting, so "/a.mp3?x=1" counts as "/a.mp3"; unknown
    // paths are counted too.
    std::string path = request->target.substr(0, request->target.find('?'));
    Route route;
    bool found = false;
    {
        std::lock_guard lock(mutex_);
        ++hits_[path];
        auto it = routes_.find(path);
        // The route is copied so that the sends below run without the lock.
        if ((found = it != routes_.end()))
            route = it->second;
    }
    if (!found) {
        peer.send("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot here\n");
        peer.close();
        return;
    }
    const std::string& body = route.body;
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n";
    // For 1001 bytes, half is 500: the first send carries 500 bytes and body.substr(500) carries
    // the other 501.
    size_t half = body.size() / 2;
    if (route.delivery == Delivery::Whole) {
        peer.send(head + body);
    } else if (route.delivery == Delivery::Truncated) {
        peer.send(head + body.substr(0, half));
    } else {
        if (!peer.send(head + body.substr(0, half)))
            return;
        std::unique_lock lock(mutex_);
        // The flag is never reset, so after one release every later split answer goes out whole at
        // once; with no release, the second half is sent anyway once kHoldCap passes.
        released_.wait_for(lock, kHoldCap, [&] { return secondHalfReleased_ || stopping_; });
        if (stopping_)
            return;
        ++secondHalvesSent_;
        // Unlocked before sending so that a slow peer does not block setBody, hits or the release.
        lock.unlock();
        peer.send(body.substr(half));
    }
    peer.close();
}

std::vector<std::int16_t> AudioServer::tone(std::size_t frames, int channels)
{
    // Channel c plays 440 + 110·c Hz at amplitude 8000, well inside the int16 range.
    std::vector<std::int16_t> pcm(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[i * size_t(channels) + size_t(c)] = std::int16_t(8000 * std::sin(2 * M_PI * (440.0 + 110 * c) * double(i) / 44100));
    return pcm;
}

std::string AudioServer::encodeMP3(const std::vector<std::int16_t>& pcm, int channels, const std::string& scratchFolder)
{
    std::filesystem::create_directories(scratchFolder);
    std::string wav;
    // Each sample is 2 bytes: 1000 stereo frames give 2000 samples, 4000 data bytes and a RIFF
    // size of 4036.
    std::uint32_t dataBytes = std::uint32_t(pcm.size() * 2);
    wav += "RIFF";
    put32(wav, 36 + dataBytes);
    wav += "WAVEfmt ";
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, std::uint16_t(channels));
    put32(wav, 44100);
    // Byte rate and block align: 176400 and 4 for stereo.
    put32(wav, 44100 * std::uint32_t(channels) * 2);
    put16(wav, std::uint16_t(channels * 2));
    put16(wav, 16);
    wav += "data";
    put32(wav, dataBytes);
    for (std::int16_t s : pcm)
        put16(wav, std::uint16_t(s));
    std::string in = scratchFolder + "/tone.wav", out = scratchFolder + "/tone.mp3";
    std::ofstream(in, std::ios::binary) << wav;
    std::string output;
    // A nonzero exit from lame yields the empty string that stands for failure.
    if (runCommand("lame --quiet --noreplaygain -b 128 '" + in + "' '" + out + "'", output) != 0)
        return {};
    std::ifstream file(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

} // namespace tk::test
