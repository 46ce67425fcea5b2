#include "platform/foundation/Log.h"

#include "platform/foundation/Clock.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <unistd.h>

TEST(Log, LinesCarryTimeProgramProcessAndThread)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    pf::Clock::useVirtualTime();
    const double now = pf::Clock::now();
    std::vector<std::string> lines;
    pf::setLogCapture([&](const std::string& line) { lines.push_back(line); });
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
    EXPECT_EQ(pf::logLine("x", 0.9996), "1970-01-01 00:00:01.000" + tail);
    EXPECT_EQ(pf::logLine("x", 59.5), "1970-01-01 00:00:59.500" + tail);
}

// A test's capture takes the lines of other threads while the test reads what it has gathered.
TEST(Log, ACaptureGathersOtherThreadsLinesWhileTheTestReadsThem)
{
    constexpr int kLines = 20000;
    std::vector<std::string> lastRead;
    {
        LogCapture log;
        std::atomic<bool> done { false };
        std::thread writer([&] {
            for (int i = 0; i < kLines; ++i)
                pf::logMessage("line " + std::to_string(i));
            done = true;
        });
        while (!done)
            lastRead = log.messages();
        writer.join();
        lastRead = log.messages();
    }
    ASSERT_EQ(lastRead.size(), size_t(kLines));
    EXPECT_EQ(lastRead.front(), "line 0");
    EXPECT_EQ(lastRead.back(), "line " + std::to_string(kLines - 1));
}
