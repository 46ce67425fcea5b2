#include "platform/net/HttpReadStream.h"
#include "tests/platform/net/StreamTestSupport.h"
#include "tests/support/UploadServer.h"

#include <gtest/gtest.h>

using namespace pf;
using namespace tk::test;

namespace {

// A body from memory that unschedules the read stream sending it on a chosen read, as a body
// stream keeping an upload inside a bandwidth budget does.
class PausingBody : public InputStream {
public:
    PausingBody(const std::string& bytes, int pauseOnRead)
        : bytes_(InputStream::inputStreamWithData(dataFromString(bytes)))
        , pauseOnRead_(pauseOnRead)
    {
    }

    std::weak_ptr<HttpReadStream> sender;
    int reads = 0;
    // What the reads before the pausing one gave.
    std::uint64_t bytesBeforePause = 0;

    long read(std::uint8_t* buffer, size_t maxLength) override
    {
        ++reads;
        if (reads == pauseOnRead_)
            if (auto stream = sender.lock())
                stream->unscheduleFromRunLoop(RunLoop::main(), kDefaultRunLoopMode);
        long n = bytes_->read(buffer, maxLength);
        if (reads < pauseOnRead_ && n > 0)
            bytesBeforePause += std::uint64_t(n);
        return n;
    }
    bool open() override { return bytes_->open(); }
    void close() override { bytes_->close(); }
    bool hasBytesAvailable() const override { return bytes_->hasBytesAvailable(); }
    Status streamStatus() const override { return bytes_->streamStatus(); }
    const std::optional<Error>& streamError() const override { return bytes_->streamError(); }
    std::optional<std::uint64_t> length() const override { return bytes_->length(); }

private:
    std::shared_ptr<InputStream> bytes_;
    int pauseOnRead_;
};

} // namespace

TEST(HttpReadStreamUpload, PausedStreamSendsNoMoreOfTheBodyUntilScheduledAgain)
{
    // Far more than the socket buffers hold, so a stream that kept sending would show it.
    std::string body(4 << 20, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char('a' + (i * 7 + i / 251) % 26);
    for (int pauseOnRead : { 1, 3 }) {
        SCOPED_TRACE("paused on read " + std::to_string(pauseOnRead));
        UploadServer server;
        auto source = std::make_shared<PausingBody>(body, pauseOnRead);
        auto stream = HttpReadStream::streamForStreamedHTTPRequest(HttpMessage::request("POST", server.url("/up")), source);
        source->sender = stream;
        StreamRun run;
        startStream(run, stream);
        ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return source->reads >= pauseOnRead; }));
        // The bytes read before the pause went out in full; the pausing read's bytes wait.
        EXPECT_EQ(stream->bytesWritten(), source->bytesBeforePause);
        for (int i = 0; i < 5; ++i)
            pf::test::runMainLoopOnce();
        EXPECT_EQ(source->reads, pauseOnRead);
        EXPECT_EQ(stream->bytesWritten(), source->bytesBeforePause);
        EXPECT_LE(server.bodyBytesReceived(), source->bytesBeforePause);
        EXPECT_FALSE(run.done());

        stream->scheduleInRunLoop(RunLoop::main(), kDefaultRunLoopMode);
        ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return run.done(); }));
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.body, "received " + std::to_string(body.size()));
        EXPECT_EQ(stream->bytesWritten(), body.size());
        EXPECT_TRUE(server.body() == body);
        stream->close();
    }
}
