/*
 * Checks that each stream HttpInputStream builds, from memory or from a file, behaves as a plain
 * pf::InputStream. The wrapper reports its length, moves from NotOpen through open to AtEnd and
 * Closed, and fails to open with ENOENT when the file is missing. It also cuts reads down to the
 * bandwidth budget. Virtual time and bandwidth recording are switched on so the throttled read
 * gives the same count on every run.
 */
#include "net/http/HttpInputStream.h"
#include "net/http/HttpRequest.h"

#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

using pf::Data;

// Whoever holds it as a plain input stream (the read stream sending a request body) gets the
// wrapped stream's length, state and bytes, and reads that keep to the bandwidth budget.
TEST(HttpInputStream, StandsInForTheStreamItWraps)
{
    pf::Clock::useVirtualTime();
    HttpRequest::recordBandwidthUsage();
    const std::string content(20000, 'f');
    const std::string path = ::testing::TempDir() + "/http-input-stream-body.bin";
    std::ofstream(path, std::ios::binary) << content;
    struct Case {
        const char* name;
        std::shared_ptr<pf::InputStream> stream;
        // nullopt when the file cannot be found, since no length can be known before opening.
        std::optional<std::uint64_t> length;
        bool opens;
    };
    const std::vector<Case> cases = {
        { "memory", HttpInputStream::inputStreamWithData_request(pf::dataFromString(content), {}), content.size(), true },
        { "file", HttpInputStream::inputStreamWithFileAtPath_request(path, {}), content.size(), true },
        { "missing file", HttpInputStream::inputStreamWithFileAtPath_request(path + ".missing", {}), std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pf::InputStream& stream = *c.stream;
        EXPECT_EQ(stream.length(), c.length);
        EXPECT_EQ(stream.streamStatus(), pf::InputStream::Status::NotOpen);
        ASSERT_EQ(stream.open(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(stream.streamStatus(), pf::InputStream::Status::Error);
            ASSERT_TRUE(stream.streamError());
            EXPECT_EQ(stream.streamError()->code, ENOENT);
            // After a failed open, reads return -1 at once, so the null buffer is never touched.
            EXPECT_EQ(stream.read(nullptr, 16), -1);
            continue;
        }
        EXPECT_TRUE(stream.hasBytesAvailable());
        std::uint8_t buffer[8192];
        HttpRequest::setMaxBandwidthPerSecond(4000);
        EXPECT_EQ(stream.read(buffer, sizeof buffer), 1000); // cut to a quarter of the budget
        // Lifting the budget lets the loop below drain the remaining 19000 bytes without
        // throttling.
        HttpRequest::setMaxBandwidthPerSecond(0);
        std::string read(reinterpret_cast<char*>(buffer), 1000);
        // Stops on 0 at the end or on a negative error; a short or failed read leaves the
        // collected text different from content, and the check below fails.
        for (long n; (n = stream.read(buffer, sizeof buffer)) > 0;)
            read.append(reinterpret_cast<char*>(buffer), size_t(n));
        EXPECT_EQ(read, content);
        EXPECT_EQ(stream.streamStatus(), pf::InputStream::Status::AtEnd);
        EXPECT_FALSE(stream.hasBytesAvailable());
        stream.close();
        EXPECT_EQ(stream.streamStatus(), pf::InputStream::Status::Closed);
    }
    std::remove(path.c_str());
    pf::Clock::useRealTime();
}
