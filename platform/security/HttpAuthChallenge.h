#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pf {

// One challenge of a WWW-Authenticate or Proxy-Authenticate header (RFC 7235): a scheme with
// either a token68 (NTLM's Base64 message) or a list of name=value parameters.
struct HttpAuthChallenge {
    std::string scheme;
    std::string token68;
    std::vector<std::pair<std::string, std::string>> parameters; // names in lower case, values unquoted

    // The value of a parameter (names compare without regard to case).
    std::optional<std::string> parameter(std::string_view name) const;

    // Reads every challenge of a header value, appending them to challenges. False when the value
    // breaks the grammar (an unterminated quoted string, a parameter without a value, stray text).
    static bool parse(std::string_view headerValue, std::vector<HttpAuthChallenge>& challenges);
};

} // namespace pf
