#include "platform/foundation/StandardErrorRelay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

using pf::LogLineBuffer;
using pf::StandardErrorRelay;

namespace {

// The count a line telling of lost lines gives, or nullopt for any other line.
std::optional<std::uint64_t> lostToldIn(std::string_view line)
{
    constexpr std::string_view kEnd = " lost: standard error was not taking them";
    const size_t start = line.find("] ");
    if (start == std::string_view::npos || !line.ends_with(kEnd))
        return std::nullopt;
    unsigned long long count = 0;
    if (std::sscanf(std::string(line.substr(start + 2)).c_str(), "%llu log line", &count) != 1)
        return std::nullopt;
    return count;
}

// What the buffer gave, each line telling of lost lines written "<N lost>".
std::string shown(const std::string& out)
{
    std::string result;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        auto told = lostToldIn(line);
        result += (told ? "<" + std::to_string(*told) + " lost>" : line) + "\n";
    }
    return result;
}

std::string line(char letter, size_t length) { return std::string(length - 1, letter) + "\n"; }

} // namespace

// The buffer keeps whole lines up to its size; a line (or the part of one) that does not fit is
// dropped and counted, and the count is told before the next line that fits, or alone once
// nothing else waits, once, and not while the output fails.
TEST(LogLineBuffer, KeepsWholeLinesUpToItsSizeAndTellsHowManyItDropped)
{
    enum Kind { Take, Out, Unwritten };
    struct Step {
        Kind kind;
        std::string text;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::uint64_t lost;
    };
    const Case cases[] = {
        { "lines that fit pass whole and in order",
          { { Take, "one\ntwo\n" }, { Take, "three\n" }, { Out, "one\ntwo\nthree\n" }, { Out, "" } }, 0 },
        { "a line that does not fit is dropped; the next that fits follows the count",
          { { Take, line('a', 150) }, { Take, line('b', 100) }, { Out, line('a', 150) }, { Take, "next\n" }, { Out, "<1 lost>\nnext\n" } },
          1 },
        { "lines dropped in a row are told once, alone when nothing else comes",
          { { Take, line('a', 150) }, { Take, line('b', 60) + line('c', 60) }, { Out, line('a', 150) }, { Out, "<2 lost>\n" }, { Out, "" } },
          2 },
        { "a line cut by the drop ends where it was cut, and its rest goes too, even once there is room",
          { { Take, "begun " }, { Take, std::string(250, 'x') }, { Out, "begun \n" }, { Take, "rest\n" }, { Take, "next\n" },
            { Out, "<1 lost>\nnext\n" } },
          1 },
        { "a line longer than the buffer is dropped whole and counted once",
          { { Take, line('y', 300) }, { Take, "after\n" }, { Out, "<1 lost>\nafter\n" } }, 1 },
        { "what the output did not take is lost, and told once the output takes again",
          { { Take, "a\nb\nc\n" }, { Out, "a\nb\nc\n" }, { Unwritten, "b\nc\n" }, { Out, "" }, { Take, "d\n" }, { Out, "d\n" },
            { Unwritten, "" }, { Out, "<2 lost>\n" } },
          2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogLineBuffer buffer(200);
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            if (step.kind == Take)
                buffer.take(step.text);
            else if (step.kind == Unwritten)
                buffer.written(step.text);
            else
                EXPECT_EQ(shown(buffer.takeOut()), step.text);
        }
        EXPECT_EQ(buffer.linesLost(), c.lost);
    }
}

namespace {

constexpr size_t kLineLength = 100;

// The test's line number `number`, kLineLength bytes with its newline.
std::string numbered(int number)
{
    char start[16];
    std::snprintf(start, sizeof start, "line %05d ", number);
    std::string text = start;
    return text + std::string(kLineLength - 1 - text.size(), '-') + "\n";
}

// Whether the line (without its newline) is one of numbered's, or the start of one (cut).
bool ofTheForm(std::string_view line)
{
    const std::string_view form = "line ddddd -";
    for (size_t i = 0; i < line.size(); ++i) {
        const char expected = form[std::min(i, form.size() - 1)];
        if (expected == 'd' ? line[i] < '0' || line[i] > '9' : line[i] != expected)
            return false;
    }
    return line.size() < kLineLength;
}

// A pipe whose reader does not read yet, full to the brim: a writer to it waits.
struct FullPipe {
    int readEnd = -1;
    int writeEnd = -1;
    size_t filled = 0;
    FullPipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        readEnd = ends[0];
        writeEnd = ends[1];
        ::fcntl(writeEnd, F_SETFL, O_NONBLOCK);
        const std::string block(4096, 'x');
        for (ssize_t n; (n = ::write(writeEnd, block.data(), block.size())) > 0;)
            filled += size_t(n);
        ::fcntl(writeEnd, F_SETFL, 0);
    }
    ~FullPipe()
    {
        for (int fd : { readEnd, writeEnd })
            if (fd >= 0)
                ::close(fd);
    }
};

} // namespace

// Standard error a full pipe nobody reads: every line written to the relayed descriptor returns at
// once all the same. The lines beyond the buffer are lost and counted; once the output is read, it
// gets the lines kept, whole and in order, and where lines are missing a line telling how many,
// which adds up to the count. Flushing waits only its bound while the output takes nothing. Once
// the relay ends, the descriptor writes to the output itself again.
TEST(StandardErrorRelay, AFullOutputLosesLinesCountedAndToldNeverTime)
{
    constexpr int kLines = 20000;
    constexpr size_t kCapacity = 64 * 1024;
    FullPipe output;
    ASSERT_GT(output.filled, 0u);
    const int descriptor = ::fcntl(output.writeEnd, F_DUPFD_CLOEXEC, 3); // standing for standard error
    ASSERT_GE(descriptor, 0);
    std::string relayed;
    std::thread reader;
    std::uint64_t lost = 0;
    {
        StandardErrorRelay relay(descriptor, kCapacity);
        ASSERT_TRUE(relay.active());
        ASSERT_NE(relay.output(), descriptor);
        for (int i = 0; i < kLines; ++i) {
            const std::string text = numbered(i);
            ASSERT_EQ(::write(descriptor, text.data(), text.size()), ssize_t(text.size()));
        }
        EXPECT_FALSE(relay.flush(0.05)) << "the output took nothing";
        // At most the buffer, the writer's batch and a pipe's worth are kept.
        EXPECT_GT(relay.linesLost(), std::uint64_t(kLines - 4 * kCapacity / kLineLength));
        reader = std::thread([&relayed, from = output.readEnd] {
            char chunk[65536];
            for (ssize_t n; (n = ::read(from, chunk, sizeof chunk)) != 0;)
                if (n > 0)
                    relayed.append(chunk, size_t(n));
        });
        EXPECT_TRUE(relay.flush(30)) << "the output takes again";
        lost = relay.linesLost();
    }
    ASSERT_EQ(::write(descriptor, "after\n", 6), 6);
    ::close(descriptor);
    ::close(output.writeEnd);
    output.writeEnd = -1;
    reader.join(); // the output's last writer has gone

    ASSERT_GE(relayed.size(), output.filled);
    EXPECT_EQ(relayed.substr(0, output.filled), std::string(output.filled, 'x'));
    std::istringstream lines(relayed.substr(output.filled));
    std::vector<std::string> relayedLines;
    for (std::string text; std::getline(lines, text);)
        relayedLines.push_back(text);
    ASSERT_FALSE(relayedLines.empty());
    EXPECT_EQ(relayedLines.back(), "after");
    relayedLines.pop_back();
    int last = -1;
    std::uint64_t whole = 0, told = 0;
    bool toldSinceLast = false;
    for (const std::string& text : relayedLines) {
        if (auto count = lostToldIn(text)) {
            told += *count;
            toldSinceLast = true;
        } else if (text.size() == kLineLength - 1 && ofTheForm(text)) {
            const int number = std::stoi(text.substr(5, 5));
            EXPECT_GT(number, last) << text;
            EXPECT_TRUE(number == last + 1 || toldSinceLast) << "lines before " << number << " went untold";
            EXPECT_EQ(text + "\n", numbered(number));
            last = number;
            toldSinceLast = false;
            ++whole;
        } else {
            EXPECT_TRUE(ofTheForm(text)) << "not a line written: " << text; // else a line cut where it was dropped
        }
    }
    EXPECT_GT(whole, 0u);
    EXPECT_GT(lost, 0u);
    EXPECT_EQ(whole + lost, std::uint64_t(kLines));
    EXPECT_EQ(told, lost);
    EXPECT_TRUE(last == kLines - 1 || toldSinceLast) << "the last lines lost went untold";
}

// A fatal signal's handler gives the relay its moment: what the process wrote to standard error
// just before it died reaches the output.
TEST(StandardErrorRelayDeathTest, WhatWasWrittenJustBeforeDeathReachesTheOutput)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StandardErrorRelay::relayStandardError();
            const char words[] = "last words before the end\n";
            [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, words, sizeof words - 1);
            StandardErrorRelay::writeOutBeforeDeath();
            ::_exit(7);
        },
        ::testing::ExitedWithCode(7), "last words before the end");
}

namespace {

constexpr char kChildRole[] = "TK_RELAY_CHILD";
constexpr std::string_view kLastWords = "last words before the abort";

// The child's side: this program run with the filter StandardErrorRelayChild.Run and its role in
// the environment, its standard error a pipe of the test's.
[[noreturn]] void runRelayChild(std::string_view role)
{
    if (role == "abort") {
        // Nothing handles SIGABRT but the relay: what it holds still reaches standard error.
        StandardErrorRelay::relayStandardError();
        std::string words = std::string(kLastWords) + "\n";
        [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, words.data(), words.size());
        std::abort();
    }
    if (role == "reader-gone") {
        // Standard error a pipe whose reader has gone: the death path writes nothing (a write
        // would raise SIGPIPE in the handler) and returns.
        StandardErrorRelay::relayStandardError();
        const std::string text = numbered(1);
        for (int i = 0; i < 2000; ++i)
            [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        StandardErrorRelay::writeOutBeforeDeath();
        std::_Exit(7);
    }
    if (role == "stdout-closed") {
        // Started without standard output: a write meant for it must not reach the relay's own
        // descriptors (an event descriptor there would take eight bytes as the word to stop).
        if (::fcntl(STDIN_FILENO, F_GETFD) < 0)
            ::open("/dev/null", O_RDONLY);
        ::close(STDOUT_FILENO);
        StandardErrorRelay::relayStandardError();
        [[maybe_unused]] ssize_t toStdout = ::write(STDOUT_FILENO, "stopstop", 8);
        std::string words = std::string(kLastWords) + "\n";
        [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, words.data(), words.size());
        std::_Exit(pf::flushStandardError(1) ? 7 : 8);
    }
    std::_Exit(90);
}

struct ChildEnd {
    int status = -1;
    std::string standardError;
};

// Runs this program as a child in the role, its standard error a pipe that the test reads to the
// end (or closes at once, `readerGone`); how it ended and what it wrote.
ChildEnd runRelayChildAs(const std::string& role, bool readerGone = false)
{
    ChildEnd end;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return end;
    std::vector<std::string> words;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with(kChildRole) && !std::string_view(*e).starts_with("ASAN_OPTIONS"))
            words.push_back(*e);
    words.push_back(std::string(kChildRole) + "=" + role);
    words.push_back("ASAN_OPTIONS=handle_abort=0:detect_leaks=0");
    std::vector<char*> envp;
    for (auto& word : words)
        envp.push_back(word.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=StandardErrorRelayChild.Run";
    char* argv[] = { self.data(), filter.data(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (readerGone)
        ::close(ends[0]);
    if (failed == 0) {
        char chunk[4096];
        for (ssize_t n; !readerGone && (n = ::read(ends[0], chunk, sizeof chunk)) != 0;)
            if (n > 0)
                end.standardError.append(chunk, size_t(n));
        ::waitpid(pid, &end.status, 0);
    }
    if (!readerGone)
        ::close(ends[0]);
    return end;
}

} // namespace

TEST(StandardErrorRelayChild, Run)
{
    const char* role = std::getenv(kChildRole);
    if (!role)
        GTEST_SKIP() << "run by the relay's tests only";
    runRelayChild(role);
}

// A process that dies of a signal nothing else handles (no crash capture) still gets out what it
// wrote to standard error just before: the C library's reason for an abort, say.
TEST(StandardErrorRelay, WhatWaitsReachesStandardErrorWhenTheProcessAborts)
{
    ChildEnd end = runRelayChildAs("abort");
    ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
    EXPECT_EQ(WTERMSIG(end.status), SIGABRT);
    EXPECT_NE(end.standardError.find(kLastWords), std::string::npos) << end.standardError;
}

// The death path on an output whose reader has gone ends quietly instead of dying of SIGPIPE;
// a write meant for a standard output the program started without never reaches the relay.
TEST(StandardErrorRelay, TheDeathPathAndTheRelaysDescriptorsKeepClearOfOthers)
{
    ChildEnd gone = runRelayChildAs("reader-gone", true);
    EXPECT_TRUE(WIFEXITED(gone.status) && WEXITSTATUS(gone.status) == 7) << "died of " << (WIFSIGNALED(gone.status) ? WTERMSIG(gone.status) : 0);

    ChildEnd closed = runRelayChildAs("stdout-closed");
    EXPECT_TRUE(WIFEXITED(closed.status) && WEXITSTATUS(closed.status) == 7) << closed.status;
    EXPECT_NE(closed.standardError.find(kLastWords), std::string::npos) << closed.standardError;
}

// A flush waits for what was written before it, not for what a writer that never stops (a child
// holding the descriptor) writes meanwhile: when it returns, what came before it is out, and the
// output reader has it or it waits in the output's pipe.
TEST(StandardErrorRelay, AFlushWaitsOnlyForWhatWasWrittenBeforeIt)
{
    int outputEnds[2];
    ASSERT_EQ(::pipe2(outputEnds, O_CLOEXEC), 0);
    const int descriptor = ::fcntl(outputEnds[1], F_DUPFD_CLOEXEC, 3); // standing for standard error
    ASSERT_GE(descriptor, 0);
    ::fcntl(outputEnds[0], F_SETFL, O_NONBLOCK);

    std::mutex readMutex;
    std::string readStart; // the first bytes the output's reader got
    std::uint64_t readCount = 0;
    // A reader slower than the writers below (a few bytes a read): the relay always has lines to
    // write, and what came before the flush comes out all the same.
    std::thread reader([&] {
        char chunk[64];
        for (;;) {
            pollfd ready { outputEnds[0], POLLIN, 0 };
            ::poll(&ready, 1, 100);
            std::lock_guard lock(readMutex);
            const ssize_t n = ::read(outputEnds[0], chunk, sizeof chunk);
            if (n == 0)
                return;
            if (n > 0) {
                readCount += std::uint64_t(n);
                if (readStart.size() < 4096)
                    readStart.append(chunk, std::min<size_t>(size_t(n), 4096 - readStart.size()));
            }
        }
    });
    const std::string marker = "written before the flush\n";
    {
        StandardErrorRelay relay(descriptor, 64 * 1024);
        ASSERT_TRUE(relay.active());
        ASSERT_EQ(::write(descriptor, marker.data(), marker.size()), ssize_t(marker.size()));
        std::atomic<bool> stop { false };
        std::atomic<int> written { 0 };
        // Writers that never stop keep the descriptor's pipe from ever being empty for long.
        std::vector<std::thread> writers;
        for (int w = 0; w < 4; ++w)
            writers.emplace_back([&] {
                std::string lines;
                for (int i = 0; i < 640; ++i)
                    lines += numbered(i);
                while (!stop)
                    if (::write(descriptor, lines.data(), lines.size()) > 0)
                        ++written;
            });
        while (written < 8)
            std::this_thread::yield();
        const bool flushed = relay.flush(5);
        std::uint64_t outBy = 0; // what had reached the output when the flush returned
        {
            std::lock_guard lock(readMutex);
            int inPipe = 0;
            ::ioctl(outputEnds[0], FIONREAD, &inPipe);
            outBy = readCount + std::uint64_t(inPipe);
        }
        stop = true;
        for (std::thread& writer : writers)
            writer.join();
        EXPECT_TRUE(flushed);
        EXPECT_GE(outBy, marker.size());
    }
    ::close(descriptor);
    ::close(outputEnds[1]);
    reader.join();
    ::close(outputEnds[0]);
    EXPECT_EQ(readStart.substr(0, marker.size()), marker);
}
