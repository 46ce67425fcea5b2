#pragma once

#include <map>
#include <string>
#include <string_view>

namespace pf::test {

// An independent check of HTTP Digest answers (RFC 7616): reads an Authorization header value and
// recomputes its "response" from the RFC's formulas for a method and password.
class DigestCheck {
public:
    // The directives of a "Digest ..." header value, unquoted; empty when it is not one.
    static std::map<std::string, std::string> fields(std::string_view headerValue);
    // The response the formulas give for those directives (username, realm, nonce, uri, algorithm,
    // qop, nc, cnonce), the request method and the password.
    static std::string expectedResponse(const std::map<std::string, std::string>& fields, std::string_view method,
        std::string_view password);
    // True when the header's response is the expected one.
    static bool verify(std::string_view headerValue, std::string_view method, std::string_view password);
};

} // namespace pf::test
