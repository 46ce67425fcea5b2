/*
 * Runs https requests through a local proxy that asks for Basic, Digest or NTLM credentials before
 * it opens a CONNECT tunnel to a TLS test origin. The fixture trusts the test authority, keeps
 * credentials in an in-memory keychain and clears the session's proxy credentials before and after
 * each test. Each test checks how many CONNECTs and connections the proxy saw, whether the tunnel
 * was opened, and that no Proxy-Authorization header ever reaches the origin. Credentials that
 * worked are cached for the session and sent up front on the next tunnel; wrong ones fail with a
 * 407 and are not cached; a delegate may also supply them on demand.
 */
#include "net/http/HttpRequest.h"
#include "tests/net/http/HttpTestSupport.h"
#include "tests/support/AuthServer.h"
#include "tests/support/SecureOrigin.h"
#include "tests/support/TestCertificates.h"

#include "platform/net/HttpConnection.h"
#include "platform/net/TlsContext.h"
#include "platform/security/Keychain.h"
#include "platform/security/MemoryKeychainBackend.h"

#include <gtest/gtest.h>

// https requests through an HTTP proxy that wants credentials for its CONNECT tunnel.

using namespace tk::test;
using Scheme = AuthServer::Scheme;

namespace {

constexpr const char* kUser = "ada";
constexpr const char* kPassword = "s3cret-Pa55";

class HttpProxyTunnelAuth : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearProxyEnvironment();
        // Credentials stored during a test go to memory rather than to the platform keychain.
        pf::Keychain::setBackend(std::make_shared<pf::MemoryKeychainBackend>());
        // Without the test authority, the TLS handshake with the origin inside the tunnel would be
        // refused.
        pf::TlsContext::addTrustedCertificate(pf::TlsIdentity::certificateWithPEM(certificates_.authority().certificate));
        forgetSession();
    }
    void TearDown() override
    {
        pf::TlsContext::removeAllTrustedCertificates();
        pf::HttpConnection::closeAllIdleConnections();
        forgetSession();
    }

    // Clears the session, then removes each cached proxy credential, so a scheme or case cannot be
    // helped by credentials another one left behind.
    static void forgetSession()
    {
        HttpRequest::clearSession();
        for (const auto& entry : HttpRequest::sessionProxyCredentialsStore())
            HttpRequest::removeProxyAuthenticationCredentialsFromSessionStore(entry.credentials);
    }

    // The proxy is set explicitly, so reaching the https origin needs a CONNECT tunnel through the
    // AuthServer.
    static std::shared_ptr<HttpRequest> tunnelledRequest(const SecureOrigin& origin, const AuthServer& proxy, const std::string& path)
    {
        auto request = HttpRequest::requestWithURL(*pf::URL::URLWithString(origin.url(path)));
        request->setProxyHost("127.0.0.1");
        request->setProxyPort(proxy.port());
        return request;
    }

    // The proxy header is meant only for the proxy; every request the origin received is checked
    // for it.
    static void expectNoProxyCredentialsReachedTheOrigin(const SecureOrigin& origin)
    {
        for (const auto& request : origin.requests())
            EXPECT_FALSE(request.headers.contains("Proxy-Authorization")) << request.target;
    }

    TestCertificates certificates_;
};

// Answers the proxy's question with the right credentials, once per request.
class ProxyCredentialsDelegate : public RecordingDelegate {
public:
    int asked = 0;
    bool answersProxyAuthenticationNeeded() const override { return true; }
    void proxyAuthenticationNeededForRequest(HttpRequest& request) override
    {
        ++asked;
        request.setProxyUsername(kUser);
        request.setProxyPassword(kPassword);
        request.retryUsingSuppliedCredentials();
    }
};

} // namespace

// Each scheme answers the proxy's 407 on a new CONNECT, whether the proxy keeps the refused
// connection open or closes it; NTLM's handshake runs on one connection.
TEST_F(HttpProxyTunnelAuth, EverySchemeOpensTheTunnelAfterTheChallenge)
{
    // connects is the expected number of CONNECT request lines, and proxyConnections the TCP
    // connections the proxy accepted. Basic and Digest need one refused and one authorized
    // CONNECT, so two; a proxy that closes after its challenge forces the second onto a new
    // connection. NTLM takes three CONNECTs on one connection.
    struct Case {
        Scheme scheme;
        bool proxyCloses;
        size_t connects;
        int proxyConnections;
    };
    for (Case c : { Case { Scheme::Basic, false, 2, 1 }, Case { Scheme::Basic, true, 2, 2 }, Case { Scheme::Digest, false, 2, 1 },
             Case { Scheme::Digest, true, 2, 2 }, Case { Scheme::NTLM, false, 3, 1 } }) {
        SCOPED_TRACE(testing::Message() << "scheme " << int(c.scheme) << (c.proxyCloses ? ", proxy closes" : ""));
        forgetSession();
        SecureOrigin origin(certificates_);
        AuthServer proxy(c.scheme, kUser, kPassword, true);
        proxy.setClosesAfterChallenge(c.proxyCloses);
        auto request = tunnelledRequest(origin, proxy, "/page");
        request->setProxyUsername(kUser);
        request->setProxyPassword(kPassword);
        request->setProxyDomain("WORKGROUP");
        auto delegate = std::make_shared<RecordingDelegate>();
        runRequest(request, delegate);
        ASSERT_FALSE(request->error()) << request->error()->localizedDescription();
        EXPECT_EQ(request->responseStatusCode(), 200);
        EXPECT_EQ(request->responseString(), "secret for /page");
        EXPECT_EQ(proxy.requestLines(), std::vector<std::string>(c.connects, "CONNECT " + origin.authority()));
        EXPECT_EQ(proxy.accepted(), 1);
        // A multi-step handshake must never be split across connections.
        EXPECT_EQ(proxy.handshakesAcrossConnections(), 0);
        EXPECT_EQ(proxy.connectionCount(), c.proxyConnections);
        EXPECT_EQ(origin.requests().size(), 1u);
        expectNoProxyCredentialsReachedTheOrigin(origin);
        EXPECT_EQ(delegate->count("finished"), 1);
        // Pooled connections to this case's servers are closed before those servers go away.
        pf::HttpConnection::closeAllIdleConnections();
    }
}

// Credentials that worked are kept for the session and sent with the first CONNECT of a later
// request on a new connection, which then needs no challenge.
TEST_F(HttpProxyTunnelAuth, SessionCredentialsGoOnTheNextConnectUpFront)
{
    for (Scheme scheme : { Scheme::Basic, Scheme::Digest }) {
        SCOPED_TRACE(int(scheme));
        forgetSession();
        SecureOrigin origin(certificates_);
        AuthServer proxy(scheme, kUser, kPassword, true);
        auto first = tunnelledRequest(origin, proxy, "/first");
        first->setProxyUsername(kUser);
        first->setProxyPassword(kPassword);
        runRequest(first, std::make_shared<RecordingDelegate>());
        ASSERT_EQ(first->responseStatusCode(), 200);
        // Only the credentials that succeeded are kept, as a single entry.
        ASSERT_EQ(HttpRequest::sessionProxyCredentialsStore().size(), 1u);
        EXPECT_EQ(proxy.authorizations().size(), 2u);

        pf::HttpConnection::closeAllIdleConnections(); // the next request needs a tunnel of its own
        auto second = tunnelledRequest(origin, proxy, "/second");
        runRequest(second, std::make_shared<RecordingDelegate>());
        EXPECT_EQ(second->responseString(), "secret for /second");
        auto authorizations = proxy.authorizations();
        ASSERT_EQ(authorizations.size(), 3u);
        EXPECT_EQ(authorizations[2].rfind(scheme == Scheme::Basic ? "Basic " : "Digest ", 0), 0u) << authorizations[2];
        EXPECT_EQ(proxy.accepted(), 2);
        expectNoProxyCredentialsReachedTheOrigin(origin);
    }
}

// Wrong credentials leave the request with an authentication error and the proxy's 407 status. No
// tunnel is accepted and nothing reaches the origin. At most three authorizations are tried, and
// nothing is cached for the session.
TEST_F(HttpProxyTunnelAuth, WrongCredentialsFailWithCodeThree)
{
    for (Scheme scheme : { Scheme::Basic, Scheme::Digest, Scheme::NTLM }) {
        SCOPED_TRACE(int(scheme));
        forgetSession();
        SecureOrigin origin(certificates_);
        AuthServer proxy(scheme, kUser, kPassword, true);
        auto request = tunnelledRequest(origin, proxy, "/wrong");
        request->setProxyUsername(kUser);
        request->setProxyPassword("wrong");
        request->setProxyDomain("WORKGROUP");
        auto delegate = std::make_shared<RecordingDelegate>();
        runRequest(request, delegate);
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code, AuthenticationErrorType);
        EXPECT_EQ(request->error()->localizedDescription(), "Authentication needed");
        EXPECT_EQ(request->responseStatusCode(), 407);
        EXPECT_EQ(proxy.accepted(), 0);
        EXPECT_LE(proxy.authorizations().size(), 3u);
        EXPECT_TRUE(origin.requests().empty());
        EXPECT_TRUE(HttpRequest::sessionProxyCredentialsStore().empty());
        pf::HttpConnection::closeAllIdleConnections();
    }
}

// No credentials are set beforehand, so the first 407 goes to the delegate, which must be asked
// exactly once before the tunnel opens.
TEST_F(HttpProxyTunnelAuth, DelegateSuppliesProxyCredentialsLater)
{
    SecureOrigin origin(certificates_);
    AuthServer proxy(Scheme::Digest, kUser, kPassword, true);
    auto request = tunnelledRequest(origin, proxy, "/later");
    auto delegate = std::make_shared<ProxyCredentialsDelegate>();
    runRequest(request, delegate);
    ASSERT_FALSE(request->error()) << request->error()->localizedDescription();
    EXPECT_EQ(request->responseString(), "secret for /later");
    EXPECT_EQ(delegate->asked, 1);
    EXPECT_EQ(proxy.accepted(), 1);
    expectNoProxyCredentialsReachedTheOrigin(origin);
}
