/*
 * Tests how HttpRequest moves bodies through files: downloads to a destination path, resumed from
 * a partial file or retried after a time-out, gzip bodies inflated on the way, uploads from memory
 * or disk with optional compression, and the temporary files these create and remove. The fixture
 * gives each test a fresh folder. TearDown leaves virtual time, closes idle connections, lifts any
 * bandwidth limit and deletes the folder. RangeServer serves one body, honouring or ignoring
 * Range, can stall its first response after a set number of bytes, and records each Range it was
 * sent. patterned and noisy make bodies whose misplaced or uncompressed bytes show.
 */
#include "net/http/HttpDataCompressor.h"
#include "net/http/HttpNetworkQueue.h"
#include "net/http/HttpRequest.h"
#include "tests/net/http/HttpTestSupport.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/net/HttpConnection.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tk::test;
using pf::Data;

namespace {

class HttpRequestFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearProxyEnvironment();
        // A fresh folder per test, so files from one test never meet another's.
        folder_ = *pf::FileManager::createUniqueTemporaryDirectory("http-files");
    }
    void TearDown() override
    {
        leaveVirtualTime();
        pf::HttpConnection::closeAllIdleConnections();
        // A test may set a bandwidth limit; it is lifted here so later tests run at full speed.
        HttpRequest::setMaxBandwidthPerSecond(0);
        pf::FileManager::removeItem(folder_);
    }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    // A missing file reads as an empty string, so a check fails by mismatch rather than by crash.
    static std::string readFile(const std::string& path)
    {
        return pf::stringFromData(pf::FileManager::contentsAtPath(path).value_or(Data {}));
    }

    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    std::string folder_;
};

// A body of n bytes that differ along the way, so a misplaced piece shows.
std::string patterned(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char('a' + (i * 7 + i / 251) % 26);
    return s;
}

// Bytes that do not compress, so that their gzip form is as long as they are.
std::string noisy(size_t n)
{
    std::string s(n, '\0');
    // A fixed seed makes every call with the same n give the same bytes, so a test can regenerate
    // the expected text.
    std::uint32_t x = 2463534242u;
    for (char& c : s) {
        // Xorshift steps with shifts 13, 17 and 5; each byte is the low eight bits of the state.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x & 0xff);
    }
    return s;
}

// Serves `body`; a "Range: bytes=N-" request gets the rest with 206 and Content-Range unless
// `honourRange` is off. With `stallAfter`, the first response stops after that many bytes.
// `fields` are further header lines of every response.
class RangeServer {
public:
    RangeServer(std::string body, bool honourRange, size_t stallAfter = 0, std::string fields = "")
        : body_(std::move(body))
        , server_([this, honourRange, stallAfter, fields](TestPeer& peer) {
            // Each connection serves its requests in turn; each Range value is recorded, or an
            // empty string when there is none.
            while (auto request = peer.readRequest()) {
                {
                    std::lock_guard lock(mutex_);
                    ranges_.push_back(request->headers.value("Range").value_or(""));
                }
                size_t from = 0;
                auto range = request->headers.value("Range");
                if (range && honourRange)
                    from = std::stoul(range->substr(6));
                std::string part = body_.substr(from);
                // A nonzero start answers 206 with Content-Range start-last/total: for 400000
                // bytes from 150000, "bytes 150000-399999/400000". A start of zero, or an ignored
                // Range, answers 200 with the whole body.
                std::string head = from ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-"
                        + std::to_string(body_.size() - 1) + "/" + std::to_string(body_.size()) + "\r\n"
                                        : std::string("HTTP/1.1 200 OK\r\n");
                head += fields + "Content-Length: " + std::to_string(part.size()) + "\r\n\r\n";
                // responses_ counts across all connections, so only the very first response
                // stalls. It sends the head and stallAfter bytes, marks the stall, waits for the
                // client to close and ends this handler.
                if (stallAfter && ++responses_ == 1) {
                    peer.send(head + part.substr(0, stallAfter));
                    stalled_ = true;
                    peer.waitForClientClose();
                    return;
                }
                // A failed send ends the handler.
                if (!peer.send(head + part))
                    return;
            }
        })
    {
    }
    pf::URL URL() const { return *pf::URL::URLWithString(server_.url("/file")); }
    // The first response has sent what it sends before it stalls.
    bool stalled() const { return stalled_; }
    // A copy is returned under the lock, since the handler appends while the test reads.
    std::vector<std::string> ranges() const
    {
        std::lock_guard lock(mutex_);
        return ranges_;
    }

private:
    std::string body_;
    mutable std::mutex mutex_;
    std::atomic<int> responses_ { 0 };
    std::atomic<bool> stalled_ { false };
    std::vector<std::string> ranges_;
    // Declared last, so it is built after the body, mutex and counters its handler uses, and
    // destroyed before them.
    TestServer server_;
};

} // namespace

TEST_F(HttpRequestFiles, DownloadToAFileReplacesAnExistingOne)
{
    const std::string body = patterned(3 * 1024 * 1024 + 17);
    RangeServer server(body, true);
    // The destination already holds other text, which the download must replace entirely.
    pf::FileManager::writeContents(path("out"), pf::dataFromString("old contents"), false);
    auto request = HttpRequest::requestWithURL(server.URL());
    request->setDownloadDestinationPath(path("out"));
    request->setDownloadProgressDelegate(delegate_);
    runRequest(request, delegate_);
    ASSERT_EQ(delegate_->events.back(), "finished");
    EXPECT_EQ(readFile(path("out")), body);
    // The body went to the file and not to memory, and no temporary path is left set.
    EXPECT_TRUE(request->rawResponseData().empty());
    EXPECT_TRUE(request->temporaryFileDownloadPath().empty());
    // Progress counted every byte of the body and ended at 1.
    EXPECT_EQ(delegate_->bytesReceived, std::int64_t(body.size()));
    EXPECT_FLOAT_EQ(delegate_->lastProgress, 1.0f);
}

TEST_F(HttpRequestFiles, InterruptedDownloadResumesWhereItStopped)
{
    const std::string body = patterned(400000);
    // On each pass the first response stalls after 150000 bytes, and the 0.3 s time-out fails the
    // request. A second request with the same paths sends "bytes=150000-" and ends with the whole
    // body. This holds whether the server sends the rest (206) or ignores the range and sends all
    // 400000 bytes (200).
    for (bool honourRange : { true, false }) {
        SCOPED_TRACE(honourRange ? "server sends the rest" : "server ignores the range");
        RangeServer server(body, honourRange, 150000);
        // A separate partial file for each pass, so the first pass leaves nothing for the second.
        const std::string partial = path(honourRange ? "partial1" : "partial2");
        auto first = HttpRequest::requestWithURL(server.URL());
        first->setDownloadDestinationPath(path("resumed"));
        first->setTemporaryFileDownloadPath(partial);
        first->setAllowResumeForFileDownloads(true);
        first->setTimeOutSeconds(0.3);
        auto delegate = std::make_shared<RecordingDelegate>();
        runRequest(first, delegate);
        ASSERT_EQ(delegate->events.back(), "failed");
        EXPECT_EQ(first->error()->code, RequestTimedOutErrorType);
        // The failed request keeps the bytes it got in the temporary file instead of deleting
        // them.
        EXPECT_EQ(readFile(partial), body.substr(0, 150000)); // kept for the next request

        auto second = HttpRequest::requestWithURL(server.URL());
        second->setDownloadDestinationPath(path("resumed"));
        second->setTemporaryFileDownloadPath(partial);
        second->setAllowResumeForFileDownloads(true);
        auto again = std::make_shared<RecordingDelegate>();
        runRequest(second, again);
        ASSERT_EQ(again->events.back(), "finished");
        EXPECT_EQ(server.ranges().back(), "bytes=150000-");
        EXPECT_EQ(readFile(path("resumed")), body);
        // Once the download completes, the partial file is gone.
        EXPECT_FALSE(pf::FileManager::fileExists(partial));
    }
}

// A download that stalls is tried again after its time-out and still ends as the body, byte for
// byte: resumed after what the first attempt wrote (whether the server sends the rest or the whole
// body again), or written afresh when resuming is off; a gzip body inflated as it arrives too.
// The progress counts the body once: the request's own (bytes and size) and, in a running queue,
// the queue's bytes. Time is virtual: the test moves it.
TEST_F(HttpRequestFiles, RetryAfterATimeOutEndsWithTheWholeBody)
{
    const std::string text = patterned(10000);
    // Compressed noise stays about 10000 bytes long, so the 4000-byte stall falls inside the
    // compressed body.
    const std::string packed = pf::stringFromData(*HttpDataCompressor::compressData_error(pf::dataFromString(noisy(10000)), nullptr));
    constexpr size_t kStall = 4000;
    struct Case {
        const char* name;
        bool resume;
        bool honourRange;
        // The Range the retry must send; an empty string means no Range header, as when resuming
        // is off.
        const char* retryRange;
        bool gzip;
    };
    pf::Clock::useVirtualTime();
    for (bool inQueue : { false, true })
    for (const Case& c : { Case { "resumed, the server sends the rest", true, true, "bytes=4000-", false },
                           Case { "resumed, the server sends it all", true, false, "bytes=4000-", false },
                           Case { "not resumed", false, true, "", false },
                           Case { "inflated, resumed, the server sends the rest", true, true, "bytes=4000-", true },
                           Case { "inflated, resumed, the server sends it all", true, false, "bytes=4000-", true } }) {
        SCOPED_TRACE(std::string(c.name) + (inQueue ? ", in a queue" : ""));
        const std::string& body = c.gzip ? packed : text;
        RangeServer server(body, c.honourRange, kStall, c.gzip ? "Content-Encoding: gzip\r\n" : "");
        // A distinct destination per case, built from its flags: "retried-rhzq" is resumed, range
        // honoured, gzip, in a queue.
        const std::string destination = path(std::string("retried-") + (c.resume ? "r" : "n") + (c.honourRange ? "h" : "i") + (c.gzip ? "z" : "")
                                             + (inQueue ? "q" : ""));
        auto delegate = std::make_shared<RecordingDelegate>();
        auto queueProgress = std::make_shared<RecordingDelegate>();
        auto queue = HttpNetworkQueue::queue();
        queue->setShowAccurateProgress(true);
        queue->setDownloadProgressDelegate(queueProgress);
        // The queue is started before any request joins it; its progress is checked only in the
        // queue cases.
        queue->go();
        auto request = HttpRequest::requestWithURL(server.URL());
        request->setDownloadDestinationPath(destination);
        request->setAllowResumeForFileDownloads(c.resume);
        // Inflating as the bytes arrive means the stalled bytes were already inflated once, which
        // the retry must not duplicate.
        request->setShouldWaitToInflateCompressedResponses(false);
        if (c.resume)
            request->setTemporaryFileDownloadPath(destination + ".part");
        request->setNumberOfTimesToRetryOnTimeout(1);
        request->setDownloadProgressDelegate(delegate);
        request->setDelegate(delegate);
        if (inQueue)
            queue->addOperation(request);
        else
            request->startAsynchronous();

        // The status checks count what arrived; the stall comes after the first 4,000 bytes.
        ASSERT_TRUE(pollMainLoopUntil([&] { return server.stalled(); }));
        // Network time moves in quarter seconds, at most 30 ticks, until the delegate has counted
        // the 4000 bytes sent before the stall.
        for (int tick = 0; tick < 30 && delegate->bytesReceived < std::int64_t(kStall); ++tick)
            ASSERT_TRUE(advanceNetworkTime(0.25));
        ASSERT_EQ(delegate->bytesReceived, std::int64_t(kStall));
        ASSERT_TRUE(advanceNetworkTime(request->timeOutSeconds() + 1)); // times out: the retry starts
        ASSERT_TRUE(pollMainLoopUntil([&] { return delegate->done; }));

        ASSERT_EQ(delegate->events.back(), "finished") << (request->error() ? request->error()->localizedDescription() : "");
        EXPECT_EQ(request->retryCount(), 1);
        // The first attempt sends no Range; the retry sends the case's Range.
        EXPECT_EQ(server.ranges(), (std::vector<std::string> { "", c.retryRange }));
        const std::string written = readFile(destination);
        const std::string expected = c.gzip ? noisy(10000) : text;
        // Sizes are compared on their own, and the contents with EXPECT_TRUE, so a mismatch
        // reports lengths without printing 10000-byte strings.
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected) << "the file is not the body";
        // The count is the body's wire length, the packed length in gzip cases, and it counts it
        // once even when the server resent the first 4000 bytes.
        EXPECT_EQ(delegate->bytesReceived, std::int64_t(body.size()));
        if (inQueue) {
            // A running queue's requests leave the size to the queue, which counts none here.
            EXPECT_EQ(queue->bytesDownloadedSoFar(), body.size());
            EXPECT_EQ(queue->totalBytesToDownload(), 0u);
        } else {
            EXPECT_EQ(delegate->downloadSize, std::int64_t(body.size()));
            EXPECT_FLOAT_EQ(delegate->lastProgress, 1.0f);
        }
        EXPECT_FALSE(pf::FileManager::fileExists(destination + ".part"));
    }
}

// Two modes, inflating at the end and inflating as the bytes arrive; both must leave the 500000
// inflated bytes at the destination and clear both temporary paths.
TEST_F(HttpRequestFiles, GzipDownloadEndsInflatedAtTheDestination)
{
    const std::string text = patterned(500000);
    const std::string packed = pf::stringFromData(*HttpDataCompressor::compressData_error(pf::dataFromString(text), nullptr));
    ScriptedServer server([&](const ReceivedRequest&, int) { return httpResponse(200, "OK", packed, "Content-Encoding: gzip\r\n"); });
    for (bool wait : { true, false }) {
        SCOPED_TRACE(wait ? "inflate afterwards" : "inflate as it arrives");
        auto delegate = std::make_shared<RecordingDelegate>();
        auto request = HttpRequest::requestWithURL(server.URL("/z"));
        request->setShouldWaitToInflateCompressedResponses(wait);
        request->setDownloadDestinationPath(path(wait ? "z1" : "z2"));
        runRequest(request, delegate);
        ASSERT_EQ(delegate->events.back(), "finished");
        EXPECT_EQ(readFile(path(wait ? "z1" : "z2")), text);
        EXPECT_TRUE(request->temporaryFileDownloadPath().empty());
        EXPECT_TRUE(request->temporaryUncompressedDataDownloadPath().empty());
    }
}

TEST_F(HttpRequestFiles, UploadsFromMemoryAndFromAFileWithProgress)
{
    const std::string body = patterned(2 * 1024 * 1024);
    // The reply names the body length received and the method, so it shows that the whole
    // postLength arrived and that appending a body made the request a POST.
    ScriptedServer server([](const ReceivedRequest& r, int) { return httpResponse(200, "OK", std::to_string(r.body.size()) + " " + r.method); });
    pf::FileManager::writeContents(path("upload"), pf::dataFromString(body), false);
    struct Case {
        const char* name;
        bool fromDisk;
        bool compress;
    };
    for (const Case& c : { Case { "memory", false, false }, Case { "file", true, false }, Case { "compressed file", true, true },
                           Case { "compressed memory", false, true } }) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<RecordingDelegate>();
        auto request = HttpRequest::requestWithURL(server.URL("/up"));
        request->setShouldStreamPostDataFromDisk(c.fromDisk);
        request->setShouldCompressRequestBody(c.compress);
        request->appendPostDataFromFile(path("upload"));
        request->setUploadProgressDelegate(delegate);
        std::uint64_t blockTotal = 0;
        // Sums only the first argument, the bytes sent in each step.
        request->setBytesSentBlock([&](std::uint64_t size, std::uint64_t) { blockTotal += size; });
        runRequest(request, delegate);
        ASSERT_EQ(delegate->events.back(), "finished");
        std::uint64_t sent = request->postLength();
        EXPECT_EQ(request->responseString(), std::to_string(sent) + " POST");
        // Compression changes the length, so only uncompressed cases must send exactly the file's
        // 2 MiB.
        if (!c.compress) {
            EXPECT_EQ(sent, body.size());
        }
        // Each progress total equals postLength once uploadBufferSize is added to it.
        EXPECT_EQ(std::uint64_t(delegate->bytesSent) + request->uploadBufferSize(), sent);
        EXPECT_EQ(std::uint64_t(delegate->uploadSize) + request->uploadBufferSize(), sent);
        EXPECT_EQ(blockTotal + request->uploadBufferSize(), sent);
        EXPECT_FLOAT_EQ(delegate->lastProgress, 1.0f);
        EXPECT_TRUE(pf::FileManager::fileExists(path("upload"))); // the caller's file stays
    }
}

// A body file that is gone by the time the request is sent fails the request (it neither hangs
// nor sends an empty body).
TEST_F(HttpRequestFiles, MissingBodyFileFailsTheRequest)
{
    std::atomic<int> received { 0 };
    ScriptedServer server([&](const ReceivedRequest&, int) {
        ++received;
        return httpResponse(200, "OK", "x");
    });
    for (bool compress : { false, true }) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        auto delegate = std::make_shared<RecordingDelegate>();
        auto request = HttpRequest::requestWithURL(server.URL("/up"));
        // PUT with a body file path that was never written.
        request->setRequestMethod("PUT");
        request->setShouldStreamPostDataFromDisk(true);
        request->setShouldCompressRequestBody(compress);
        request->setPostBodyFilePath(path("never-written"));
        runRequest(request, delegate);
        ASSERT_EQ(delegate->events.back(), "failed");
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->domain, HttpRequestErrorDomain);
        // The error's description names the missing file.
        EXPECT_NE(request->error()->localizedDescription().find("never-written"), std::string::npos);
    }
    // Neither attempt reached the server.
    EXPECT_EQ(received.load(), 0);
}

// The compressed copy of a body streamed from disk is the request's own file, whoever owns the
// body: it goes with the request, after a success or a failure, and the caller's file stays.
TEST_F(HttpRequestFiles, CompressedCopyOfTheBodyGoesWithTheRequest)
{
    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "x"); });
    pf::FileManager::writeContents(path("upload"), pf::dataFromString(patterned(100000)), false);
    pf::setAppHomeDirectoryOverride(path("home")); // a temporary folder of this test's own
    struct Case {
        const char* name;
        const char* bodyFile; // the caller's, or null for a body the request writes to disk
        const char* outcome;
    } cases[] = {
        { "the caller's file", "upload", "finished" },
        { "a missing file of the caller's", "never-written", "failed" },
        { "a body the request streamed to disk", nullptr, "finished" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto delegate = std::make_shared<RecordingDelegate>();
            auto request = HttpRequest::requestWithURL(server.URL("/up"));
            request->setRequestMethod("PUT");
            request->setShouldStreamPostDataFromDisk(true);
            request->setShouldCompressRequestBody(true);
            if (c.bodyFile)
                request->setPostBodyFilePath(path(c.bodyFile));
            else
                request->appendPostData(pf::dataFromString(patterned(100000)));
            runRequest(request, delegate);
            EXPECT_EQ(delegate->events.back(), c.outcome);
        }
        std::vector<std::string> left;
        // Lists the temporary directory under the overridden home, which must be empty after each
        // case.
        for (const auto& entry : std::filesystem::directory_iterator(pf::temporaryDirectory()))
            left.push_back(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
    }
    pf::setAppHomeDirectoryOverride("");
    // The caller's body file is unchanged, byte for byte.
    EXPECT_EQ(readFile(path("upload")), patterned(100000));
}

TEST_F(HttpRequestFiles, TemporaryBodyFileIsRemovedAfterwardsAndKeptForA307)
{
    ScriptedServer server([](const ReceivedRequest& r, int) {
        if (r.target == "/keep")
            return httpResponse(307, "Temporary Redirect", "", "Location: /end\r\n");
        return httpResponse(200, "OK", r.method + ":" + r.body);
    });
    auto request = HttpRequest::requestWithURL(server.URL("/keep"));
    request->setShouldStreamPostDataFromDisk(true);
    request->appendPostData(pf::dataFromString("streamed body"));
    // With streaming on, the appended data goes to a file the request creates, whose path is known
    // before the run.
    std::string bodyFile = request->postBodyFilePath();
    ASSERT_FALSE(bodyFile.empty());
    runRequest(request, delegate_);
    ASSERT_EQ(delegate_->events.back(), "finished");
    // The 307 was followed with the method and body kept: the server saw POST and "streamed body".
    EXPECT_EQ(request->responseString(), "POST:streamed body");
    // The request's own body file is deleted once the request has finished.
    EXPECT_FALSE(pf::FileManager::fileExists(bodyFile));
}

TEST_F(HttpRequestFiles, ThrottledDownloadArrivesWhole)
{
    const std::string body = patterned(48000);
    ScriptedServer server([&](const ReceivedRequest&, int) { return httpResponse(200, "OK", body); });
    // At 32000 bytes per second each read is capped at 8000, so the 48000-byte body needs at least
    // six reads.
    HttpRequest::setMaxBandwidthPerSecond(32000);
    ASSERT_TRUE(HttpRequest::isBandwidthThrottled());
    auto request = HttpRequest::requestWithURL(server.URL("/slow"));
    std::string received;
    size_t largestRead = 0;
    // Every chunk goes to the block, which rebuilds the body and records the largest chunk.
    request->setDataReceivedBlock([&](const Data& chunk) {
        received += pf::stringFromData(chunk);
        largestRead = std::max(largestRead, chunk.size());
    });
    runRequest(request, delegate_);
    ASSERT_EQ(delegate_->events.back(), "finished");
    EXPECT_EQ(received, body);
    EXPECT_TRUE(request->rawResponseData().empty()); // the block took the bytes
    EXPECT_LE(largestRead, 32000u / 4); // reads are cut to a quarter of the budget
}

TEST_F(HttpRequestFiles, BodyStreamedFromDiskIsDroppedBy303)
{
    ScriptedServer server([](const ReceivedRequest& r, int) {
        if (r.target == "/see")
            return httpResponse(303, "See Other", "", "Location: /end\r\n");
        return httpResponse(200, "OK", r.method + ":" + r.body);
    });
    auto request = HttpRequest::requestWithURL(server.URL("/see"));
    request->setShouldStreamPostDataFromDisk(true);
    request->appendPostData(pf::dataFromString("form body"));
    runRequest(request, delegate_);
    ASSERT_EQ(delegate_->events.back(), "finished");
    // A 303 turns the request into a GET with no body: the reply is "GET:" and the follow-up
    // carries no Content-Length.
    EXPECT_EQ(request->responseString(), "GET:");
    EXPECT_FALSE(server.requests().back().headers.contains("Content-Length"));
}

TEST_F(HttpRequestFiles, UnwritableDownloadFileFailsWithCode8)
{
    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "data"); });
    auto request = HttpRequest::requestWithURL(server.URL("/w"));
    request->setDownloadDestinationPath(path("dest"));
    // The temporary path's folder does not exist, so writing the download fails with
    // FileManagementError and nothing is created at the destination.
    request->setTemporaryFileDownloadPath(path("missing-folder/part"));
    runRequest(request, delegate_);
    ASSERT_EQ(delegate_->events.back(), "failed");
    EXPECT_EQ(request->error()->code, FileManagementError);
    EXPECT_FALSE(pf::FileManager::fileExists(path("dest")));
}
