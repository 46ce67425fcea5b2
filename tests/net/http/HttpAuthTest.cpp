/*
 * Tests HTTP authentication against a local AuthServer for Basic, Digest and NTLM, both as the
 * origin server and as a proxy. The cases cover credentials sent before or after a challenge,
 * refused credentials, credentials supplied later by a delegate or by a network queue's delegate,
 * synchronous requests, cancellation, keychain persistence, session-store matching, and keeping
 * the password out of logs and files. Each test starts from a fixture with no proxy environment, a
 * temporary app home, an in-memory keychain and emptied session stores. AskedDelegate answers
 * every credential question with the right user and password and retries the request.
 */
#include "net/http/HttpNetworkQueue.h"
#include "net/http/HttpRequest.h"
#include "tests/net/http/HttpTestSupport.h"
#include "tests/support/AuthServer.h"
#include "tests/platform/security/SecretServiceSession.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/net/HttpConnection.h"
#include "platform/security/Keychain.h"
#include "platform/security/MemoryKeychainBackend.h"

#include <gtest/gtest.h>

#include <thread>

#include <filesystem>

using namespace tk::test;
using Scheme = AuthServer::Scheme;

namespace {

constexpr const char* kUser = "ada";
constexpr const char* kPassword = "s3cret-Pa55";

class HttpAuthTest : public ::testing::Test {
protected:
    // Session credentials from an earlier test would let a request skip its challenge, so both
    // stores are emptied here. Proxy entries are removed one by one through their credentials
    // dictionary.
    void SetUp() override
    {
        clearProxyEnvironment();
        // Gives NoPasswordReachesTheLog a folder of its own to scan for the password.
        home_ = std::make_unique<TemporaryAppHome>("auth-home");
        // Keeps saved credentials inside the process; the Secret Service case of
        // PermanentCredentialsAreFoundInTheKeychain swaps in another backend.
        pf::Keychain::setBackend(std::make_shared<pf::MemoryKeychainBackend>());
        HttpRequest::clearSession();
        for (const auto& entry : HttpRequest::sessionProxyCredentialsStore())
            HttpRequest::removeProxyAuthenticationCredentialsFromSessionStore(entry.credentials);
    }
    // Closing idle connections keeps a later test from reusing a connection that already passed
    // authentication.
    void TearDown() override { pf::HttpConnection::closeAllIdleConnections(); }

    // Shared body of the keychain test, run once for each keychain backend.
    void findsPermanentCredentials();

    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    std::unique_ptr<TemporaryAppHome> home_;
};

// Supplies the right credentials when asked, once per request.
class AskedDelegate : public RecordingDelegate {
public:
    // Counts of server and proxy questions; the tests expect exactly one per request, so a
    // repeated question shows up as 2.
    int asked = 0;
    int proxyAsked = 0;
    // Reporting that it answers makes the request ask this delegate rather than fail with
    // AuthenticationErrorType, as it does when nobody is asked.
    bool answersAuthenticationNeeded() const override { return true; }
    bool answersProxyAuthenticationNeeded() const override { return true; }
    // Setting the credentials alone does not resume the request; retryUsingSuppliedCredentials
    // sends it again with them.
    void authenticationNeededForRequest(HttpRequest& request) override
    {
        ++asked;
        request.setUsername(kUser);
        request.setPassword(kPassword);
        request.retryUsingSuppliedCredentials();
    }
    void proxyAuthenticationNeededForRequest(HttpRequest& request) override
    {
        ++proxyAsked;
        request.setProxyUsername(kUser);
        request.setProxyPassword(kPassword);
        request.retryUsingSuppliedCredentials();
    }
};

// Walks the folder recursively and reads each regular file. Directories, and files that cannot be
// read, give nullopt and are skipped. A match anywhere in the contents fails the test and names
// the file.
void expectNoFileHoldsThePassword(const std::string& folder)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        auto contents = entry.is_regular_file() ? pf::FileManager::contentsAtPath(entry.path().string()) : std::nullopt;
        if (contents) {
            EXPECT_EQ(pf::stringFromData(*contents).find(kPassword), std::string::npos) << entry.path();
        }
    }
}

// The parsed URL is dereferenced, so the string must be a valid URL.
std::shared_ptr<HttpRequest> requestTo(const std::string& url)
{
    return HttpRequest::requestWithURL(*pf::URL::URLWithString(url));
}

} // namespace

TEST_F(HttpAuthTest, BasicCredentialsGoOutBeforeAnyChallenge)
{
    AuthServer server(Scheme::Basic, kUser, kPassword);
    auto request = requestTo(server.url("/up-front"));
    request->setUsername(kUser);
    request->setPassword(kPassword);
    runRequest(request, delegate_);
    EXPECT_EQ(request->responseStatusCode(), 200);
    // Credentials sent up front mean a single exchange, with no 401 first.
    EXPECT_EQ(server.authorizations().size(), 1u);
    // The success is remembered for the session: a later request without credentials uses it.
    auto again = requestTo(server.url("/up-front"));
    auto second = std::make_shared<RecordingDelegate>();
    runRequest(again, second);
    EXPECT_EQ(again->responseStatusCode(), 200);
    // One more entry for the second request, so the session store answered without a new
    // challenge.
    EXPECT_EQ(server.authorizations().size(), 2u);
}

// Each scheme answered after the challenge, from a server and from a proxy.
TEST_F(HttpAuthTest, EverySchemeIsAnsweredAfterTheChallenge)
{
    // `requests` is the expected size of server.authorizations(). It is 2 for Basic and Digest
    // (challenge, then answer) and 3 for NTLM, whose handshake takes an extra step.
    struct Case {
        Scheme scheme;
        bool proxy;
        size_t requests;
    };
    for (Case c : { Case { Scheme::Basic, false, 2 }, Case { Scheme::Digest, false, 2 }, Case { Scheme::NTLM, false, 3 },
             Case { Scheme::Basic, true, 2 }, Case { Scheme::Digest, true, 2 }, Case { Scheme::NTLM, true, 3 } }) {
        SCOPED_TRACE(testing::Message() << "scheme " << int(c.scheme) << (c.proxy ? " proxy" : " server"));
        // Cleared for each case so that an earlier case's success cannot answer this one from the
        // session store.
        HttpRequest::clearSession();
        AuthServer server(c.scheme, kUser, kPassword, c.proxy);
        auto request = requestTo(c.proxy ? "http://origin.invalid/page" : server.url("/page"));
        if (c.proxy) {
            request->setProxyHost("127.0.0.1");
            request->setProxyPort(server.port());
            request->setProxyUsername(kUser);
            request->setProxyPassword(kPassword);
            // The domain is used by the NTLM cases; Basic and Digest get it too, so one setup
            // serves all schemes.
            request->setProxyDomain("WORKGROUP");
        } else {
            request->setUsername(kUser);
            request->setPassword(kPassword);
            request->setDomain("WORKGROUP");
            // Without this, the server case might send credentials before the challenge, and the
            // expected count would no longer hold.
            request->setShouldPresentCredentialsBeforeChallenge(false);
        }
        auto delegate = std::make_shared<RecordingDelegate>();
        runRequest(request, delegate);
        EXPECT_EQ(request->responseStatusCode(), 200);
        EXPECT_EQ(request->responseString(), "welcome");
        EXPECT_EQ(server.authorizations().size(), c.requests);
        EXPECT_EQ(server.accepted(), 1);
        // The authentication exchange must stay on one connection; this counts handshakes that
        // switched connections.
        EXPECT_EQ(server.handshakesAcrossConnections(), 0);
        pf::HttpConnection::closeAllIdleConnections();
    }
}

TEST_F(HttpAuthTest, WrongCredentialsFailWithCodeThreeWhenNobodyIsAsked)
{
    for (Scheme scheme : { Scheme::Basic, Scheme::Digest, Scheme::NTLM }) {
        SCOPED_TRACE(int(scheme));
        AuthServer server(scheme, kUser, kPassword);
        auto request = requestTo(server.url("/wrong"));
        request->setUsername(kUser);
        request->setPassword("wrong");
        // Forces a real challenge, so the wrong password is sent only in answer to it.
        request->setShouldPresentCredentialsBeforeChallenge(false);
        auto delegate = std::make_shared<RecordingDelegate>();
        runRequest(request, delegate);
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code, AuthenticationErrorType);
        EXPECT_EQ(request->error()->localizedDescription(), "Authentication needed");
        EXPECT_EQ(server.accepted(), 0);
        // The bound checks that a refused password does not make the request retry without end.
        EXPECT_LE(server.authorizations().size(), 3u);
        // Refused credentials are not kept for the session.
        for (const auto& entry : HttpRequest::sessionCredentialsStore())
            EXPECT_NE((*entry.credentials)[HttpAuthenticationPasswordKey].stringValue(), "wrong");
        // Each scheme gets a fresh server, so idle connections to the previous one are dropped.
        pf::HttpConnection::closeAllIdleConnections();
    }
}

TEST_F(HttpAuthTest, DelegateSuppliesCredentialsLater)
{
    for (bool proxy : { false, true }) {
        SCOPED_TRACE(proxy);
        HttpRequest::clearSession();
        AuthServer server(Scheme::Digest, kUser, kPassword, proxy);
        // The proxy case carries no credentials at all; the server case carries a wrong password.
        // Either way the delegate's answer is the one that succeeds.
        auto request = requestTo(proxy ? "http://origin.invalid/later" : server.url("/later"));
        if (proxy) {
            request->setProxyHost("127.0.0.1");
            request->setProxyPort(server.port());
        } else {
            // Wrong at first: the delegate is asked after the refusal.
            request->setUsername(kUser);
            request->setPassword("wrong");
            request->setShouldPresentCredentialsBeforeChallenge(false);
        }
        auto delegate = std::make_shared<AskedDelegate>();
        runRequest(request, delegate);
        EXPECT_EQ(request->responseStatusCode(), 200);
        // Only the counter for the side that challenged is checked, at exactly one question.
        EXPECT_EQ(proxy ? delegate->proxyAsked : delegate->asked, 1);
        EXPECT_EQ(server.accepted(), 1);
        pf::HttpConnection::closeAllIdleConnections();
    }
}

// A queued request without a delegate of its own asks the queue, which passes the question to its
// delegate: the request goes on with the credentials that delegate supplies.
TEST_F(HttpAuthTest, NetworkQueueAsksItsDelegateForRequestsWithoutOne)
{
    for (bool proxy : { false, true }) {
        SCOPED_TRACE(proxy ? "proxy" : "server");
        HttpRequest::clearSession();
        AuthServer server(Scheme::Basic, kUser, kPassword, proxy);
        auto request = requestTo(proxy ? "http://origin.invalid/queued" : server.url("/queued"));
        if (proxy) {
            request->setProxyHost("127.0.0.1");
            request->setProxyPort(server.port());
        }
        auto asked = std::make_shared<AskedDelegate>();
        auto queue = HttpNetworkQueue::queue();
        queue->setDelegate(asked);
        // The queue answers only because its delegate does; the end of the test shows the reverse.
        EXPECT_TRUE(proxy ? queue->answersProxyAuthenticationNeeded() : queue->answersAuthenticationNeeded());
        queue->addOperation(request);
        queue->go();
        // Runs the main loop until the queued request reports that it has finished.
        ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return request->isFinished(); }));
        EXPECT_FALSE(request->error()) << request->error()->localizedDescription();
        EXPECT_EQ(request->responseStatusCode(), 200);
        EXPECT_EQ(proxy ? asked->proxyAsked : asked->asked, 1);
        pf::HttpConnection::closeAllIdleConnections();
    }
    // Without a delegate that answers, the queue does not answer either.
    auto queue = HttpNetworkQueue::queue();
    EXPECT_FALSE(queue->answersAuthenticationNeeded());
    auto silent = std::make_shared<RecordingDelegate>();
    queue->setDelegate(silent);
    EXPECT_FALSE(queue->answersProxyAuthenticationNeeded());
}

// A synchronous request waits for the answer of the delegate it asks, on the main thread as on
// any other, and returns with the response.
TEST_F(HttpAuthTest, SynchronousRequestWaitsForItsDelegatesCredentials)
{
    // The same flow is run with startSynchronous called on the main thread and on a separate
    // thread.
    for (bool onMainThread : { true, false }) {
        SCOPED_TRACE(onMainThread ? "main thread" : "another thread");
        HttpRequest::clearSession();
        AuthServer server(Scheme::Basic, kUser, kPassword);
        auto request = requestTo(server.url("/sync"));
        auto delegate = std::make_shared<AskedDelegate>();
        request->setDelegate(delegate);
        if (onMainThread) {
            request->startSynchronous();
        } else {
            std::atomic<bool> returned { false };
            std::thread caller([&] {
                request->startSynchronous();
                returned = true;
            });
            // Keeps the main loop running while the caller thread is blocked, until it reports
            // that it returned; the join then does not wait on a request still in progress.
            pf::test::runMainLoopUntil([&] { return returned.load(); });
            caller.join();
        }
        EXPECT_EQ(request->responseStatusCode(), 200);
        EXPECT_FALSE(request->error());
        EXPECT_EQ(delegate->asked, 1);
    }
}

TEST_F(HttpAuthTest, CancelledAuthenticationFailsWithCodeThree)
{
    AuthServer server(Scheme::Basic, kUser, kPassword);
    auto request = requestTo(server.url("/cancel"));
    // The block captures the request by reference and cancels authentication when asked.
    request->setAuthenticationNeededBlock([&] { request->cancelAuthentication(); });
    runRequest(request, delegate_);
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, AuthenticationErrorType);
    // Clearing the block drops the lambda that refers to the request.
    request->setAuthenticationNeededBlock(nullptr);
}

// Permanent credentials in the process's keychain, or in a private Secret Service.
TEST_F(HttpAuthTest, PermanentCredentialsAreFoundInTheKeychain)
{
    // The in-memory keychain runs first; the second pass switches to a Secret Service backend.
    for (bool secretService : { false, true }) {
        SCOPED_TRACE(secretService);
        if (secretService) {
            REQUIRE_SECRET_SERVICE();
            pf::Keychain::setBackend(pf::test::SecretServiceSession::shared().backend());
        }
        findsPermanentCredentials();
        if (secretService) // the keyring files on disk never hold the password in the clear
            expectNoFileHoldsThePassword(pf::test::SecretServiceSession::shared().directory());
    }
}

// The first request, with keychain persistence, stores its accepted Digest credentials, which are
// then looked up by host, port, protocol and realm. After the session is cleared, the second
// request carries no credentials, so its 200 can only come from the keychain. The entry is removed
// at the end so that the other backend's pass, or a later test, starts without it.
void HttpAuthTest::findsPermanentCredentials()
{
    HttpRequest::clearSession();
    AuthServer server(Scheme::Digest, kUser, kPassword);
    auto first = requestTo(server.url("/kept"));
    first->setUsername(kUser);
    first->setPassword(kPassword);
    first->setUseKeychainPersistence(true);
    first->setShouldPresentCredentialsBeforeChallenge(false);
    runRequest(first, std::make_shared<RecordingDelegate>());
    ASSERT_EQ(first->responseStatusCode(), 200);
    auto saved = HttpRequest::savedCredentialsForHost_port_protocol_realm("127.0.0.1", server.port(), "http", AuthServer::kRealm);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->user, kUser);

    // Without this, the session store could answer the second request, and the keychain would go
    // untested.
    HttpRequest::clearSession();
    auto second = requestTo(server.url("/kept"));
    second->setUseKeychainPersistence(true);
    auto delegate = std::make_shared<RecordingDelegate>();
    runRequest(second, delegate);
    EXPECT_EQ(second->responseStatusCode(), 200);
    HttpRequest::removeCredentialsForHost_port_protocol_realm("127.0.0.1", server.port(), "http", AuthServer::kRealm);
    EXPECT_FALSE(HttpRequest::savedCredentialsForHost_port_protocol_realm("127.0.0.1", server.port(), "http", AuthServer::kRealm));
}

TEST_F(HttpAuthTest, SessionStoreMatchesByHostPortSchemeAndRealm)
{
    // Up-front sending is left on; the store still records the Digest scheme and realm of the
    // accepted answer.
    AuthServer server(Scheme::Digest, kUser, kPassword);
    auto first = requestTo(server.url("/a"));
    first->setUsername(kUser);
    first->setPassword(kPassword);
    runRequest(first, delegate_);
    ASSERT_EQ(first->responseStatusCode(), 200);
    auto store = HttpRequest::sessionCredentialsStore();
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store[0].authenticationScheme, "Digest");
    EXPECT_EQ(store[0].authenticationRealm, std::string(AuthServer::kRealm));

    // Another path on the same server: the session entry answers without asking anyone.
    auto other = requestTo(server.url("/b"));
    auto delegate = std::make_shared<RecordingDelegate>();
    runRequest(other, delegate);
    EXPECT_EQ(other->responseStatusCode(), 200);
    // Two accepted requests in total: /b was served from the session entry and asked nobody.
    EXPECT_EQ(server.accepted(), 2);

    // The same credentials stored again replace the entry; removal goes by the very dictionary.
    HttpRequest::storeAuthenticationCredentialsInSessionStore(store[0]);
    EXPECT_EQ(HttpRequest::sessionCredentialsStore().size(), 1u);
    // A copy with equal contents leaves the store at size 1; only the stored dictionary object
    // itself removes it.
    HttpRequest::removeAuthenticationCredentialsFromSessionStore(std::make_shared<const pf::Value>(*store[0].credentials));
    EXPECT_EQ(HttpRequest::sessionCredentialsStore().size(), 1u);
    HttpRequest::removeAuthenticationCredentialsFromSessionStore(store[0].credentials);
    EXPECT_TRUE(HttpRequest::sessionCredentialsStore().empty());
}

TEST_F(HttpAuthTest, NoPasswordReachesTheLog)
{
    std::vector<std::string> lines;
    // Every log line written during the three requests is collected for the check below.
    pf::setLogCapture([&](const std::string& line) { lines.push_back(line); });
    for (Scheme scheme : { Scheme::Basic, Scheme::Digest, Scheme::NTLM }) {
        AuthServer server(scheme, kUser, kPassword);
        auto request = requestTo(server.url("/log"));
        request->setUsername(kUser);
        request->setPassword(kPassword);
        // Keychain persistence is on so that storing credentials, and anything it logs, is covered
        // too.
        request->setUseKeychainPersistence(true);
        auto delegate = std::make_shared<RecordingDelegate>();
        runRequest(request, delegate);
        EXPECT_EQ(request->responseStatusCode(), 200);
        pf::HttpConnection::closeAllIdleConnections();
    }
    // Capture stops before the checks, so the assertions work on a fixed list of lines.
    pf::setLogCapture(nullptr);
    for (const auto& line : lines)
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    // Nothing written under the app's home holds it either.
    expectNoFileHoldsThePassword(home_->path());
}
