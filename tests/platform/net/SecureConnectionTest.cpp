/*
 * Checks how HttpReadStream handles TLS against local TestServer instances that run on OpenSSL
 * server contexts built by TestCertificates: chain and host-name checks, the server name sent in
 * the handshake, client identities from PEM and PKCS#12, and routing through CONNECT, plain HTTP
 * and SOCKS5 proxies. Each test builds an SSL_CTX, hands it to a TestServer, frees its own
 * pointer, then drives one stream to completion with runStream and inspects the body or the stream
 * error. The fixture makes the test authority trusted for each test. Trust is process-wide, so
 * TearDown removes it and closes idle pooled connections.
 */
#include "platform/net/HttpConnection.h"
#include "platform/net/NetErrors.h"
#include "platform/net/TlsContext.h"
#include "tests/platform/net/StreamTestSupport.h"
#include "tests/support/ConnectProxy.h"
#include "tests/support/Socks5Proxy.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

using namespace pf;
using namespace tk::test;

namespace {

// Serves every request that arrives on one connection, not just the first, so kept-alive
// connections keep working. It stops when no further request can be read or a send fails. Each
// body is "secret for " plus the request target, so "/doc" gives the 15-byte body "secret for
// /doc" with Content-Length: 15.
TestServer::Handler answerOk()
{
    return [](TestPeer& peer) {
        while (auto request = peer.readRequest()) {
            std::string body = "secret for " + request->target;
            if (!peer.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body))
                return;
        }
    };
}

class SecureConnection : public ::testing::Test {
protected:
    void SetUp() override { TlsContext::addTrustedCertificate(TlsIdentity::certificateWithPEM(certificates.authority().certificate)); }
    void TearDown() override
    {
        TlsContext::removeAllTrustedCertificates();
        HttpConnection::closeAllIdleConnections();
    }

    // Starts from a plain GET stream and changes only whether the certificate chain is validated.
    // Every other TLS setting keeps its default.
    std::shared_ptr<HttpReadStream> secureStream(const std::string& url, bool validate)
    {
        auto stream = getStream(url);
        TlsSettings settings;
        settings.validatesCertificateChain = validate;
        stream->setTlsSettings(settings);
        return stream;
    }

    TestCertificates certificates;
};

} // namespace

TEST_F(SecureConnection, CertificateValidation)
{
    struct Case {
        const char* name;
        PemPair pair;
        const char* host;
        bool validate;
        bool accepted;
    };
    const std::vector<Case> cases = {
        { "trusted, address", certificates.serverCertificate({ "localhost" }, { "127.0.0.1" }), "127.0.0.1", true, true },
        { "trusted, name", certificates.serverCertificate({ "localhost" }, {}), "localhost", true, true },
        { "self-signed refused", certificates.selfSignedCertificate(), "127.0.0.1", true, false },
        { "self-signed accepted without validation", certificates.selfSignedCertificate(), "127.0.0.1", false, true },
        { "wrong host name refused", certificates.serverCertificate({ "other.example" }, {}), "localhost", true, false },
        { "wrong host name accepted without validation", certificates.serverCertificate({ "other.example" }, {}), "localhost", false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own context and server, so one case's certificate never serves
        // another case.
        SSL_CTX* context = certificates.serverContext(c.pair);
        TestServer server(answerOk(), context);
        SSL_CTX_free(context);
        StreamRun run;
        // The host in the URL is the name the certificate is checked against, which is why the
        // case carries it.
        runStream(run, secureStream("https://" + std::string(c.host) + ":" + std::to_string(server.port()) + "/doc", c.validate));
        if (c.accepted) {
            ASSERT_TRUE(run.ended) << (run.stream->streamError() ? run.stream->streamError()->localizedDescription() : "");
            EXPECT_EQ(run.body, "secret for /doc");
        } else {
            // A refused certificate ends the stream as a failure with an OSStatus-domain error,
            // not as an HTTP response.
            ASSERT_TRUE(run.failed);
            EXPECT_EQ(run.stream->streamError()->domain, kOSStatusErrorDomain);
            EXPECT_EQ(run.stream->streamError()->code, NetErrorCode::TLSCertificateChainInvalid);
            EXPECT_NE(run.stream->streamError()->localizedDescription().find("certificate"), std::string::npos);
        }
        // Closes the stream before this case's server is destroyed at the end of the iteration.
        run.stream->close();
    }
}

TEST_F(SecureConnection, ServerNameIndicationCarriesTheHost)
{
    SSL_CTX* context = certificates.serverContext(certificates.serverCertificate({ "localhost" }, {}));
    // Static because the callback below is a captureless lambda turned into a plain function
    // pointer with unary +. Such a function cannot capture locals.
    static std::string seenName;
    // The callback goes on the context before TestServer is built from it.
    SSL_CTX_set_tlsext_servername_callback(context, +[](SSL* ssl, int*, void*) {
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        // SSL_get_servername gives null when the client sent no name. An empty string then makes
        // the check below fail instead of crashing.
        seenName = name ? name : "";
        return SSL_TLSEXT_ERR_OK;
    });
    TestServer server(answerOk(), context);
    SSL_CTX_free(context);
    StreamRun run;
    runStream(run, secureStream("https://localhost:" + std::to_string(server.port()) + "/", true));
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(seenName, "localhost");
}

TEST_F(SecureConnection, ClientCertificateWithItsChain)
{
    // The trailing true asks serverContext for a server that the next stream, which has no client
    // identity, cannot complete a handshake with.
    SSL_CTX* context = certificates.serverContext(certificates.serverCertificate({ "localhost" }, { "127.0.0.1" }), true);
    TestServer server(answerOk(), context);
    SSL_CTX_free(context);
    PemPair client = certificates.clientCertificate();

    StreamRun without;
    runStream(without, secureStream(server.url("/a"), true));
    ASSERT_TRUE(without.failed);
    EXPECT_EQ(without.stream->streamError()->domain, kOSStatusErrorDomain);

    auto stream = getStream(server.url("/b"));
    TlsSettings settings;
    settings.clientIdentity = TlsIdentity::identityWithPEM(client.certificate, client.privateKey);
    // The authority certificate is sent along with the client's own certificate as its chain.
    settings.clientCertificateChain = { TlsIdentity::certificateWithPEM(certificates.authority().certificate) };
    ASSERT_TRUE(settings.clientIdentity);
    stream->setTlsSettings(settings);
    StreamRun with;
    runStream(with, stream);
    ASSERT_TRUE(with.ended) << (with.stream->streamError() ? with.stream->streamError()->localizedDescription() : "");
    EXPECT_EQ(with.body, "secret for /b");

    // The same identity and chain from a PKCS#12 archive.
    auto fromArchive = TlsIdentity::identityAndChainWithPKCS12(dataFromString(certificates.pkcs12(client, "pw")), "pw");
    ASSERT_EQ(fromArchive.size(), 2u);
    EXPECT_TRUE(fromArchive[0]->hasPrivateKey());
    EXPECT_FALSE(fromArchive[1]->hasPrivateKey());
    EXPECT_TRUE(TlsIdentity::identityAndChainWithPKCS12(dataFromString(certificates.pkcs12(client, "pw")), "wrong").empty());
    auto archived = getStream(server.url("/c"));
    TlsSettings archiveSettings;
    archiveSettings.clientIdentity = fromArchive[0];
    archiveSettings.clientCertificateChain = { fromArchive[1] };
    archived->setTlsSettings(archiveSettings);
    StreamRun withArchive;
    runStream(withArchive, archived);
    ASSERT_TRUE(withArchive.ended);
    EXPECT_EQ(withArchive.body, "secret for /c");

    // A certificate whose key does not match is no identity.
    EXPECT_FALSE(TlsIdentity::identityWithPEM(client.certificate, certificates.authority().privateKey));
}

TEST_F(SecureConnection, ThroughAConnectProxy)
{
    SSL_CTX* context = certificates.serverContext(certificates.serverCertificate({ "localhost" }, {}));
    TestServer server(answerOk(), context);
    SSL_CTX_free(context);
    ConnectProxy proxy;
    auto stream = secureStream("https://localhost:" + std::to_string(server.port()) + "/tunnelled", true);
    // With an HTTPS proxy, TLS still runs end to end inside the tunnel. The certificate is checked
    // against localhost, the host in the URL, not against the proxy.
    stream->setProxy({ kProxyTypeHTTPS, "127.0.0.1", proxy.port(), "" });
    StreamRun run;
    runStream(run, stream);
    ASSERT_TRUE(run.ended) << (run.stream->streamError() ? run.stream->streamError()->localizedDescription() : "");
    EXPECT_EQ(run.body, "secret for /tunnelled");
    ASSERT_EQ(proxy.requestLines().size(), 1u);
    EXPECT_EQ(proxy.requestLines()[0], "CONNECT localhost:" + std::to_string(server.port()) + " HTTP/1.1");
}

TEST_F(SecureConnection, PlainRequestsGoToAnHttpProxyInAbsoluteForm)
{
    ConnectProxy proxy;
    auto stream = getStream("http://origin.test:8080/page?x=1");
    stream->setProxy({ kProxyTypeHTTP, "127.0.0.1", proxy.port(), "" });
    StreamRun run;
    runStream(run, stream);
    ASSERT_TRUE(run.ended);
    // For plain http through an HTTP proxy, the request line carries the absolute URL, including
    // the port and the query. The expected body holds that line as the proxy received it.
    EXPECT_EQ(run.body, "proxied GET http://origin.test:8080/page?x=1 HTTP/1.1");
}

TEST_F(SecureConnection, ThroughASocks5Proxy)
{
    SSL_CTX* context = certificates.serverContext(certificates.serverCertificate({ "localhost" }, {}));
    TestServer secure(answerOk(), context);
    SSL_CTX_free(context);
    TestServer plain(answerOk());
    Socks5Proxy proxy;
    for (auto [url, validate] : { std::pair { secure.url("/s") , false }, std::pair { "http://localhost:" + std::to_string(plain.port()) + "/p", true } }) {
        SCOPED_TRACE(url);
        auto stream = secureStream(url, validate);
        stream->setProxy({ kProxyTypeSOCKS, "127.0.0.1", proxy.port(), "" });
        StreamRun run;
        runStream(run, stream);
        ASSERT_TRUE(run.ended) << (run.stream->streamError() ? run.stream->streamError()->localizedDescription() : "");
    }
    // Destinations are recorded in loop order. The host is passed to the proxy as written in the
    // URL, so "localhost" reaches it by name.
    EXPECT_EQ(proxy.destinations(), (std::vector<std::string> { "127.0.0.1:" + std::to_string(secure.port()), "localhost:" + std::to_string(plain.port()) }));

    // A destination the proxy cannot reach is reported as the proxy's refusal.
    auto stream = getStream("http://unreachable.test/");
    stream->setProxy({ kProxyTypeSOCKS, "127.0.0.1", proxy.port(), "" });
    StreamRun refused;
    runStream(refused, stream);
    ASSERT_TRUE(refused.failed);
    // The proxy's refusal to reach the destination surfaces as a CFNetwork-domain stream error,
    // not as an HTTP response.
    EXPECT_EQ(refused.stream->streamError()->domain, kCFNetworkErrorDomain);
    EXPECT_EQ(refused.stream->streamError()->code, NetErrorCode::SOCKS5BadResponseAddr);
}
