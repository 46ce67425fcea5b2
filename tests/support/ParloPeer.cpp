/*
 * Runs the Python peer script as a child process with its stdin and stdout on pipes, so a test can
 * send it command lines and wait for output lines that contain given text. The constructor starts
 * the child and waits for a line holding "ready". nextLine cuts the bytes it reads into lines
 * through pending_. waitForLine sets aside, in unread_, the lines it passes over, so a later wait
 * still finds them. command writes one line and waits for that line's done reply, and the
 * destructor sends "quit" before reaping the child.
 */
#include "tests/support/ParloPeer.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tk::test {

ParloPeer::ParloPeer(const std::string& deviceFolder)
{
    const char* source = std::getenv("TK_SOURCE_DIR");
    // Without TK_SOURCE_DIR the script path is relative to the current directory.
    std::string script = std::string(source ? source : ".") + "/tests/support/parlo_peer.py";
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3); // nothing else of the test's
    const char* argv[] = { "python3", script.c_str(), deviceFolder.c_str(), nullptr };
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The pipe ends are kept even when the spawn failed, and the destructor closes them either
    // way.
    toPeer_ = in[1];
    fromPeer_ = out[0];
    // A peer that prints no line holding "ready" within the default 20 seconds counts as not
    // running.
    if (pid_ > 0 && !waitForLine("\"ready\""))
        pid_ = -1;
}

ParloPeer::~ParloPeer()
{
    if (toPeer_ >= 0) {
        (void)!::write(toPeer_, "quit\n", 5);
        ::close(toPeer_);
    }
    if (pid_ > 0) {
        int status = 0;
        // The peer ends at "quit" or at the end of its input; it is ours, so ending it is safe.
        for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            pollfd none {};
            ::poll(&none, 0, 10);
        }
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, &status, 0);
        }
    }
    if (fromPeer_ >= 0)
        ::close(fromPeer_);
}

std::optional<std::string> ParloPeer::nextLine(double seconds)
{
    for (;;) {
        size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            // The newline is dropped along with the line, so the next search starts at the
            // following line.
            pending_.erase(0, end + 1);
            return line;
        }
        pollfd ready { fromPeer_, POLLIN, 0 };
        // The timeout is converted to milliseconds (0.01 s gives 10 ms); a timeout or error gives
        // nullopt, and so does end of input at the read below.
        if (::poll(&ready, 1, int(seconds * 1000)) <= 0)
            return std::nullopt;
        char buffer[65536];
        ssize_t n = ::read(fromPeer_, buffer, sizeof buffer);
        if (n <= 0)
            return std::nullopt;
        pending_.append(buffer, size_t(n));
    }
}

std::optional<std::string> ParloPeer::waitForLine(const std::string& containing, const std::function<void()>& pump, double seconds)
{
    // Lines set aside by earlier waits are searched first, oldest first, so their order is kept.
    for (auto it = unread_.begin(); it != unread_.end(); ++it)
        if (it->find(containing) != std::string::npos) {
            std::string line = *it;
            unread_.erase(it);
            return line;
        }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pump)
            pump();
        // Short 10 ms reads let pump run often while the deadline is checked.
        auto line = nextLine(0.01);
        if (!line)
            continue;
        if (line->find(containing) != std::string::npos)
            return line;
        unread_.push_back(*line); // kept for a later wait
    }
    return std::nullopt;
}

bool ParloPeer::command(const std::string& line, const std::function<void()>& pump, double seconds)
{
    std::string text = line + "\n";
    if (::write(toPeer_, text.data(), text.size()) != ssize_t(text.size()))
        return false;
    // The reply must hold the exact text, e.g. "send hi" waits for {"done": "send hi"}.
    return waitForLine("{\"done\": \"" + line + "\"}", pump, seconds).has_value();
}

} // namespace tk::test
