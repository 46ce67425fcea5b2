#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tk::test {

// The fake messaging app (tests/support/parlo_peer.py) running on a device folder, driven over
// its stdin and read line by line (one JSON event a line) from its stdout.
class ParloPeer {
public:
    explicit ParloPeer(const std::string& deviceFolder);
    ~ParloPeer();
    ParloPeer(const ParloPeer&) = delete;
    ParloPeer& operator=(const ParloPeer&) = delete;

    // Whether the peer started and has not ended.
    bool isRunning() const { return pid_ > 0 && !ended_; }
    // Sends a command and waits for its {"done": ...} line (running pump meanwhile), at most
    // `seconds` of real time.
    bool command(const std::string& line, const std::function<void()>& pump = {}, double seconds = 20);
    // The next event line holding the text (lines passed over are kept for later waits), running
    // pump between reads; nullopt after a real-time cap of `seconds`.
    std::optional<std::string> waitForLine(const std::string& containing, const std::function<void()>& pump = {},
                                           double seconds = 20);

private:
    std::optional<std::string> nextLine(double seconds);
    void end();
    pid_t pid_ = -1;
    int toPeer_ = -1;
    int fromPeer_ = -1;
    bool ended_ = false; // its output closed
    std::string pending_;
    std::deque<std::string> unread_;
};

} // namespace tk::test
