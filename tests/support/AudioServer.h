#pragma once

#include "tests/support/TestServer.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tk::test {

// A pronunciation server on 127.0.0.1: each path serves the MP3 (or other bytes) the test put
// there as "audio/mpeg"; unknown paths get 404. A path can be split (the first half is sent, the
// second waits for releaseSecondHalf()) or truncated (the whole length is announced, half is sent
// and the connection closed). One request a connection.
class AudioServer {
public:
    enum class Delivery { Whole, Split, Truncated };

    AudioServer();
    ~AudioServer();
    AudioServer(const AudioServer&) = delete;
    AudioServer& operator=(const AudioServer&) = delete;

    void setBody(const std::string& path, std::string bytes, Delivery delivery = Delivery::Whole);
    void releaseSecondHalf();
    // Second halves sent so far (of split paths).
    int secondHalvesSent() const;
    int hits(const std::string& path) const;
    std::string url(const std::string& path) const { return server_.url(path); }
    std::string hostAndPort() const { return "127.0.0.1:" + std::to_string(server_.port()); }

    // Interleaved 16-bit PCM, `frames` frames of a tone, at 44.1 kHz.
    static std::vector<std::int16_t> tone(std::size_t frames, int channels);
    // The PCM encoded to MP3 by Debian's lame (with the header that tells its exact length), in a
    // scratch folder; empty when lame fails.
    static std::string encodeMP3(const std::vector<std::int16_t>& pcm, int channels, const std::string& scratchFolder);

private:
    struct Route {
        std::string body;
        Delivery delivery = Delivery::Whole;
    };
    void serve(TestPeer& peer);

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, Route> routes_;
    std::map<std::string, int> hits_;
    bool secondHalfReleased_ = false;
    int secondHalvesSent_ = 0;
    bool stopping_ = false;
    TestServer server_;
};

} // namespace tk::test
