/*
 * Parses a Digest Authorization value into its directives and recomputes the response from them,
 * so tests can check a client's digest without using the client's own code; verify compares the
 * two.
 */
#include "tests/support/DigestCheck.h"

#include "platform/foundation/Digest.h"

namespace pf::test {

std::map<std::string, std::string> DigestCheck::fields(std::string_view headerValue)
{
    std::map<std::string, std::string> result;
    // Anything that does not start with "Digest " yields an empty map, which verify reads as
    // failure.
    if (headerValue.substr(0, 7) != "Digest ")
        return result;
    std::string_view rest = headerValue.substr(7);
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == ','))
            ++i;
        size_t equals = rest.find('=', i);
        if (equals == std::string_view::npos)
            break;
        std::string name(rest.substr(i, equals - i));
        i = equals + 1;
        std::string value;
        if (i < rest.size() && rest[i] == '"') {
            for (++i; i < rest.size() && rest[i] != '"'; ++i) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value.
                if (rest[i] == '\\')
                    ++i;
                value += rest[i];
            }
            ++i;
        } else {
            while (i < rest.size() && rest[i] != ',')
                value += rest[i++];
        }
        // A repeated directive keeps its last value.
        result[name] = value;
    }
    return result;
}

std::string DigestCheck::expectedResponse(const std::map<std::string, std::string>& fields, std::string_view method,
    std::string_view password)
{
    auto field = [&](const char* name) {
        auto it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    };
    std::string algorithm = field("algorithm").empty() ? "MD5" : field("algorithm");
    // A prefix test, so "SHA-256-sess" also uses SHA-256; any other algorithm uses MD5.
    bool sha256 = algorithm.rfind("SHA-256", 0) == 0;
    auto H = [sha256](const std::string& text) { return sha256 ? sha256Hex(text) : md5Hex(text); };

    std::string a1 = H(field("username") + ":" + field("realm") + ":" + std::string(password));
    // For the -sess variants, A1 is hashed again with the nonce and cnonce.
    if (algorithm.size() > 5 && algorithm.substr(algorithm.size() - 5) == "-sess")
        a1 = H(a1 + ":" + field("nonce") + ":" + field("cnonce"));
    std::string a2 = H(std::string(method) + ":" + field("uri"));
    // Without qop, the older form hash(A1:nonce:A2) is used.
    if (field("qop").empty())
        return H(a1 + ":" + field("nonce") + ":" + a2);
    return H(a1 + ":" + field("nonce") + ":" + field("nc") + ":" + field("cnonce") + ":" + field("qop") + ":" + a2);
}

bool DigestCheck::verify(std::string_view headerValue, std::string_view method, std::string_view password)
{
    auto parsed = fields(headerValue);
    return !parsed.empty() && parsed["response"] == expectedResponse(parsed, method, password);
}

} // namespace pf::test
