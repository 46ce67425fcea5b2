/*
 * Tests HttpAuthChallenge parsing and HttpAuthentication. An HttpAuthentication object is created
 * from a 401 or 407 response, picks the strongest usable scheme, builds the header value, and is
 * then updated with later responses to follow nonces and detect refused credentials. Digest
 * answers are checked with test::DigestCheck, which recomputes the expected response. DigestCheck
 * is itself first pinned to known results.
 */
#include "tests/support/DigestCheck.h"

#include "platform/security/Base64.h"
#include "platform/security/HttpAuthentication.h"

#include <gtest/gtest.h>

namespace pf {
namespace {

// Each string becomes its own WWW-Authenticate header, in order, on a 401 response.
HttpAuthResponse challenge401(std::vector<std::string> values)
{
    HttpAuthResponse response { 401, {} };
    for (auto& value : values)
        response.headers.emplace_back("WWW-Authenticate", std::move(value));
    return response;
}

// The worked example of RFC 7616 (section 3.9.1): one response offering SHA-256 and MD5.
const char* kRfcNonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
const char* kRfcOpaque = "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS";
// The algorithm is inserted as an unquoted token.
std::string rfcChallenge(const std::string& algorithm)
{
    return std::string("Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=") + algorithm
        + ", nonce=\"" + kRfcNonce + "\", opaque=\"" + kRfcOpaque + "\"";
}

TEST(HttpAuthChallengeTest, ReadsSchemesParametersAndTokens)
{
    std::vector<HttpAuthChallenge> challenges;
    // One header value carries four challenges: parameters with an escaped quoted string, a
    // token68 for NTLM, and a bare scheme. Parameter names are looked up without regard to case,
    // as "REALM" shows.
    ASSERT_TRUE(HttpAuthChallenge::parse(
        "Newauth realm=\"apps\", type=1, title=\"Login to \\\"apps\\\"\", Basic realm=\"simple\", NTLM TlRMTVNTUAAB==, Negotiate",
        challenges));
    ASSERT_EQ(challenges.size(), 4u);
    EXPECT_EQ(challenges[0].scheme, "Newauth");
    EXPECT_EQ(challenges[0].parameter("REALM"), "apps");
    EXPECT_EQ(challenges[0].parameter("type"), "1");
    EXPECT_EQ(challenges[0].parameter("title"), "Login to \"apps\"");
    EXPECT_EQ(challenges[1].scheme, "Basic");
    EXPECT_EQ(challenges[1].parameter("realm"), "simple");
    EXPECT_EQ(challenges[2].scheme, "NTLM");
    EXPECT_EQ(challenges[2].token68, "TlRMTVNTUAAB==");
    EXPECT_EQ(challenges[3].scheme, "Negotiate");
    EXPECT_TRUE(challenges[3].parameters.empty());
}

TEST(HttpAuthChallengeTest, RejectsBrokenGrammar)
{
    // The inputs have an unterminated quote, an empty value, trailing junk, a quoted scheme, and a
    // backslash that escapes the closing quote.
    for (const char* value : { "Basic realm=\"never closed", "Digest realm=, nonce=x", "Basic realm=\"a\" junk",
             "\"quoted\" realm=x", "Basic realm=\"a\\" }) {
        std::vector<HttpAuthChallenge> challenges;
        EXPECT_FALSE(HttpAuthChallenge::parse(value, challenges)) << value;
    }
}

TEST(HttpAuthenticationTest, TakesTheStrongestSchemeOffered)
{
    struct Case {
        std::vector<std::string> headers;
        std::string method;
        std::string realm;
    };
    // The ranking is NTLM over Digest over Basic, and SHA-256 over MD5 among Digests. Negotiate,
    // auth-int-only Digest and SHA-512-256 are skipped in favour of Basic. The lowercase "basic"
    // shows scheme names match without regard to case.
    const Case cases[] = {
        { { "Basic realm=\"b\"" }, "Basic", "b" },
        { { "Basic realm=\"b\", Digest realm=\"d\", nonce=\"n\"" }, "Digest", "d" },
        { { "Basic realm=\"b\"", "NTLM", "Digest realm=\"d\", nonce=\"n\"" }, "NTLM", "" },
        { { "Negotiate, Basic realm=\"b\"" }, "Basic", "b" },
        { { "Digest realm=\"md5\", nonce=\"n\", algorithm=MD5", "Digest realm=\"sha\", nonce=\"n\", algorithm=SHA-256" }, "Digest", "sha" },
        { { "Digest realm=\"int\", nonce=\"n\", qop=\"auth-int\", Basic realm=\"b\"" }, "Basic", "b" },
        { { "Digest realm=\"x\", nonce=\"n\", algorithm=SHA-512-256, basic realm=\"b\"" }, "Basic", "b" },
    };
    for (const Case& c : cases) {
        auto auth = HttpAuthentication::createFromResponse(challenge401(c.headers));
        ASSERT_TRUE(auth);
        EXPECT_TRUE(auth->isValid()) << c.headers[0];
        EXPECT_EQ(auth->method(), c.method) << c.headers[0];
        EXPECT_EQ(auth->realm(), c.realm) << c.headers[0];
        EXPECT_TRUE(auth->requiresUsernameAndPassword());
        // Only NTLM asks for an account domain.
        EXPECT_EQ(auth->requiresAccountDomain(), c.method == "NTLM");
        EXPECT_FALSE(auth->isProxy());
        EXPECT_EQ(auth->authorizationHeaderName(), "Authorization");
    }
}

TEST(HttpAuthenticationTest, AChallengeThatCannotBeUsedMakesAnInvalidObjectWithAnError)
{
    struct Case {
        std::vector<std::string> headers;
        long code;
    };
    // No header, broken grammar, a Digest without nonce, and NTLM tokens that are not base64 or
    // not a valid message each give ParseFailure. Negotiate alone and auth-int-only Digest give
    // AuthenticationTypeUnsupported.
    const Case cases[] = {
        { {}, HttpAuthErrorCode::ParseFailure },
        { { "Basic realm=\"unterminated" }, HttpAuthErrorCode::ParseFailure },
        { { "Digest realm=\"no nonce\"" }, HttpAuthErrorCode::ParseFailure },
        { { "NTLM !!!not-base64" }, HttpAuthErrorCode::ParseFailure },
        { { "NTLM " + base64Encode(dataFromString("NTLMSSP")) }, HttpAuthErrorCode::ParseFailure },
        { { "Negotiate" }, HttpAuthErrorCode::AuthenticationTypeUnsupported },
        { { "Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"" }, HttpAuthErrorCode::AuthenticationTypeUnsupported },
    };
    for (const Case& c : cases) {
        auto auth = HttpAuthentication::createFromResponse(challenge401(c.headers));
        ASSERT_TRUE(auth);
        EXPECT_FALSE(auth->isValid()) << (c.headers.empty() ? "(none)" : c.headers[0]);
        ASSERT_TRUE(auth->error());
        EXPECT_EQ(auth->error()->domain, kHttpStreamErrorDomain);
        EXPECT_EQ(auth->error()->code, c.code) << (c.headers.empty() ? "(none)" : c.headers[0]);
        Error error;
        // An invalid object builds no header and copies its error code into the out parameter.
        EXPECT_FALSE(auth->authorizationForRequest({ "u", "p", "" }, "GET", "/", &error));
        EXPECT_EQ(error.code, c.code);
    }
    // A 200 response yields no object at all.
    EXPECT_FALSE(HttpAuthentication::createFromResponse({ 200, { { "WWW-Authenticate", "Basic realm=\"x\"" } } }))
        << "only 401 and 407 carry challenges";
}

TEST(HttpAuthenticationTest, BasicCredentialsAreBase64OfUtf8UserColonPassword)
{
    // RFC 7617's examples.
    EXPECT_EQ(HttpAuthentication::basicAuthorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    // The non-ASCII password is encoded as its UTF-8 bytes, and an empty user and password still
    // encode ":" as "Og==".
    EXPECT_EQ(HttpAuthentication::basicAuthorization("test", "123\xC2\xA3"), "Basic dGVzdDoxMjPCow==");
    EXPECT_EQ(HttpAuthentication::basicAuthorization("", ""), "Basic Og==");

    auto auth = HttpAuthentication::createFromResponse(challenge401({ "Basic realm=\"WallyWorld\", charset=\"UTF-8\"" }));
    ASSERT_TRUE(auth && auth->isValid());
    EXPECT_EQ(auth->authorizationForRequest({ "Aladdin", "open sesame", "" }, "GET", "/"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    Error error;
    // The server splits the user from the password at the first colon, so "a:b" is refused with
    // BadUserName.
    EXPECT_FALSE(auth->authorizationForRequest({ "a:b", "p", "" }, "GET", "/", &error)) << "a user name with a colon cannot be sent";
    EXPECT_EQ(error.code, HttpAuthErrorCode::BadUserName);
}

TEST(HttpAuthenticationTest, RefusedCredentialsMakeTheObjectInvalidAndSuccessKeepsItUsable)
{
    auto auth = HttpAuthentication::createFromResponse(challenge401({ "Basic realm=\"r\"" }));
    ASSERT_TRUE(auth->authorizationForRequest({ "u", "right", "" }, "GET", "/"));
    // A 200 after credentials were sent keeps the object valid.
    auth->updateFromResponse({ 200, {} });
    EXPECT_TRUE(auth->isValid());
    EXPECT_TRUE(auth->authorizationForRequest({ "u", "right", "" }, "GET", "/next")) << "the object serves later requests";

    // The same challenge again after credentials were sent counts as a refusal.
    auth->updateFromResponse(challenge401({ "Basic realm=\"r\"" }));
    EXPECT_FALSE(auth->isValid());
    ASSERT_TRUE(auth->error());
    EXPECT_EQ(auth->error()->domain, kHttpStreamErrorDomain);
    EXPECT_EQ(auth->error()->code, HttpAuthErrorCode::BadPassword);
}

TEST(HttpAuthenticationTest, TheDigestCheckReproducesTheRfcExample)
{
    std::map<std::string, std::string> fields = {
        { "username", "Mufasa" }, { "realm", "http-auth@example.org" }, { "uri", "/dir/index.html" },
        { "algorithm", "MD5" }, { "nonce", kRfcNonce }, { "nc", "00000001" },
        { "cnonce", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ" }, { "qop", "auth" },
    };
    // These known answers confirm DigestCheck itself, so its verify results in the later tests can
    // be trusted.
    EXPECT_EQ(test::DigestCheck::expectedResponse(fields, "GET", "Circle of Life"), "8ca523f5e9506fed4657c9700eebdbec");
    fields["algorithm"] = "SHA-256";
    EXPECT_EQ(test::DigestCheck::expectedResponse(fields, "GET", "Circle of Life"),
        "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1");
}

TEST(HttpAuthenticationTest, DigestAnswersTheRfcChallenge)
{
    // The session variants are included, so each algorithm's hashing is checked against the same
    // challenge.
    for (const char* algorithm : { "MD5", "MD5-sess", "SHA-256", "SHA-256-sess" }) {
        auto auth = HttpAuthentication::createFromResponse(challenge401({ rfcChallenge(algorithm) }));
        ASSERT_TRUE(auth && auth->isValid()) << algorithm;
        EXPECT_EQ(auth->method(), "Digest");
        EXPECT_EQ(auth->realm(), "http-auth@example.org");

        auto first = auth->authorizationForRequest({ "Mufasa", "Circle of Life", "" }, "GET", "/dir/index.html");
        ASSERT_TRUE(first);
        EXPECT_TRUE(test::DigestCheck::verify(*first, "GET", "Circle of Life")) << *first;
        // The password and the method both enter the hash, so changing either one fails the check.
        EXPECT_FALSE(test::DigestCheck::verify(*first, "GET", "Circle of life")) << "the check notices a wrong password";
        EXPECT_FALSE(test::DigestCheck::verify(*first, "POST", "Circle of Life"));
        auto fields = test::DigestCheck::fields(*first);
        EXPECT_EQ(fields["username"], "Mufasa");
        EXPECT_EQ(fields["uri"], "/dir/index.html");
        EXPECT_EQ(fields["algorithm"], algorithm);
        EXPECT_EQ(fields["nonce"], kRfcNonce);
        EXPECT_EQ(fields["opaque"], kRfcOpaque);
        EXPECT_EQ(fields["qop"], "auth");
        EXPECT_EQ(fields["nc"], "00000001");
        EXPECT_GE(fields["cnonce"].size(), 16u);

        auto second = auth->authorizationForRequest({ "Mufasa", "Circle of Life", "" }, "GET", "/dir/index.html");
        auto secondFields = test::DigestCheck::fields(*second);
        EXPECT_EQ(secondFields["nc"], "00000002") << "the nonce count goes up with each use of a nonce";
        EXPECT_NE(secondFields["cnonce"], fields["cnonce"]) << "each answer has a fresh client nonce";
        EXPECT_TRUE(test::DigestCheck::verify(*second, "GET", "Circle of Life"));
    }
}

TEST(HttpAuthenticationTest, DigestWithoutQopUsesTheOlderFormula)
{
    // With no qop offered, the header carries neither qop nor nc. The user name has quotes to
    // check escaping.
    auto auth = HttpAuthentication::createFromResponse(challenge401({ "Digest realm=\"old\", nonce=\"abc\"" }));
    auto header = auth->authorizationForRequest({ "user \"q\"", "pw", "" }, "GET", "/a?b=c");
    ASSERT_TRUE(header);
    auto fields = test::DigestCheck::fields(*header);
    EXPECT_EQ(fields.count("qop"), 0u);
    EXPECT_EQ(fields.count("nc"), 0u);
    EXPECT_EQ(fields["username"], "user \"q\"") << "quotes in the user name are escaped";
    EXPECT_TRUE(test::DigestCheck::verify(*header, "GET", "pw")) << *header;
}

TEST(HttpAuthenticationTest, AStaleDigestNonceIsAnsweredAgainWhileARefusalIsNot)
{
    auto auth = HttpAuthentication::createFromResponse(challenge401({ rfcChallenge("MD5") }));
    ASSERT_TRUE(auth->authorizationForRequest({ "Mufasa", "Circle of Life", "" }, "GET", "/"));
    // stale=true with a new nonce keeps the object valid and restarts the nonce count at 00000001.
    auth->updateFromResponse(challenge401({ "Digest realm=\"http-auth@example.org\", qop=\"auth\", nonce=\"fresh\", stale=true" }));
    ASSERT_TRUE(auth->isValid());
    auto header = auth->authorizationForRequest({ "Mufasa", "Circle of Life", "" }, "GET", "/");
    auto fields = test::DigestCheck::fields(*header);
    EXPECT_EQ(fields["nonce"], "fresh");
    EXPECT_EQ(fields["nc"], "00000001");
    EXPECT_TRUE(test::DigestCheck::verify(*header, "GET", "Circle of Life"));

    // The server names the next nonce on success.
    auth->updateFromResponse({ 200, { { "Authentication-Info", "nextnonce=\"after\", qop=auth" } } });
    // The nextnonce value from Authentication-Info replaces the current nonce.
    fields = test::DigestCheck::fields(*auth->authorizationForRequest({ "Mufasa", "Circle of Life", "" }, "GET", "/"));
    EXPECT_EQ(fields["nonce"], "after");

    // A new challenge without stale after an answer counts as a refusal.
    auth->updateFromResponse(challenge401({ "Digest realm=\"http-auth@example.org\", qop=\"auth\", nonce=\"other\"" }));
    EXPECT_FALSE(auth->isValid());
    EXPECT_EQ(auth->error()->code, HttpAuthErrorCode::BadPassword);
}

TEST(HttpAuthenticationTest, AProxyChallengeIsReadFromProxyAuthenticateAndAnsweredInProxyAuthorization)
{
    // The 407 also carries a server challenge, which is ignored. The lowercase header name shows
    // header names match without regard to case.
    HttpAuthResponse response { 407,
        { { "WWW-Authenticate", "Digest realm=\"server\", nonce=\"n\"" }, { "proxy-authenticate", "Basic realm=\"proxy\"" } } };
    auto auth = HttpAuthentication::createFromResponse(response);
    ASSERT_TRUE(auth && auth->isValid());
    EXPECT_TRUE(auth->isProxy());
    EXPECT_EQ(auth->method(), "Basic") << "a 407 is answered from the proxy's challenge only";
    EXPECT_EQ(auth->realm(), "proxy");
    EXPECT_EQ(auth->authorizationHeaderName(), "Proxy-Authorization");
    ASSERT_TRUE(auth->authorizationForRequest({ "p", "q", "" }, "CONNECT", "example.org:443"));

    // Past the proxy, the server's 401 ends the proxy's exchange rather than refusing it.
    auth->updateFromResponse(challenge401({ "Basic realm=\"server\"" }));
    EXPECT_TRUE(auth->isValid());
    // No answer was built after the exchange ended, so this later 407 is not treated as a refusal.
    auth->updateFromResponse({ 407, { { "Proxy-Authenticate", "Basic realm=\"proxy\"" } } });
    EXPECT_TRUE(auth->isValid()) << "nothing was sent since the exchange ended";
}

} // namespace
} // namespace pf
