#pragma once

#include <string>

// Facts about the host app, from its bundle's information dictionary.
class LMLAppInfo {
public:
    // "CFBundleDisplayName" (localized first), else "CFBundleName".
    static std::string name();
    // "CFBundleVersion".
    static std::string version();
    // "CFBundleIdentifier".
    static std::string identifier();
};
