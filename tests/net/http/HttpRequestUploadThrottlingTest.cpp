#include "net/http/HttpDataDecompressor.h"
#include "net/http/HttpRequest.h"
#include "tests/net/http/HttpTestSupport.h"
#include "tests/support/UploadServer.h"

#include "platform/foundation/Clock.h"
#include "platform/net/HttpConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tk::test;
using pf::Data;

namespace {

constexpr std::uint32_t kBudget = 8000; // bytes per second

// Bytes that do not compress, so a gzipped body is as long as the plain one.
Data noise(size_t n)
{
    Data out(n);
    std::uint32_t x = 2463534242u;
    for (auto& byte : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = std::uint8_t(x);
    }
    return out;
}

// Runs the main loop until the condition holds or the real-time cap passes. The loop is never
// left waiting: on virtual time a waiting loop wakes only when something reaches it, while these
// conditions follow the network thread and the server.
bool runMainLoopUntil(const std::function<bool()>& condition, double capSeconds = pf::test::kRealTimeCapSeconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(capSeconds);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        pf::test::runMainLoopOnce();
        std::this_thread::yield();
    }
    return condition();
}

class UploadThrottling : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearProxyEnvironment();
        pf::Clock::useVirtualTime();
        HttpRequest::recordBandwidthUsage();
    }
    void TearDown() override
    {
        HttpRequest::setMaxBandwidthPerSecond(0);
        pf::HttpConnection::closeAllIdleConnections();
        leaveVirtualTime();
    }

    struct Body {
        const char* name;
        bool fromDisk;
        bool gzip;
    };
    static std::vector<Body> bodies()
    {
        return { { "memory", false, false }, { "memory, gzip", false, true }, { "disk", true, false }, { "disk, gzip", true, true } };
    }

    static std::shared_ptr<HttpRequest> upload(const UploadServer& server, const Body& kind, const Data& body,
        const std::shared_ptr<RecordingDelegate>& delegate)
    {
        auto request = HttpRequest::requestWithURL(*pf::URL::URLWithString(server.url("/up")));
        request->setShouldStreamPostDataFromDisk(kind.fromDisk);
        request->setShouldCompressRequestBody(kind.gzip);
        request->appendPostData(body);
        request->setShowAccurateProgress(true);
        request->setUploadProgressDelegate(delegate);
        request->setDelegate(delegate);
        return request;
    }

    // Moves virtual time on by a second and waits until the network thread has dealt with it: its
    // due timers have run (a throttled request resumes there) and the request is parked again, or
    // done. The fence goes round the network loop twice, so it passes after a round that began
    // once time had moved, then through the main loop, so what the request reported before it
    // has arrived too.
    static void advanceOneSecond(const std::shared_ptr<HttpRequest>& request, const std::shared_ptr<RecordingDelegate>& delegate)
    {
        auto passed = std::make_shared<std::atomic<bool>>(false);
        pf::Clock::advance(1.0);
        pf::RunLoop& network = HttpRequest::threadForRequest(request.get());
        network.perform([&network, passed] {
            network.perform([passed] { pf::RunLoop::main().perform([passed] { *passed = true; }); });
        });
        runMainLoopUntil([&] { return delegate->done || (*passed && !HttpRequest::isNetworkInUse()); });
    }

    // The body the server got, inflated when it was sent gzipped.
    static Data receivedBody(const UploadServer& server, const Body& kind)
    {
        Data sent = pf::dataFromString(server.body());
        return kind.gzip ? HttpDataDecompressor::uncompressData_error(sent, nullptr).value_or(Data {}) : sent;
    }
};

} // namespace

TEST_F(UploadThrottling, ThrottledUploadWaitsForTheBudgetOfEachSecond)
{
    const Data body = noise(5 * kBudget);
    for (const Body& kind : bodies()) {
        SCOPED_TRACE(kind.name);
        UploadServer server;
        HttpRequest::setMaxBandwidthPerSecond(kBudget);
        auto delegate = std::make_shared<RecordingDelegate>();
        auto request = upload(server, kind, body, delegate);
        request->startAsynchronous();

        // The first second's budget goes out, then the request parks its connection.
        ASSERT_TRUE(runMainLoopUntil([&] { return server.bodyBytesReceived() > 0 && !HttpRequest::isNetworkInUse(); }));
        // Time stands still: nothing more is sent, however long the loop runs.
        EXPECT_FALSE(runMainLoopUntil([&] { return delegate->done || server.bodyBytesReceived() > kBudget; }, 0.3));
        EXPECT_LE(server.bodyBytesReceived(), kBudget);
        const std::uint64_t total = request->postLength();
        ASSERT_GT(total, 4u * kBudget);

        // Each further second lets at most its budget through.
        int seconds = 0;
        float progress = 0;
        bool sawPartialProgress = false;
        while (!delegate->done && seconds < 30) {
            advanceOneSecond(request, delegate);
            ++seconds;
            EXPECT_LE(server.bodyBytesReceived(), std::uint64_t(seconds + 1) * (kBudget + 1)) << "after " << seconds << " s";
            if (delegate->lastProgress >= 0) {
                EXPECT_GE(delegate->lastProgress, progress) << "after " << seconds << " s";
                progress = delegate->lastProgress;
                sawPartialProgress = sawPartialProgress || (progress > 0 && progress < 1);
            }
            EXPECT_LE(delegate->bytesSent, delegate->uploadSize);
        }
        ASSERT_TRUE(delegate->done);
        ASSERT_EQ(delegate->events.back(), "finished");
        EXPECT_GE(seconds, int(total / (kBudget + 1)) - 1);
        // Each byte counts once against the budget: the upload is not held to half of it.
        EXPECT_LE(seconds, int(total / kBudget) + 3);
        EXPECT_EQ(request->responseString(), "received " + std::to_string(total));
        EXPECT_TRUE(receivedBody(server, kind) == body);
        // Progress: every counted byte was reported, ending at the whole.
        EXPECT_EQ(request->totalBytesSent(), total);
        EXPECT_GT(delegate->bytesSent, 0);
        EXPECT_EQ(delegate->bytesSent, delegate->uploadSize);
        EXPECT_EQ(delegate->lastProgress, 1.0f);
        EXPECT_TRUE(sawPartialProgress);
        HttpRequest::setMaxBandwidthPerSecond(0);
    }
}

TEST_F(UploadThrottling, UnthrottledUploadGoesAtOnce)
{
    const Data body = noise(300000); // several reads of the body stream
    for (const Body& kind : bodies()) {
        SCOPED_TRACE(kind.name);
        UploadServer server;
        auto delegate = std::make_shared<RecordingDelegate>();
        auto request = upload(server, kind, body, delegate);
        request->startAsynchronous();
        // Virtual time never moves: the whole body goes without waiting for a budget.
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate->done; }));
        ASSERT_EQ(delegate->events.back(), "finished");
        EXPECT_EQ(request->responseString(), "received " + std::to_string(request->postLength()));
        EXPECT_TRUE(receivedBody(server, kind) == body);
        EXPECT_EQ(request->totalBytesSent(), request->postLength());
        EXPECT_EQ(delegate->bytesSent, std::int64_t(request->postLength()));
        EXPECT_EQ(delegate->uploadSize, std::int64_t(request->postLength()));
        EXPECT_EQ(delegate->lastProgress, 1.0f);
    }
}
