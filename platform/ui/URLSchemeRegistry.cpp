/*
 * Maps each URL scheme to an app identifier through one file per scheme, named by the lower-cased
 * scheme. Registering writes the identifier line atomically, and unregistering deletes the file.
 * Both then drop the path from StampedFileCache so the next lookup reads the disk, and lookups
 * read through that cache and keep the first line. Every entry point validates the scheme before
 * building a path from it.
 */
#include "platform/ui/URLSchemeRegistry.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/StampedFileCache.h"
#include "platform/foundation/Strings.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace pf {

std::string URLSchemeRegistry::directory() { return deviceHomeDirectory() + "/url-schemes"; }

bool URLSchemeRegistry::isValidScheme(const std::string& scheme)
{
    if (scheme.empty() || scheme.size() > 64 || !isASCIIAlpha(scheme[0]))
        return false;
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return isASCIIAlphanumeric(c) || c == '+' || c == '-' || c == '.';
    });
}

bool URLSchemeRegistry::registerScheme(const std::string& scheme, const std::string& appIdentifier)
{
    // A line break would split the identifier, and appForScheme reads only the first line.
    if (!isValidScheme(scheme) || appIdentifier.empty() || appIdentifier.find_first_of("\r\n") != std::string::npos)
        return false;
    if (!createDirectoryWithParents(directory()))
        return false;
    // Lower-casing here and in every lookup makes "HTTP" and "http" the same file.
    std::string path = directory() + "/" + lowercaseASCII(scheme);
    const std::string line = appIdentifier + "\n";
    // An app registers its schemes at every launch: a file that already names it stays as it is
    // (no write, no wait for the disk).
    if (std::optional<Data> current = readFile(path); current && std::string(current->begin(), current->end()) == line)
        return true;
    bool written = writeFileAtomically(path, line);
    // Dropped even after a failed write, so the next lookup reads whatever is on disk.
    StampedFileCache::forget(path);
    return written;
}

bool URLSchemeRegistry::unregisterScheme(const std::string& scheme)
{
    if (!isValidScheme(scheme))
        return false;
    std::error_code error;
    std::string path = directory() + "/" + lowercaseASCII(scheme);
    bool removed = std::filesystem::remove(path, error);
    StampedFileCache::forget(path);
    return removed;
}

std::optional<std::string> URLSchemeRegistry::appForScheme(const std::string& scheme)
{
    if (!isValidScheme(scheme))
        return std::nullopt;
    // Other apps register and remove schemes: the file is read again whenever it changed.
    std::optional<std::string> text = StampedFileCache::contents(directory() + "/" + lowercaseASCII(scheme));
    if (!text)
        return std::nullopt;
    // Without a newline, find gives npos and substr keeps the whole text.
    std::string app = text->substr(0, text->find('\n'));
    if (app.empty())
        return std::nullopt;
    return app;
}

std::vector<std::string> URLSchemeRegistry::registeredSchemes()
{
    std::vector<std::string> schemes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory(), error)) {
        std::string name = entry.path().filename().string();
        // Stray files with invalid names and files whose first line is empty are left out.
        if (isValidScheme(name) && appForScheme(name))
            schemes.push_back(name);
    }
    std::sort(schemes.begin(), schemes.end());
    return schemes;
}

} // namespace pf
