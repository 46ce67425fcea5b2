#pragma once

#include <optional>
#include <string>

class LMURIDetectData;

// The statistics server's two URLs: the launch report (twelve device facts in the wall family's
// positional text, enciphered; nothing while the application id has no 11-character form) and the
// installed-app report (a plain query signed with the MD5 of its items and the secret).
class LMStateURLConstructor {
public:
    std::optional<std::string> createLaunchInitURL() const;
    std::string createAppInstalledURL(const LMURIDetectData& record) const;
};
