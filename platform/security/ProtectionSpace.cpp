/*
 * Builds protection spaces and turns each one into a one-line key of six space-separated fields
 * and back again. Hosts are lower-cased for both kinds of space, and server protocols are too,
 * while proxy types, realms and methods keep their case. Equality compares keys, so two spaces are
 * equal exactly when every field matches after this normalization.
 */
#include "platform/security/ProtectionSpace.h"

#include "platform/foundation/Strings.h"

#include <charconv>
#include <vector>

namespace pf {

namespace {

// Fields of a key are separated by spaces, so each is percent-escaped (everything but letters,
// digits and "-._~:").
std::string escapeField(std::string_view text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string escaped;
    for (unsigned char c : text) {
        // Example: the realm "My Realm" becomes "My%20Realm". Escaping every space keeps fromKey's
        // split on single spaces unambiguous.
        if (isASCIIAlphanumeric(char(c)) || c == '-' || c == '.' || c == '_' || c == '~' || c == ':') {
            escaped += char(c);
        } else {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        }
    }
    return escaped;
}

std::optional<std::string> unescapeField(std::string_view text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            plain += text[i];
            continue;
        }
        unsigned value = 0;
        // A '%' needs two characters after it, so "ab%2" is rejected.
        if (i + 2 >= text.size())
            return std::nullopt;
        // from_chars must consume exactly the two hex digits, in either case, so "%zz" or "%2g" is
        // rejected.
        auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (ec != std::errc() || end != text.data() + i + 3)
            return std::nullopt;
        plain += char(value);
        i += 2;
    }
    return plain;
}

} // namespace

ProtectionSpace::ProtectionSpace(std::string host, int port, std::string protocol, std::string realm,
    std::string authenticationMethod)
    : host_(lowercaseASCII(host))
    , port_(port)
    , protocol_(lowercaseASCII(protocol))
    , realm_(std::move(realm))
    , authenticationMethod_(std::move(authenticationMethod))
{
}

ProtectionSpace ProtectionSpace::proxy(std::string host, int port, std::string proxyType, std::string realm,
    std::string authenticationMethod)
{
    ProtectionSpace space;
    space.host_ = lowercaseASCII(host);
    space.port_ = port;
    // The proxy type is kept as given, not lower-cased, so "SOCKS" stays upper-case.
    space.protocol_ = std::move(proxyType);
    space.realm_ = std::move(realm);
    space.authenticationMethod_ = std::move(authenticationMethod);
    space.isProxy_ = true;
    return space;
}

bool ProtectionSpace::receivesCredentialSecurely() const
{
    // A proxy's https type does not count here: for a proxy, only the method decides.
    if (!isProxy_ && protocol_ == kProtectionSpaceHTTPS)
        return true;
    return authenticationMethod_ == kAuthenticationMethodDigest || authenticationMethod_ == kAuthenticationMethodNTLM
        || authenticationMethod_ == kAuthenticationMethodNegotiate;
}

std::string ProtectionSpace::key() const
{
    // Example: "server https example.com 443 Basic My%20Realm".
    return std::string(isProxy_ ? "proxy" : "server") + ' ' + escapeField(protocol_) + ' ' + escapeField(host_) + ' '
        + std::to_string(port_) + ' ' + escapeField(authenticationMethod_) + ' ' + escapeField(realm_);
}

std::optional<ProtectionSpace> ProtectionSpace::fromKey(std::string_view key)
{
    std::vector<std::string> fields = componentsSeparatedByString(key, " ");
    // Needs exactly six fields, the first naming the kind. Anything else, or a port that is not a
    // whole int, yields nullopt.
    if (fields.size() != 6 || (fields[0] != "server" && fields[0] != "proxy"))
        return std::nullopt;
    int port = 0;
    auto [end, ec] = std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), port);
    if (ec != std::errc() || end != fields[3].data() + fields[3].size())
        return std::nullopt;
    auto protocol = unescapeField(fields[1]);
    auto host = unescapeField(fields[2]);
    auto method = unescapeField(fields[4]);
    auto realm = unescapeField(fields[5]);
    if (!protocol || !host || !method || !realm)
        return std::nullopt;
    // Rebuilding through proxy or the constructor applies the same lower-casing, so a key read
    // back gives an equal space.
    if (fields[0] == "proxy")
        return proxy(*host, port, *protocol, *realm, *method);
    return ProtectionSpace(*host, port, *protocol, *realm, *method);
}

} // namespace pf
