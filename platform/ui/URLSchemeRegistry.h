#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pf {

// Which app on this device opens which URL scheme. Each registered scheme is a file
// <device home>/url-schemes/<scheme> whose first line is the identifier of the app that handles
// it (its "CFBundleIdentifier"). Schemes are compared in lower case; a scheme must start with a
// letter and hold only letters, digits, "+", "-" and ".", so no name can leave the folder.
class URLSchemeRegistry {
public:
    static std::string directory();
    static bool isValidScheme(const std::string& scheme);
    // False for an invalid scheme or app identifier (empty or more than one line) or a write failure.
    static bool registerScheme(const std::string& scheme, const std::string& appIdentifier);
    static bool unregisterScheme(const std::string& scheme);
    static std::optional<std::string> appForScheme(const std::string& scheme);
    static std::vector<std::string> registeredSchemes();
};

} // namespace pf
