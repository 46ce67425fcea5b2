/*
 * Tests HttpRequest over TLS and through proxies, against servers run inside the test process. The
 * fixture trusts the test certificate authority before each test. After each test it forgets every
 * trusted certificate and closes idle pooled connections, so neither trust nor a kept-alive
 * connection carries over to the next test. One test pairs an authority-signed or self-signed
 * server certificate with the validation switch and checks whether the request is accepted. The
 * other sends plain requests to a local proxy, named either on the request or by a proxy
 * auto-config script read from a file, and checks the outcome when that script is missing or
 * throws.
 */
#include "net/http/HttpRequest.h"
#include "tests/net/http/HttpTestSupport.h"
#include "tests/support/ConnectProxy.h"
#include "tests/support/TestCertificates.h"

#include "platform/foundation/FileManager.h"
#include "platform/net/HttpConnection.h"
#include "platform/net/TlsContext.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

using namespace tk::test;

namespace {

class HttpRequestSecure : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears proxy settings from the environment, so the only proxies in play are the ones a
        // test sets on its request.
        clearProxyEnvironment();
        // Only certificates issued by this authority pass validation, which is why the self-signed
        // case below is rejected while validation is on.
        pf::TlsContext::addTrustedCertificate(pf::TlsIdentity::certificateWithPEM(certificates_.authority().certificate));
    }
    void TearDown() override
    {
        pf::TlsContext::removeAllTrustedCertificates();
        // A pooled connection left open could be handed to a later test whose server happens to
        // reuse the same port.
        pf::HttpConnection::closeAllIdleConnections();
    }

    // Answers every request on a connection with 200 and the body "secure " plus the target, so
    // "/s" gives "secure /s". It stops when the peer sends no more requests or a send fails, so
    // one kept-alive connection can serve several requests.
    static TestServer::Handler answer()
    {
        return [](TestPeer& peer) {
            while (auto request = peer.readRequest())
                if (!peer.send(httpResponse(200, "OK", "secure " + request->target)))
                    return;
        };
    }

    // Issues the authority, server and self-signed certificates, and builds the OpenSSL server
    // contexts from them.
    TestCertificates certificates_;
};

} // namespace

TEST_F(HttpRequestSecure, CertificateValidationAndItsSwitch)
{
    struct Case {
        const char* name;
        bool selfSigned;
        bool validate;
        bool accepted;
    };
    // Each case gives the certificate kind, the value of the validation switch and whether the
    // request should succeed; a self-signed certificate passes only when validation is off.
    for (const Case& c : { Case { "trusted", false, true, true }, Case { "self-signed", true, true, false },
                           Case { "self-signed, validation off", true, false, true } }) {
        SCOPED_TRACE(c.name);
        PemPair pair = c.selfSigned ? certificates_.selfSignedCertificate() : certificates_.serverCertificate({ "localhost" }, { "127.0.0.1" });
        // The test owns this context and frees it after the server's scope closes, because the
        // server uses it until it is destroyed.
        SSL_CTX* context = certificates_.serverContext(pair);
        {
            TestServer server(answer(), context);
            auto url = *pf::URL::URLWithString("https://127.0.0.1:" + std::to_string(server.port()) + "/s");
            auto delegate = std::make_shared<RecordingDelegate>();
            auto request = HttpRequest::requestWithURL(url);
            // Turning validation off is the only thing that lets the self-signed case through.
            request->setValidatesSecureCertificate(c.validate);
            runRequest(request, delegate);
            if (c.accepted) {
                EXPECT_EQ(request->responseString(), "secure /s");
            } else {
                // This is an ASSERT rather than an EXPECT, so the test stops here instead of
                // dereferencing a null error on the next lines.
                ASSERT_TRUE(request->error());
                EXPECT_EQ(request->error()->code, ConnectionFailureErrorType);
                EXPECT_EQ(request->error()->localizedDescription(),
                          "A connection failure occurred: SSL problem (possibly a bad/expired/self-signed certificate)");
            }
        }
        // Runs only after the inner block has destroyed the server, so no connection still refers
        // to the context when it is freed.
        SSL_CTX_free(context);
    }
}

TEST_F(HttpRequestSecure, ProxiesFromTheRequestAndFromAScript)
{
    // The proxy answers with the request line it received, prefixed by "proxied"; that reply shows
    // which requests went through it.
    ConnectProxy proxy;
    ScriptedServer origin([](const ReceivedRequest& r, int) { return httpResponse(200, "OK", "origin " + r.target); });

    auto direct = HttpRequest::requestWithURL(origin.URL("/plain"));
    direct->setProxyHost("127.0.0.1");
    direct->setProxyPort(proxy.port());
    auto delegate = std::make_shared<RecordingDelegate>();
    runRequest(direct, delegate);
    // An absolute URL in the echoed request line proves the request was sent in proxy form rather
    // than straight to the origin.
    EXPECT_EQ(direct->responseString(), "proxied GET " + origin.url("/plain") + " HTTP/1.1");
    EXPECT_EQ(direct->proxyType(), pf::kProxyTypeHTTP);

    // The scripts are written to a fresh temporary folder and read back through file URLs.
    auto folder = *pf::FileManager::createUniqueTemporaryDirectory("pac");
    pf::FileManager::writeContents(folder + "/proxy.pac",
        pf::dataFromString("function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:" + std::to_string(proxy.port()) + "\"; }"), false);
    // A script that throws cannot produce a proxy decision, and the request is expected to fail
    // rather than go direct.
    pf::FileManager::writeContents(folder + "/broken.pac", pf::dataFromString("function FindProxyForURL(url, host) { throw 1; }"), false);

    auto scripted = HttpRequest::requestWithURL(origin.URL("/script"));
    scripted->setPACurl(pf::URL::fileURLWithPath(folder + "/proxy.pac"));
    auto second = std::make_shared<RecordingDelegate>();
    runRequest(scripted, second);
    EXPECT_EQ(scripted->responseString(), "proxied GET " + origin.url("/script") + " HTTP/1.1");

    auto missing = HttpRequest::requestWithURL(origin.URL("/none"));
    // No file exists at this path; a missing script makes the request go straight to the origin,
    // as the check below shows.
    missing->setPACurl(pf::URL::fileURLWithPath(folder + "/absent.pac"));
    auto third = std::make_shared<RecordingDelegate>();
    runRequest(missing, third);
    EXPECT_EQ(missing->responseString(), "origin /none"); // an unreadable script means no proxy

    auto broken = HttpRequest::requestWithURL(origin.URL("/broken"));
    broken->setPACurl(pf::URL::fileURLWithPath(folder + "/broken.pac"));
    auto fourth = std::make_shared<RecordingDelegate>();
    runRequest(broken, fourth);
    ASSERT_TRUE(broken->error());
    // A failure while evaluating the script is reported as an error in building the request, not
    // as a connection failure.
    EXPECT_EQ(broken->error()->code, InternalErrorWhileBuildingRequestType);
    EXPECT_EQ(broken->error()->localizedDescription(), "Unable to obtain information on proxy servers needed for request");
    // Removes the temporary folder along with both scripts.
    pf::FileManager::removeItem(folder);
}
