// Digest authentication against the system's Apache httpd (mod_auth_digest, qop=auth, nonce
// counts checked by the server). Skipped, saying why, when Apache is not installed.

#include "net/http/HttpRequest.h"
#include "tests/net/http/HttpTestSupport.h"
#include "tests/support/ApacheServer.h"

#include "platform/net/HttpConnection.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using namespace tk::test;

namespace {

constexpr const char* kUser = "grace";
constexpr const char* kPassword = "c0b0l-Pa55";

// One line of Apache's access log: "GET <path> HTTP/1.1 <status> <Authorization header or ->".
struct Exchange {
    std::string path;
    int status = 0;
    std::string authorization;
};

// Apache writes a quote in a logged header as \".
std::string unescaped(const std::string& logged)
{
    std::string text;
    for (size_t i = 0; i < logged.size(); ++i)
        text += logged[i] == '\\' && i + 1 < logged.size() ? logged[++i] : logged[i];
    return text;
}

class ApacheDigestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (ApacheServer::program().empty())
            GTEST_SKIP() << "Apache httpd is not installed (/usr/sbin/apache2, Debian package apache2-bin)";
        clearProxyEnvironment();
        HttpRequest::clearSession();
        ASSERT_TRUE(apache_.start(kUser, kPassword)) << apache_.errorLog();
    }
    void TearDown() override
    {
        pf::HttpConnection::closeAllIdleConnections();
        HttpRequest::clearSession();
    }

    // Runs a GET of the path, with the credentials when given, until it ends.
    std::shared_ptr<HttpRequest> get(const std::string& path, const std::string& user = "", const std::string& password = "",
                                     bool presentBeforeChallenge = true)
    {
        auto request = HttpRequest::requestWithURL(pf::URL::URLWithString(apache_.url(path)));
        request->setUsername(user);
        request->setPassword(password);
        request->setShouldPresentCredentialsBeforeChallenge(presentBeforeChallenge);
        auto delegate = std::make_shared<RecordingDelegate>();
        runRequest(request, delegate);
        EXPECT_TRUE(delegate->done) << "no end reported for " << path;
        return request;
    }

    // The server's log lines for the path, once the last of them has `finalStatus` (Apache writes a
    // line just after sending its response, so the client may be done a moment earlier).
    std::vector<Exchange> exchangesFor(const std::string& path, int finalStatus)
    {
        std::vector<Exchange> found;
        pf::test::runMainLoopUntil([&] {
            found.clear();
            for (const std::string& line : apache_.accessLog()) {
                std::istringstream in(line);
                Exchange exchange;
                std::string method, version;
                in >> method >> exchange.path >> version >> exchange.status;
                std::getline(in >> std::ws, exchange.authorization);
                exchange.authorization = unescaped(exchange.authorization);
                if (exchange.path == path)
                    found.push_back(exchange);
            }
            return !found.empty() && found.back().status == finalStatus;
        });
        return found;
    }

    ApacheServer apache_;
};

std::string digestParameter(const std::string& authorization, const std::string& name)
{
    std::smatch match;
    std::regex pattern("[ ,]" + name + "=\"?([^\",]*)\"?");
    return std::regex_search(authorization, match, pattern) ? match[1].str() : "";
}

} // namespace

// With or without Basic credentials sent up front, Apache's Digest challenge is answered on the
// second exchange.
TEST_F(ApacheDigestTest, RightPasswordIsAcceptedAfterTheChallenge)
{
    for (bool upFront : { true, false }) {
        SCOPED_TRACE(upFront ? "credentials before the challenge" : "credentials after the challenge");
        HttpRequest::clearSession();
        std::string path = upFront ? "/digest/one.txt" : "/digest/two.txt";
        auto request = get(path, kUser, kPassword, upFront);
        ASSERT_FALSE(request->error()) << request->error()->localizedDescription() << "\n" << apache_.errorLog();
        EXPECT_EQ(request->responseStatusCode(), 200);
        EXPECT_EQ(request->responseString(), "welcome");
        EXPECT_EQ(request->authenticationScheme(), "Digest");
        EXPECT_EQ(request->authenticationRealm(), ApacheServer::kRealm);

        auto exchanges = exchangesFor(path, 200);
        ASSERT_EQ(exchanges.size(), 2u) << apache_.errorLog();
        EXPECT_EQ(exchanges[0].status, 401);
        EXPECT_EQ(exchanges[0].authorization.rfind(upFront ? "Basic " : "-", 0), 0u) << exchanges[0].authorization;
        EXPECT_EQ(exchanges[1].authorization.rfind("Digest ", 0), 0u);
        EXPECT_EQ(digestParameter(exchanges[1].authorization, "username"), kUser);
        EXPECT_EQ(digestParameter(exchanges[1].authorization, "qop"), "auth");
        EXPECT_EQ(digestParameter(exchanges[1].authorization, "nc"), "00000001");
        pf::HttpConnection::closeAllIdleConnections();
    }
}

TEST_F(ApacheDigestTest, WrongPasswordFailsWithCodeThree)
{
    auto request = get("/digest/one.txt", kUser, "not-the-password", false);
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, AuthenticationErrorType);
    EXPECT_EQ(request->error()->localizedDescription(), "Authentication needed");
    EXPECT_EQ(request->responseStatusCode(), 401);
    auto exchanges = exchangesFor("/digest/one.txt", 401);
    ASSERT_FALSE(exchanges.empty());
    for (const Exchange& exchange : exchanges)
        EXPECT_EQ(exchange.status, 401);
    EXPECT_NE(apache_.errorLog().find("password mismatch"), std::string::npos) << apache_.errorLog();
    // Refused credentials are not kept for later requests.
    EXPECT_TRUE(HttpRequest::sessionCredentialsStore().empty());
    // The server itself is fine: a free file is served.
    EXPECT_EQ(get("/open.txt")->responseStatusCode(), 200);
}

// A later request with no credentials of its own, on a fresh connection, answers from the session
// store at once: one exchange, no challenge.
TEST_F(ApacheDigestTest, SessionCredentialsNeedOneRoundTrip)
{
    auto first = get("/digest/one.txt", kUser, kPassword, false);
    ASSERT_EQ(first->responseStatusCode(), 200) << apache_.errorLog();
    ASSERT_EQ(HttpRequest::sessionCredentialsStore().size(), 1u);
    pf::HttpConnection::closeAllIdleConnections();

    auto second = get("/digest/two.txt");
    EXPECT_EQ(second->responseStatusCode(), 200) << apache_.errorLog();
    EXPECT_EQ(second->responseString(), "welcome");
    auto exchanges = exchangesFor("/digest/two.txt", 200);
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].authorization.rfind("Digest ", 0), 0u);
    EXPECT_EQ(digestParameter(exchanges[0].authorization, "uri"), "/digest/two.txt");
}

// Requests in a row share the server's nonce; each one counts it up by one, and Apache (which
// checks the counts) accepts every one of them without a new challenge.
TEST_F(ApacheDigestTest, NonceCountRisesOverRequestsInARow)
{
    const std::vector<std::string> paths { "/digest/one.txt", "/digest/two.txt", "/digest/three.txt", "/digest/four.txt" };
    std::vector<std::string> nonces;
    std::vector<std::string> counts;
    std::vector<std::string> cnonces;
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(i);
        auto request = i == 0 ? get(paths[i], kUser, kPassword, false) : get(paths[i]);
        ASSERT_EQ(request->responseStatusCode(), 200) << apache_.errorLog();
        auto exchanges = exchangesFor(paths[i], 200);
        ASSERT_EQ(exchanges.size(), i == 0 ? 2u : 1u) << "only the first request is challenged";
        const std::string& authorization = exchanges.back().authorization;
        EXPECT_EQ(digestParameter(authorization, "qop"), "auth");
        nonces.push_back(digestParameter(authorization, "nonce"));
        counts.push_back(digestParameter(authorization, "nc"));
        cnonces.push_back(digestParameter(authorization, "cnonce"));
    }
    EXPECT_FALSE(nonces[0].empty());
    for (const std::string& nonce : nonces)
        EXPECT_EQ(nonce, nonces[0]);
    EXPECT_EQ(counts, (std::vector<std::string> { "00000001", "00000002", "00000003", "00000004" }));
    for (size_t i = 1; i < cnonces.size(); ++i)
        EXPECT_NE(cnonces[i], cnonces[i - 1]) << "each request brings a fresh client nonce";
}
