/*
 * Checks the logging functions. Each line from logLine carries a date and time to the millisecond,
 * then the short program name, the process id and the thread id, and then the message. A capture
 * set with setLogCapture, or a LogCapture, receives the lines from every thread. TZ is pinned to
 * UTC so the expected strings are fixed.
 */
#include "platform/foundation/Log.h"

#include "platform/foundation/Clock.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

TEST(Log, LinesCarryTimeProgramProcessAndThread)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The exact comparisons below need the clock to give both log calls the same time that `now`
    // read, so the test switches to virtual time first.
    pf::Clock::useVirtualTime();
    const double now = pf::Clock::now();
    std::vector<std::string> lines;
    pf::setLogCapture([&](const std::string& line) { lines.push_back(line); });
    // `%@` takes a C string here, as the expected "lev:3,讷" shows.
    pf::log("lev:%d,%@", 3, "讷");
    pf::logMessage("100% plain");
    pf::setLogCapture({});
    pf::Clock::useRealTime();

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], pf::logLine("lev:3,讷", now)) << "the time comes from pf::Clock";
    EXPECT_EQ(lines[1], pf::logLine("100% plain", now)) << "a plain message is not a format";

    const std::string tail = " " + std::string(program_invocation_short_name) + "[" + std::to_string(::getpid()) + ":" +
                             std::to_string(::gettid()) + "] x";
    EXPECT_EQ(pf::logLine("x", 1797098400.123), "2026-12-12 18:00:00.123" + tail);
    // 0.9996 s rounds to 1.000 and carries into the seconds field, rather than being cut to
    // 00:00:00.999.
    EXPECT_EQ(pf::logLine("x", 0.9996), "1970-01-01 00:00:01.000" + tail);
    EXPECT_EQ(pf::logLine("x", 59.5), "1970-01-01 00:00:59.500" + tail);
}

// A test's capture takes the lines of several threads logging at once, whole and each thread's in its
// order, while the test reads what it has gathered.
TEST(Log, ACaptureGathersOtherThreadsLinesWhileTheTestReadsThem)
{
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 5000;
    std::vector<std::string> messages;
    {
        LogCapture log;
        std::atomic<int> running { kThreads };
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t, &running] {
                for (int i = 0; i < kLinesEach; ++i)
                    pf::log("thread %d line %d", t, i);
                --running;
            });
        // The test keeps reading the capture while the workers log, so reads overlap writes; the
        // final read after join must see all 20000 lines.
        while (running > 0)
            messages = log.messages();
        for (auto& thread : threads)
            thread.join();
        messages = log.messages();
    }
    ASSERT_EQ(messages.size(), size_t(kThreads * kLinesEach));
    std::vector<int> next(kThreads, 0);
    for (const std::string& message : messages) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(message.c_str(), "thread %d line %d", &t, &i), 2) << message;
        ASSERT_TRUE(t >= 0 && t < kThreads) << message;
        // next[t] is the line number expected next from thread t, so the lines of different
        // threads may interleave but each thread's lines must stay in its own order.
        EXPECT_EQ(i, next[t]++) << message;
    }
}
