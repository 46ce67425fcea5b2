#include "platform/ui/URLSchemeRegistry.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace pf {

namespace {

std::string lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

std::string URLSchemeRegistry::directory() { return deviceHomeDirectory() + "/url-schemes"; }

bool URLSchemeRegistry::isValidScheme(const std::string& scheme)
{
    if (scheme.empty() || scheme.size() > 64 || !std::isalpha(static_cast<unsigned char>(scheme[0])))
        return false;
    return std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

bool URLSchemeRegistry::registerScheme(const std::string& scheme, const std::string& appIdentifier)
{
    if (!isValidScheme(scheme) || appIdentifier.empty() || appIdentifier.find_first_of("\r\n") != std::string::npos)
        return false;
    if (!createDirectoryWithParents(directory()))
        return false;
    return writeFileAtomically(directory() + "/" + lowercase(scheme), appIdentifier + "\n");
}

bool URLSchemeRegistry::unregisterScheme(const std::string& scheme)
{
    if (!isValidScheme(scheme))
        return false;
    std::error_code error;
    return std::filesystem::remove(directory() + "/" + lowercase(scheme), error);
}

std::optional<std::string> URLSchemeRegistry::appForScheme(const std::string& scheme)
{
    if (!isValidScheme(scheme))
        return std::nullopt;
    std::ifstream file(directory() + "/" + lowercase(scheme));
    std::string app;
    if (!file || !std::getline(file, app) || app.empty())
        return std::nullopt;
    return app;
}

std::vector<std::string> URLSchemeRegistry::registeredSchemes()
{
    std::vector<std::string> schemes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory(), error)) {
        std::string name = entry.path().filename().string();
        if (isValidScheme(name) && appForScheme(name))
            schemes.push_back(name);
    }
    std::sort(schemes.begin(), schemes.end());
    return schemes;
}

} // namespace pf
