#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pf {

// Protocols of a server's protection space.
inline constexpr const char* kProtectionSpaceHTTP = "http";
inline constexpr const char* kProtectionSpaceHTTPS = "https";
// Kinds of proxy of a proxy's protection space.
inline constexpr const char* kProtectionSpaceHTTPProxy = "http";
inline constexpr const char* kProtectionSpaceHTTPSProxy = "https";
inline constexpr const char* kProtectionSpaceSOCKSProxy = "SOCKS";
// Authentication methods.
inline constexpr const char* kAuthenticationMethodDefault = "Default";
inline constexpr const char* kAuthenticationMethodBasic = "Basic";
inline constexpr const char* kAuthenticationMethodDigest = "Digest";
inline constexpr const char* kAuthenticationMethodNTLM = "NTLM";
inline constexpr const char* kAuthenticationMethodNegotiate = "Negotiate";

// Where a credential applies: a server (host, port, protocol) or a proxy (host, port, proxy type),
// with the realm the server named and the authentication method. Host names compare without
// regard to case; everything else exactly.
class ProtectionSpace {
public:
    ProtectionSpace(std::string host, int port, std::string protocol, std::string realm,
        std::string authenticationMethod = kAuthenticationMethodDefault);
    static ProtectionSpace proxy(std::string host, int port, std::string proxyType, std::string realm,
        std::string authenticationMethod = kAuthenticationMethodDefault);

    const std::string& host() const { return host_; }
    int port() const { return port_; }
    // The protocol of a server's space; empty for a proxy's.
    const std::string& protocol() const { return isProxy_ ? empty_ : protocol_; }
    const std::string& realm() const { return realm_; }
    const std::string& authenticationMethod() const { return authenticationMethod_; }
    bool isProxy() const { return isProxy_; }
    // The kind of proxy; empty for a server's space.
    const std::string& proxyType() const { return isProxy_ ? protocol_ : empty_; }
    // True when a password sent to this space cannot be read on the way (TLS, or a method that
    // never sends the password itself).
    bool receivesCredentialSecurely() const;

    // One line of text naming the space exactly, and the space read back from it.
    std::string key() const;
    static std::optional<ProtectionSpace> fromKey(std::string_view key);

    friend bool operator==(const ProtectionSpace& a, const ProtectionSpace& b) { return a.key() == b.key(); }

private:
    ProtectionSpace() = default;

    std::string host_;
    int port_ = 0;
    std::string protocol_; // the protocol, or the proxy type of a proxy's space
    std::string realm_;
    std::string authenticationMethod_;
    bool isProxy_ = false;
    static inline const std::string empty_;
};

} // namespace pf
