#include "platform/net/HttpConnection.h"
#include "platform/net/NetErrors.h"
#include "platform/net/TlsContext.h"
#include "tests/platform/net/StreamTestSupport.h"
#include "tests/support/ConnectProxy.h"
#include "tests/support/SecureOrigin.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

using namespace pf;
using namespace tk::test;

namespace {

// Basic credentials for "ada" and "s3cret-Pa55".
constexpr const char* kCredentials = "Basic YWRhOnMzY3JldC1QYTU1";

class ProxyTunnelAuth : public ::testing::Test {
protected:
    void SetUp() override { TlsContext::addTrustedCertificate(TlsIdentity::certificateWithPEM(certificates.authority().certificate)); }
    void TearDown() override
    {
        TlsContext::removeAllTrustedCertificates();
        HttpConnection::closeAllIdleConnections();
    }

    static std::shared_ptr<HttpReadStream> tunnelledStream(const std::string& method, const std::string& url, int proxyPort,
        const std::string& proxyAuthorization = "")
    {
        auto message = HttpMessage::request(method, url);
        if (!proxyAuthorization.empty())
            message.setHeaderField("Proxy-Authorization", proxyAuthorization);
        auto stream = HttpReadStream::streamForHTTPRequest(message);
        stream->setProxy({ kProxyTypeHTTP, "127.0.0.1", proxyPort, "" });
        stream->setAttemptPersistentConnection(true);
        stream->setStreamID(41);
        return stream;
    }

    TestCertificates certificates;
};

} // namespace

// The proxy's 407 is the stream's response; the credentials then go on the next CONNECT, on the
// same socket when the proxy kept it open and on a new one when it closed it.
TEST_F(ProxyTunnelAuth, ARefusedConnectIsTheResponseAndCredentialsGoOnTheNextConnect)
{
    struct Case {
        const char* method;
        bool proxyCloses;
    };
    for (Case c : { Case { "GET", false }, Case { "GET", true }, Case { "HEAD", false } }) {
        SCOPED_TRACE(testing::Message() << c.method << (c.proxyCloses ? ", proxy closes" : ", proxy keeps the connection"));
        SecureOrigin origin(certificates);
        ConnectProxy proxy;
        proxy.requireAuthorization(kCredentials, c.proxyCloses);

        StreamRun refused;
        runStream(refused, tunnelledStream(c.method, origin.url("/x"), proxy.port()));
        ASSERT_TRUE(refused.ended) << (refused.stream->streamError() ? refused.stream->streamError()->localizedDescription() : "");
        auto head = refused.stream->responseHeader();
        ASSERT_TRUE(head);
        EXPECT_EQ(head->statusCode(), 407);
        EXPECT_EQ(head->headerField("Proxy-Authenticate"), "Basic realm=\"" + std::string(ConnectProxy::kRealm) + "\"");
        // The answer's body is framed as usual, even for a HEAD request that never went out.
        EXPECT_EQ(refused.body, "credentials needed");

        StreamRun tunnelled;
        runStream(tunnelled, tunnelledStream(c.method, origin.url("/x"), proxy.port(), kCredentials));
        ASSERT_TRUE(tunnelled.ended) << (tunnelled.stream->streamError() ? tunnelled.stream->streamError()->localizedDescription() : "");
        EXPECT_EQ(tunnelled.stream->responseHeader()->statusCode(), 200);
        EXPECT_EQ(tunnelled.body, c.method == std::string("HEAD") ? "" : "secret for /x");
        refused.stream->close(); // after the next stream took its connection, as a client replacing it does
        EXPECT_EQ(tunnelled.stream->reusedConnection(), !c.proxyCloses);
        EXPECT_EQ(proxy.connectionCount(), c.proxyCloses ? 2 : 1);

        EXPECT_EQ(proxy.requestLines(), std::vector<std::string>(2, "CONNECT " + origin.authority() + " HTTP/1.1"));
        EXPECT_EQ(proxy.authorizations(), (std::vector<std::string> { "", kCredentials }));
        // The request inside the tunnel carries no proxy credentials.
        ASSERT_EQ(origin.requests().size(), 1u);
        EXPECT_FALSE(origin.requests()[0].headers.contains("Proxy-Authorization"));
        HttpConnection::closeAllIdleConnections();
    }
}

TEST_F(ProxyTunnelAuth, OtherRefusalsAndMalformedCredentialsAreErrors)
{
    // A proxy that cannot reach the origin answers 502: an error, not a response.
    ConnectProxy proxy;
    StreamRun unreachable;
    runStream(unreachable, tunnelledStream("GET", "https://unreachable.test/", proxy.port()));
    ASSERT_TRUE(unreachable.failed);
    EXPECT_EQ(unreachable.stream->streamError()->domain, kCFNetworkErrorDomain);
    EXPECT_EQ(unreachable.stream->streamError()->code, NetErrorCode::HTTPSProxyUnexpectedResponseToCONNECT);

    // Credentials that would end the CONNECT's head early are refused before anything is sent.
    StreamRun split;
    runStream(split, tunnelledStream("GET", "https://127.0.0.1:1/", proxy.port(), "Basic x\r\nX-Injected: 1"));
    ASSERT_TRUE(split.failed);
    EXPECT_EQ(split.stream->streamError()->code, NetErrorCode::BadURL);
    EXPECT_EQ(proxy.requestLines().size(), 1u);
}
