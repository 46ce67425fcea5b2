#pragma once

#include "platform/foundation/Error.h"
#include "platform/security/HttpAuthChallenge.h"
#include "platform/security/Ntlm.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pf {

// Errors of HTTP authentication, in the domain of HTTP stream errors.
inline constexpr const char* kHttpStreamErrorDomain = "kCFStreamErrorDomainHTTP";
namespace HttpAuthErrorCode {
inline constexpr long ParseFailure = -1;                     // a challenge that cannot be read
inline constexpr long AuthenticationTypeUnsupported = -1000; // no scheme this layer speaks
inline constexpr long BadUserName = -1001;
inline constexpr long BadPassword = -1002;                   // the server refused the credentials
} // namespace HttpAuthErrorCode

// What authentication needs of a response: its status code and header fields (names compare
// without regard to case; a name may repeat). 407 is a proxy's challenge, 401 a server's.
struct HttpAuthResponse {
    int statusCode = 0;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The user's answer to a challenge. The domain is NTLM's account domain; a user name written
// "DOMAIN\user" gives the domain when none is set.
struct HttpAuthCredentials {
    std::string user;
    std::string password;
    std::string domain;
};

// The authentication a server (401) or proxy (407) asks for, made from its response, holding what
// the exchange needs between requests (Digest's nonce and count, NTLM's handshake step).
//
// Of the schemes offered, the strongest this layer speaks is taken: NTLM, then Digest (SHA-256
// before MD5), then Basic. Negotiate and unknown schemes are passed over.
//
// The request engine makes one from the first 401/407, gives it every later response of the same
// exchange (updateFromResponse), asks isValid() before each retry, and sets the header named by
// authorizationHeaderName() to authorizationForRequest(...) on the request it sends next.
class HttpAuthentication {
public:
    // Null when the response is neither 401 nor 407. Otherwise an object, invalid (with error())
    // when the challenge cannot be read or offers no scheme this layer speaks.
    static std::shared_ptr<HttpAuthentication> createFromResponse(const HttpAuthResponse& response);

    // Takes the next response of the exchange. A success (any status other than this object's
    // 401 or 407) ends the exchange: the object may be applied to later requests. Another
    // challenge after credentials were sent keeps it valid when it carries NTLM's challenge
    // message or a stale Digest nonce, and otherwise makes it invalid with BadPassword.
    void updateFromResponse(const HttpAuthResponse& response);

    bool isValid() const;
    std::optional<Error> error() const;
    bool isProxy() const { return isProxy_; }
    // "Basic", "Digest" or "NTLM" (empty when no scheme was taken).
    std::string method() const;
    std::string realm() const;
    // Every scheme taken needs a user name and password; NTLM also needs an account domain.
    bool requiresUsernameAndPassword() const;
    bool requiresAccountDomain() const;
    // True for NTLM, whose handshake must run on one connection.
    bool requiresOrderedRequests() const;
    // "Authorization", or "Proxy-Authorization" for a proxy.
    std::string authorizationHeaderName() const;

    // The header value that answers the challenge for a request (its method and the request target
    // as sent, e.g. "/dir/index.html?x=1"). Nullopt, with the reason in *error, when the object is
    // invalid or the credentials cannot be used.
    std::optional<std::string> authorizationForRequest(const HttpAuthCredentials& credentials, std::string_view method,
        std::string_view requestURI, Error* error = nullptr);

    // "Basic <Base64 of user:password>" (RFC 7617, UTF-8), for credentials sent before any challenge.
    static std::string basicAuthorization(const std::string& user, const std::string& password);

private:
    enum class Scheme { None, Basic, Digest, NTLM };

    explicit HttpAuthentication(bool isProxy) : isProxy_(isProxy) { }
    // Reads the challenges of a response and takes the strongest one.
    void readChallenges(const HttpAuthResponse& response);
    void fail(long code, std::string description);
    std::optional<std::string> digestAuthorization(const HttpAuthCredentials& credentials, std::string_view method,
        std::string_view requestURI, Error* error);
    std::optional<std::string> ntlmAuthorization(const HttpAuthCredentials& credentials, Error* error);

    mutable std::mutex mutex_;
    const bool isProxy_;
    Scheme scheme_ = Scheme::None;
    std::optional<Error> error_;
    std::string realm_;
    bool credentialsSent_ = false;
    // Digest
    std::string nonce_;
    std::string opaque_;
    std::string algorithm_;
    bool qopAuth_ = false;
    std::uint32_t nonceCount_ = 0;
    // NTLM
    std::optional<Ntlm::Challenge> ntlmChallenge_;
};

} // namespace pf
