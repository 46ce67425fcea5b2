#include "platform/net/HttpConnection.h"
#include "platform/net/NetErrors.h"
#include "tests/platform/net/StreamTestSupport.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

using namespace pf;
using namespace tk::test;

namespace {

std::shared_ptr<HttpReadStream> persistentStream(const std::string& url, std::int64_t id)
{
    auto stream = getStream(url);
    stream->setAttemptPersistentConnection(true);
    stream->setStreamID(id);
    return stream;
}

// Serves `answers` requests on each connection (numbering the responses), then closes it.
TestServer::Handler numberedAnswers(std::atomic<int>& counter, int answers)
{
    return [&counter, answers](TestPeer& peer) {
        for (int i = 0; i < answers && peer.readRequest(); ++i) {
            std::string body = "response " + std::to_string(++counter);
            peer.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        }
    };
}

class PersistentConnection : public ::testing::Test {
protected:
    void TearDown() override { HttpConnection::closeAllIdleConnections(); }
};

} // namespace

TEST_F(PersistentConnection, StreamsWithTheSameIdShareOneSocket)
{
    std::atomic<int> counter { 0 };
    TestServer server(numberedAnswers(counter, 100));
    StreamRun first;
    runStream(first, persistentStream(server.url("/1"), 7));
    ASSERT_TRUE(first.ended);
    EXPECT_FALSE(first.stream->reusedConnection());
    // The next stream opens before the first one is closed, as a client replacing it would.
    StreamRun second;
    runStream(second, persistentStream(server.url("/2"), 7));
    first.stream->close();
    ASSERT_TRUE(second.ended);
    EXPECT_TRUE(second.stream->reusedConnection());
    EXPECT_EQ(second.body, "response 2");
    EXPECT_EQ(server.connectionCount(), 1);

    StreamRun other;
    runStream(other, persistentStream(server.url("/3"), 8));
    ASSERT_TRUE(other.ended);
    EXPECT_FALSE(other.stream->reusedConnection());
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(PersistentConnection, ResponsesThatForbidReuseGetAFreshSocket)
{
    struct Case {
        const char* name;
        std::string response;
        bool persistent;
        int connections;
    };
    const std::vector<Case> cases = {
        { "connection close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx", true, 2 },
        { "http 1.0", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", true, 2 },
        { "not asked", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", false, 2 },
        { "reusable", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", true, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server([&](TestPeer& peer) {
            while (peer.readRequest())
                if (!peer.send(c.response))
                    return;
        });
        for (int i = 0; i < 2; ++i) {
            StreamRun run;
            auto stream = persistentStream(server.url(), 11);
            stream->setAttemptPersistentConnection(c.persistent);
            runStream(run, stream);
            ASSERT_TRUE(run.ended);
            EXPECT_EQ(run.body, "x");
        }
        EXPECT_EQ(server.connectionCount(), c.connections);
        HttpConnection::closeAllIdleConnections();
    }
}

TEST_F(PersistentConnection, ServerClosingAnIdleConnectionIsNoticed)
{
    // The server answers one request per connection and closes it: the pooled socket is found
    // closed when the next stream wants it, and that stream goes out on a new one.
    std::atomic<int> counter { 0 }, closed { 0 };
    TestServer server([&](TestPeer& peer) {
        numberedAnswers(counter, 1)(peer);
        peer.close();
        ++closed;
    });
    StreamRun first;
    runStream(first, persistentStream(server.url(), 21));
    ASSERT_TRUE(first.ended);
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return closed == 1; }));
    StreamRun second;
    runStream(second, persistentStream(server.url(), 21));
    ASSERT_TRUE(second.ended);
    EXPECT_FALSE(second.stream->reusedConnection());
    EXPECT_EQ(second.body, "response 2");
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(PersistentConnection, ServerClosingAfterTheRequestIsReportedAsConnectionLost)
{
    // Reuse succeeds, but the server drops the request it was sent: a lost connection, which the
    // client may retry on a new one.
    std::atomic<int> served { 0 };
    TestServer server([&](TestPeer& peer) {
        if (peer.readRequest()) {
            ++served;
            peer.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        }
        peer.readRequest();
    });
    StreamRun first;
    runStream(first, persistentStream(server.url(), 31));
    ASSERT_TRUE(first.ended);
    StreamRun second;
    runStream(second, persistentStream(server.url(), 31));
    ASSERT_TRUE(second.failed);
    EXPECT_TRUE(second.stream->reusedConnection());
    EXPECT_EQ(second.stream->streamError()->domain, kCFNetworkErrorDomain);
    EXPECT_EQ(second.stream->streamError()->code, NetErrorCode::NetworkConnectionLost);
}

// Closing a finished stream keeps the connection it pooled for the next stream with its id; a
// client that asks for it to be dropped gets a fresh socket next time.
TEST_F(PersistentConnection, ClosingAFinishedStreamKeepsItsPooledConnectionUnlessDropped)
{
    for (bool drop : { false, true }) {
        SCOPED_TRACE(drop ? "dropped" : "closed");
        std::atomic<int> counter { 0 };
        TestServer server(numberedAnswers(counter, 100));
        StreamRun first;
        runStream(first, persistentStream(server.url(), 41));
        ASSERT_TRUE(first.ended);
        EXPECT_EQ(HttpConnection::idleConnectionCount(), 1u);
        if (drop)
            first.stream->dropPooledConnection();
        first.stream->close();
        EXPECT_EQ(HttpConnection::idleConnectionCount(), drop ? 0u : 1u);
        StreamRun second;
        runStream(second, persistentStream(server.url(), 41));
        ASSERT_TRUE(second.ended);
        EXPECT_EQ(second.stream->reusedConnection(), !drop);
        EXPECT_EQ(server.connectionCount(), drop ? 2 : 1);
        second.stream->close();
        HttpConnection::closeAllIdleConnections();
    }
}
