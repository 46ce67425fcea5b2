/*
 * Turns a 401 or 407 response into the state needed to answer it, then builds header values for
 * Basic, Digest and NTLM. createFromResponse makes the object, and readChallenges parses every
 * challenge header, ranks each challenge and copies what the chosen scheme needs into members. The
 * request engine then alternates authorizationForRequest, which builds a header and sets
 * credentialsSent_, with updateFromResponse, which uses that flag to tell a first challenge or
 * handshake step from a refusal. mutex_ guards the members; readChallenges, fail,
 * digestAuthorization and ntlmAuthorization take no lock and run inside a public method that holds
 * it, or before the object is shared.
 */
#include "platform/security/HttpAuthentication.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/Strings.h"
#include "platform/security/Base64.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pf {

namespace {

bool sameName(std::string_view a, std::string_view b) { return asciiCaseInsensitiveCompare(a, b) == 0; }

Error authError(long code, std::string description) { return Error::make(kHttpStreamErrorDomain, code, std::move(description)); }

// Nullopt when the token68 is not Base64 or when Ntlm::parseChallengeMessage gives nullopt for the
// decoded bytes.
std::optional<Ntlm::Challenge> ntlmChallengeOf(const HttpAuthChallenge& challenge)
{
    auto message = base64Decode(challenge.token68);
    if (!message)
        return std::nullopt;
    return Ntlm::parseChallengeMessage(*message);
}

// The Digest algorithms spoken, by how strong they are (0: not spoken).
int digestAlgorithmRank(std::string_view algorithm)
{
    // The -sess variants rank with their base hash because they differ only in how HA1 is built.
    // digestAuthorization also tests for rank 2 to choose SHA-256.
    if (sameName(algorithm, "SHA-256") || sameName(algorithm, "SHA-256-sess"))
        return 2;
    if (sameName(algorithm, "MD5") || sameName(algorithm, "MD5-sess"))
        return 1;
    return 0;
}

bool offersQopAuth(const std::string& qop)
{
    // qop is a comma list such as "auth,auth-int". Each option is trimmed, so " auth" matches too.
    for (const std::string& option : componentsSeparatedByString(qop, ","))
        if (trimmed(option) == "auth")
            return true;
    return false;
}

// How much a challenge is preferred (0: not usable). A challenge of a spoken scheme that lacks
// what the scheme needs sets *incomplete.
int rankOf(const HttpAuthChallenge& challenge, bool* incomplete)
{
    // An empty token68 is the first leg, where the client still has to send its negotiate message,
    // and ranks 30. Only a token68 that fails to decode marks the challenge incomplete.
    if (sameName(challenge.scheme, "NTLM")) {
        if (!challenge.token68.empty() && !ntlmChallengeOf(challenge)) {
            *incomplete = true;
            return 0;
        }
        return 30;
    }
    if (sameName(challenge.scheme, "Digest")) {
        if (!challenge.parameter("nonce")) {
            *incomplete = true;
            return 0;
        }
        auto qop = challenge.parameter("qop");
        if (qop && !offersQopAuth(*qop))
            return 0; // only auth-int, which needs the body
        // A Digest challenge without algorithm means MD5 and ranks 21. SHA-256 gives 22 and beats
        // it; any other algorithm gives 0 and the challenge is passed over.
        int algorithm = digestAlgorithmRank(challenge.parameter("algorithm").value_or("MD5"));
        return algorithm ? 20 + algorithm : 0;
    }
    if (sameName(challenge.scheme, "Basic"))
        return 10;
    return 0;
}

std::string quoted(std::string_view text)
{
    std::string result = "\"";
    // Backslash-escapes '"' and '\' so a quoted-string parser reads the value back unchanged: a"b
    // becomes "a\"b".
    for (char c : text) {
        if (c == '"' || c == '\\')
            result += '\\';
        result += c;
    }
    return result + '"';
}

// Digest's user name: quoted when it is ASCII, else in the extended form (RFC 5987).
std::string digestUserName(const std::string& user)
{
    // char may be signed, so the cast makes bytes 0x80 and above compare as large values rather
    // than negative ones.
    bool ascii = std::all_of(user.begin(), user.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return "username=" + quoted(user);
    std::string encoded = "username*=UTF-8''";
    static const char* hex = "0123456789ABCDEF";
    // Each byte outside the allowed set becomes %XX in upper-case hex. For "é" in UTF-8 (bytes
    // 0xC3 0xA9) the result is username*=UTF-8''%C3%A9.
    for (unsigned char c : user) {
        if (isASCIIAlphanumeric(char(c)) || std::strchr("!#$&+-.^_`|~", c)) {
            encoded += char(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

// Reads the challenges of a response's WWW-Authenticate (or, for a proxy, Proxy-Authenticate)
// headers; false when one of them breaks the grammar.
bool readChallengeHeaders(const HttpAuthResponse& response, bool isProxy, std::vector<HttpAuthChallenge>& challenges)
{
    bool readable = true;
    for (const auto& [name, value] : response.headers) {
        if (sameName(name, isProxy ? "Proxy-Authenticate" : "WWW-Authenticate"))
            readable = HttpAuthChallenge::parse(value, challenges) && readable;
    }
    return readable;
}

} // namespace

std::shared_ptr<HttpAuthentication> HttpAuthentication::createFromResponse(const HttpAuthResponse& response)
{
    if (response.statusCode != 401 && response.statusCode != 407)
        return nullptr;
    // new rather than make_shared, because the constructor is private.
    std::shared_ptr<HttpAuthentication> authentication(new HttpAuthentication(response.statusCode == 407));
    authentication->readChallenges(response);
    return authentication;
}

void HttpAuthentication::fail(long code, std::string description)
{
    error_ = authError(code, std::move(description));
}

void HttpAuthentication::readChallenges(const HttpAuthResponse& response)
{
    // State from a previous round is reset first, so a new challenge after a stale nonce starts
    // clean. nonce_, opaque_ and algorithm_ are overwritten only when Digest is chosen.
    scheme_ = Scheme::None;
    error_.reset();
    realm_.clear();
    credentialsSent_ = false;
    ntlmChallenge_.reset();

    std::vector<HttpAuthChallenge> challenges;
    const char* headerName = isProxy_ ? "Proxy-Authenticate" : "WWW-Authenticate";
    bool readable = readChallengeHeaders(response, isProxy_, challenges);
    if (!readable)
        return fail(HttpAuthErrorCode::ParseFailure, std::string("The ") + headerName + " header cannot be read.");
    if (challenges.empty())
        return fail(HttpAuthErrorCode::ParseFailure, std::string("The response has no ") + headerName + " challenge.");

    const HttpAuthChallenge* best = nullptr;
    int bestRank = 0;
    bool incomplete = false;
    // The strict > keeps the first of equally ranked challenges, so with two Basic challenges the
    // first one's realm is used. incomplete is consulted only when nothing ranked above 0, so a
    // broken NTLM challenge next to a usable Basic one still gives Basic.
    for (const HttpAuthChallenge& challenge : challenges) {
        int rank = rankOf(challenge, &incomplete);
        if (rank > bestRank) {
            bestRank = rank;
            best = &challenge;
        }
    }
    if (!best) {
        if (incomplete)
            return fail(HttpAuthErrorCode::ParseFailure, "The authentication challenge lacks what its scheme needs.");
        return fail(HttpAuthErrorCode::AuthenticationTypeUnsupported, "No offered authentication scheme is supported.");
    }

    realm_ = best->parameter("realm").value_or("");
    if (sameName(best->scheme, "NTLM")) {
        scheme_ = Scheme::NTLM;
        realm_.clear();
        if (!best->token68.empty())
            ntlmChallenge_ = ntlmChallengeOf(*best);
    } else if (sameName(best->scheme, "Digest")) {
        scheme_ = Scheme::Digest;
        // rankOf gives Digest a nonzero rank only when a nonce is present, so this dereference
        // always has a value.
        nonce_ = *best->parameter("nonce");
        opaque_ = best->parameter("opaque").value_or("");
        algorithm_ = best->parameter("algorithm").value_or("MD5");
        // rankOf has already ruled out a qop list without auth, so any qop present here offers
        // auth.
        qopAuth_ = best->parameter("qop").has_value();
        nonceCount_ = 0;
    } else {
        scheme_ = Scheme::Basic;
    }
}

void HttpAuthentication::updateFromResponse(const HttpAuthResponse& response)
{
    std::lock_guard lock(mutex_);
    // Any status other than the one that created the object ends the exchange, including a 401
    // seen by a proxy object.
    if (response.statusCode != (isProxy_ ? 407 : 401)) {
        // The exchange succeeded. A Digest server may name the nonce to use next.
        credentialsSent_ = false;
        ntlmChallenge_.reset();
        // Its Authentication-Info is a list of parameters, read as those of a Digest challenge.
        for (const auto& [name, value] : response.headers) {
            std::vector<HttpAuthChallenge> info;
            if (scheme_ == Scheme::Digest && sameName(name, isProxy_ ? "Proxy-Authentication-Info" : "Authentication-Info")
                && HttpAuthChallenge::parse("Digest " + value, info) && !info.empty()) {
                if (auto next = info.front().parameter("nextnonce")) {
                    nonce_ = *next;
                    nonceCount_ = 0;
                }
            }
        }
        return;
    }
    // credentialsSent_ stays false after NTLM's negotiate message, so the 401 that carries the
    // server's challenge message lands here. readChallenges then stores it for the next
    // authorizationForRequest.
    if (!credentialsSent_) {
        readChallenges(response);
        return;
    }
    if (scheme_ == Scheme::Digest) {
        std::vector<HttpAuthChallenge> challenges;
        readChallengeHeaders(response, isProxy_, challenges);
        for (const HttpAuthChallenge& challenge : challenges) {
            // The stale value compares without regard to case, so "TRUE" also counts.
            if (sameName(challenge.scheme, "Digest") && sameName(challenge.parameter("stale").value_or(""), "true")) {
                // Only the nonce expired: the credentials were right, so answer the new nonce.
                readChallenges(response);
                return;
            }
        }
    }
    // fail leaves scheme_ set, but isValid now returns false and authorizationForRequest reports
    // this error.
    fail(HttpAuthErrorCode::BadPassword, "The server refused the user name or password.");
}

bool HttpAuthentication::isValid() const
{
    std::lock_guard lock(mutex_);
    return scheme_ != Scheme::None && !error_;
}

std::optional<Error> HttpAuthentication::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

std::string HttpAuthentication::method() const
{
    std::lock_guard lock(mutex_);
    switch (scheme_) {
    case Scheme::Basic:
        return "Basic";
    case Scheme::Digest:
        return "Digest";
    case Scheme::NTLM:
        return "NTLM";
    case Scheme::None:
        break;
    }
    return "";
}

std::string HttpAuthentication::realm() const
{
    std::lock_guard lock(mutex_);
    return realm_;
}

bool HttpAuthentication::requiresUsernameAndPassword() const
{
    std::lock_guard lock(mutex_);
    return scheme_ != Scheme::None;
}

bool HttpAuthentication::requiresAccountDomain() const
{
    std::lock_guard lock(mutex_);
    return scheme_ == Scheme::NTLM;
}

bool HttpAuthentication::requiresOrderedRequests() const
{
    // It does not lock itself. requiresAccountDomain takes mutex_, and std::mutex is not
    // recursive, so locking here as well would deadlock.
    return requiresAccountDomain();
}

std::string HttpAuthentication::authorizationHeaderName() const
{
    return isProxy_ ? "Proxy-Authorization" : "Authorization";
}

std::string HttpAuthentication::basicAuthorization(const std::string& user, const std::string& password)
{
    return "Basic " + base64Encode(dataFromString(user + ":" + password));
}

std::optional<std::string> HttpAuthentication::authorizationForRequest(const HttpAuthCredentials& credentials,
    std::string_view method, std::string_view requestURI, Error* error)
{
    std::lock_guard lock(mutex_);
    if (scheme_ == Scheme::None || error_) {
        if (error)
            *error = error_.value_or(authError(HttpAuthErrorCode::AuthenticationTypeUnsupported, "No usable challenge."));
        return std::nullopt;
    }
    switch (scheme_) {
    case Scheme::Basic:
        // Basic joins user and password with a colon and the receiver splits at the first one, so
        // a colon in the user name would move part of it into the password.
        if (credentials.user.find(':') != std::string::npos) {
            if (error)
                *error = authError(HttpAuthErrorCode::BadUserName, "A Basic user name cannot hold a colon.");
            return std::nullopt;
        }
        credentialsSent_ = true;
        return basicAuthorization(credentials.user, credentials.password);
    case Scheme::Digest:
        return digestAuthorization(credentials, method, requestURI, error);
    case Scheme::NTLM:
        return ntlmAuthorization(credentials, error);
    case Scheme::None:
        break;
    }
    return std::nullopt;
}

std::optional<std::string> HttpAuthentication::digestAuthorization(const HttpAuthCredentials& credentials,
    std::string_view method, std::string_view requestURI, Error*)
{
    bool sha256 = digestAlgorithmRank(algorithm_) == 2;
    bool session = hasSuffix(lowercaseASCII(algorithm_), "-sess");
    auto hash = [sha256](const std::string& text) { return sha256 ? sha256Hex(text) : md5Hex(text); };

    std::string cnonce = hexString(randomBytes(16));
    char nc[9];
    // nonceCount_ is incremented before formatting, so the first request on a nonce sends
    // nc=00000001. The buffer fits eight hex digits and the null.
    std::snprintf(nc, sizeof nc, "%08x", ++nonceCount_);
    std::string ha1 = hash(credentials.user + ":" + realm_ + ":" + credentials.password);
    // For -sess algorithms HA1 also binds the nonce and this request's cnonce.
    if (session)
        ha1 = hash(ha1 + ":" + nonce_ + ":" + cnonce);
    std::string ha2 = hash(std::string(method) + ":" + std::string(requestURI));
    // Without qop the older form hashes only HA1:nonce:HA2, and nc and cnonce are left out of the
    // header.
    std::string response = qopAuth_ ? hash(ha1 + ":" + nonce_ + ":" + nc + ":" + cnonce + ":auth:" + ha2)
                                    : hash(ha1 + ":" + nonce_ + ":" + ha2);

    std::string header = "Digest " + digestUserName(credentials.user) + ", realm=" + quoted(realm_)
        + ", nonce=" + quoted(nonce_) + ", uri=" + quoted(requestURI) + ", algorithm=" + algorithm_
        + ", response=" + quoted(response);
    if (!opaque_.empty())
        header += ", opaque=" + quoted(opaque_);
    if (qopAuth_)
        header += std::string(", qop=auth, nc=") + nc + ", cnonce=" + quoted(cnonce);
    credentialsSent_ = true;
    return header;
}

std::optional<std::string> HttpAuthentication::ntlmAuthorization(const HttpAuthCredentials& credentials, Error* error)
{
    // With no server challenge stored this is the first leg. It returns the negotiate message and
    // leaves credentialsSent_ false, so the next 401 is read as a new challenge.
    if (!ntlmChallenge_)
        return "NTLM " + base64Encode(Ntlm::negotiateMessage());

    std::string user = credentials.user;
    std::string domain = credentials.domain;
    size_t slash = user.find('\\');
    // An explicit domain wins. Otherwise "CORP\alice" gives domain "CORP" and user "alice"; only
    // the first backslash splits.
    if (domain.empty() && slash != std::string::npos) {
        domain = user.substr(0, slash);
        user = user.substr(slash + 1);
    }
    auto message = Ntlm::authenticateMessage(*ntlmChallenge_, user, credentials.password, domain, "", randomBytes(8),
        Ntlm::timestampFromUnixTime(Clock::now()));
    if (!message) {
        if (error)
            *error = authError(HttpAuthErrorCode::AuthenticationTypeUnsupported,
                "NTLM needs MD4, which this system's OpenSSL does not offer.");
        return std::nullopt;
    }
    // The challenge is used once, so a further call before the next response starts over with a
    // negotiate message.
    ntlmChallenge_.reset();
    credentialsSent_ = true;
    return "NTLM " + base64Encode(*message);
}

} // namespace pf
