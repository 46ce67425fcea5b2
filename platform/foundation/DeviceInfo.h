#pragma once

#include <string>

namespace pf {

// What the device says about itself, for User-Agent strings and feature checks. On Linux:
//   model          the machine's hardware name from uname ("x86_64", "aarch64");
//   systemName     "Linux";
//   systemVersion  the kernel release's leading version numbers ("6.1.0" of "6.1.0-13-amd64");
//   locale         from LC_ALL, else LC_MESSAGES, else LANG, as a locale identifier ("en_US" of
//                  "en_US.UTF-8"); "en_US_POSIX" for the C and POSIX locales or none.
class DeviceInfo {
public:
    static std::string model();
    static std::string systemName();
    static std::string systemVersion();
    static std::string currentLocaleIdentifier();
    // Several apps run at once here: always true.
    static bool isMultitaskingSupported() { return true; }
};

} // namespace pf
