/*
 * Drives HttpReadStream against a TestServer whose handler runs on its own thread. runStream and
 * startStream, from StreamTestSupport, schedule the stream on the main run loop and record its
 * events, body and end or failure in a StreamRun. The tests cover body framing, uploads, a
 * response head split into single bytes, error domains and codes, refused connections, bad URLs, a
 * stalled body, and unscheduling from the run loop while a response is pending.
 */
#include "platform/net/HttpReadStream.h"
#include "platform/net/NetErrors.h"
#include "tests/platform/net/StreamTestSupport.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <cstdio>
#include <fstream>

using namespace pf;
using namespace tk::test;


// Each case gets its own server, so connections never carry over between cases.
TEST(HttpReadStream, ReadsEveryBodyFraming)
{
    struct Case {
        const char* name;
        std::string response;
        // When true the handler returns after sending, so the body ends with the connection.
        // Otherwise the server waits for the client, and the stream must stop at the framing's
        // end.
        bool closeAfter;
        std::string body;
    };
    // Chunk sizes are hex, and a trailer field after the zero chunk is consumed rather than
    // delivered. A gzip body arrives still encoded, and a 302 body is delivered rather than
    // followed.
    const std::vector<Case> cases = {
        { "content length", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world", false, "hello world" },
        { "chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nhello \r\n5\r\nworld\r\n0\r\nX-T: 1\r\n\r\n", false, "hello world" },
        { "until close", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nhello world", true, "hello world" },
        { "empty", "HTTP/1.1 204 No Content\r\n\r\n", false, "" },
        { "gzip untouched", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\n" + std::string("\x1f\x8b\x08\x00", 4), false, std::string("\x1f\x8b\x08\x00", 4) },
        { "redirect not followed", "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 5\r\n\r\nmoved", false, "moved" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server([&](TestPeer& peer) {
            if (peer.readRequest()) {
                peer.send(c.response);
                if (!c.closeAfter)
                    peer.waitForClientClose();
            }
        });
        StreamRun run;
        runStream(run, getStream(server.url("/path?q=1")));
        // On failure the message shows the stream's error description.
        ASSERT_TRUE(run.ended) << (run.stream->streamError() ? run.stream->streamError()->localizedDescription() : "no end");
        EXPECT_EQ(run.body, c.body);
        ASSERT_TRUE(run.stream->responseHeader());
        EXPECT_TRUE(run.stream->responseHeader()->isHeaderComplete());
        EXPECT_EQ(run.stream->streamStatus(), HttpReadStream::Status::AtEnd);
        // The final event must be EndEncountered, with no event after it.
        EXPECT_EQ(run.events.back(), HttpReadStream::EndEncountered);
        run.stream->close();
    }
}

TEST(HttpReadStream, SendsTheRequestHeadAndBodyAndCountsBytesWritten)
{
    // This body is far larger than the other cases, so the file stream must be read to its end
    // rather than in one piece.
    std::string bigBody(300000, 'b');
    std::string path = ::testing::TempDir() + "/netlayer-body.bin";
    std::ofstream(path, std::ios::binary) << bigBody;
    std::mutex mutex;
    // received is filled on the server thread and read here, hence the mutex.
    std::vector<ReceivedRequest> received;
    TestServer server([&](TestPeer& peer) {
        while (auto request = peer.readRequest()) {
            {
                std::lock_guard lock(mutex);
                received.push_back(*request);
            }
            peer.send("HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok");
        }
    });
    struct Case {
        const char* name;
        std::shared_ptr<InputStream> stream;
        std::string body;
    };
    // A null stream means the body is set on the message itself.
    const std::vector<Case> cases = {
        { "message body", nullptr, "a=1&b=2" },
        { "memory stream", InputStream::inputStreamWithData(dataFromString("from memory")), "from memory" },
        { "file stream", InputStream::inputStreamWithFileAtPath(path), bigBody },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpMessage request = HttpMessage::request("POST", server.url("/upload?x=y"));
        request.setHeaderField("Content-Type", "text/plain");
        request.setHeaderField("X-Custom", "value");
        std::shared_ptr<HttpReadStream> stream;
        if (c.stream) {
            // The body comes from the InputStream instead of the message.
            stream = HttpReadStream::streamForStreamedHTTPRequest(request, c.stream);
        } else {
            request.setBody(dataFromString(c.body));
            stream = HttpReadStream::streamForHTTPRequest(request);
        }
        StreamRun run;
        runStream(run, stream);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.body, "ok");
        EXPECT_EQ(stream->responseHeader()->statusCode(), 201);
        // bytesWritten counts body bytes only: it equals the body size, with the head excluded.
        EXPECT_EQ(stream->bytesWritten(), c.body.size());
        std::lock_guard lock(mutex);
        // back() is the request this case just sent, since cases run one after another.
        const ReceivedRequest& got = received.back();
        EXPECT_EQ(got.method, "POST");
        EXPECT_EQ(got.target, "/upload?x=y");
        EXPECT_EQ(got.version, "HTTP/1.1");
        // The Host field carries the port because it is not the scheme's default.
        EXPECT_EQ(got.headers.value("Host"), "127.0.0.1:" + std::to_string(server.port()));
        EXPECT_EQ(got.headers.value("X-Custom"), "value");
        EXPECT_EQ(got.body, c.body);
        stream->close();
    }
    std::remove(path.c_str());
}

TEST(HttpReadStream, ResponseHeadSplitAcrossManyReads)
{
    const std::string response = "HTTP/1.1 200 Fine\r\nX-One: 1\r\nX-Two: 2\r\nContent-Length: 3\r\n\r\nabc";
    TestServer server([&](TestPeer& peer) {
        if (!peer.readRequest())
            return;
        // Each byte goes in its own send, so the head parser must resume across reads. A failed
        // send means the client has gone, and the handler stops.
        for (char c : response)
            if (!peer.send(std::string(1, c)))
                return;
        peer.waitForClientClose();
    });
    StreamRun run;
    runStream(run, getStream(server.url()));
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.body, "abc");
    EXPECT_EQ(run.stream->responseHeader()->statusLine(), "HTTP/1.1 200 Fine");
    // headerField ignores case.
    EXPECT_EQ(run.stream->responseHeader()->headerField("x-two"), "2");
}

TEST(HttpReadStream, ErrorsCarryTheirDomainAndCode)
{
    struct Case {
        const char* name;
        std::function<void(TestPeer&)> handler;
        const char* domain;
        long code;
    };
    const std::vector<Case> cases = {
        { "closed before answering", [](TestPeer& peer) { peer.readRequest(); }, kCFNetworkErrorDomain, NetErrorCode::NetworkConnectionLost },
        { "truncated body", [](TestPeer& peer) { peer.readRequest(); peer.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"); }, kCFNetworkErrorDomain, NetErrorCode::NetworkConnectionLost },
        { "not http", [](TestPeer& peer) { peer.readRequest(); peer.send("SSH-2.0-Server\r\n"); peer.waitForClientClose(); }, kCFNetworkErrorDomain, NetErrorCode::HTTPParseFailure },
        { "endless headers", [](TestPeer& peer) {
             peer.readRequest();
             peer.send("HTTP/1.1 200 OK\r\n");
             for (int i = 0; i < 100000 && peer.send("X-Endless-" + std::to_string(i) + ": and so on\r\n"); ++i) { }
         }, kCFNetworkErrorDomain, NetErrorCode::HTTPParseFailure },
        { "endless chunk size", [](TestPeer& peer) {
             peer.readRequest();
             peer.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
             for (int i = 0; i < 100000 && peer.send(std::string(64, 'f')); ++i) { }
         }, kCFNetworkErrorDomain, NetErrorCode::HTTPParseFailure },
        { "10 GB chunk cut short", [](TestPeer& peer) {
             peer.readRequest();
             peer.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n280000000\r\n" + std::string(1 << 20, 'z'));
         }, kCFNetworkErrorDomain, NetErrorCode::NetworkConnectionLost },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server(c.handler);
        StreamRun run;
        runStream(run, getStream(server.url()));
        ASSERT_TRUE(run.failed);
        EXPECT_EQ(run.stream->streamStatus(), HttpReadStream::Status::Error);
        EXPECT_EQ(run.stream->streamError()->domain, c.domain);
        EXPECT_EQ(run.stream->streamError()->code, c.code) << run.stream->streamError()->localizedDescription();
        std::uint8_t byte;
        // After an error, read keeps returning -1.
        EXPECT_EQ(run.stream->read(&byte, 1), -1);
        run.stream->close();
    }
}

TEST(HttpReadStream, RefusedConnectionIsAPosixError)
{
    // The server is destroyed before the fetch, so nothing is expected to listen on its port. The
    // error is then ECONNREFUSED in the POSIX domain.
    int port;
    {
        TestServer server([](TestPeer&) { });
        port = server.port();
    }
    StreamRun run;
    runStream(run, getStream("http://127.0.0.1:" + std::to_string(port) + "/"));
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.stream->streamError()->domain, kPOSIXErrorDomain);
    EXPECT_EQ(run.stream->streamError()->code, ECONNREFUSED);
}

TEST(HttpReadStream, BadURLFails)
{
    // An unsupported scheme, text that is not a URL and an empty host all give BadURL.
    for (const char* url : { "ftp://127.0.0.1/", "not a url", "http:///nohost" }) {
        SCOPED_TRACE(url);
        StreamRun run;
        runStream(run, getStream(url));
        ASSERT_TRUE(run.failed);
        EXPECT_EQ(run.stream->streamError()->code, NetErrorCode::BadURL);
    }
}

TEST(HttpReadStream, StalledBodyHoldsWhatArrivedAndKeepsWaiting)
{
    TestServer server([&](TestPeer& peer) {
        peer.readRequest();
        peer.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
        peer.waitForClientClose();
    });
    StreamRun run;
    startStream(run, getStream(server.url()));
    // The three bytes arrive before the whole Content-Length, so partial data is delivered as it
    // comes.
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return run.body == "abc"; }));
    // Nothing more arrives: the stream stays in its reading state with no further events.
    pf::test::runMainLoopOnce();
    // The stream stays in Reading with no error event.
    EXPECT_EQ(run.stream->streamStatus(), HttpReadStream::Status::Reading);
    EXPECT_FALSE(run.done());
    // close works from the Reading state and moves the stream to Closed.
    run.stream->close();
    EXPECT_EQ(run.stream->streamStatus(), HttpReadStream::Status::Closed);
}

TEST(HttpReadStream, UnscheduledStreamWaitsUntilScheduledAgain)
{
    std::atomic<bool> requestSeen { false }, answered { false };
    std::atomic<bool> parked { false };
    TestServer server([&](TestPeer& peer) {
        if (peer.readRequest()) {
            requestSeen = true;
            // The server answers only after the stream is parked, so the response cannot be
            // delivered before the unschedule.
            while (!parked)
                std::this_thread::yield();
            peer.send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nparked");
            answered = true;
            peer.waitForClientClose();
        }
    });
    StreamRun run;
    startStream(run, getStream(server.url()));
    // Once the request is on its way, park the stream: the answer waits in the socket.
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return requestSeen.load(); }));
    // Unscheduling comes before parked is set. That order keeps the answer waiting in the socket.
    run.stream->unscheduleFromRunLoop(RunLoop::main(), kDefaultRunLoopMode);
    parked = true;
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return answered.load(); }));
    // Several turns of the loop with no events show that nothing is delivered while the stream is
    // unscheduled.
    for (int i = 0; i < 5; ++i)
        pf::test::runMainLoopOnce();
    EXPECT_TRUE(run.events.empty());
    // Scheduling it again delivers the buffered answer through to the end.
    run.stream->scheduleInRunLoop(RunLoop::main(), kDefaultRunLoopMode);
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return run.done(); }));
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.body, "parked");
}
