#pragma once

#include "platform/foundation/Value.h"

#include <string>

namespace pf {

// An error as the system reports it: a domain, a code and a dictionary of details. The message the
// player or developer reads is under "NSLocalizedDescription" in userInfo.
struct Error {
    std::string domain;
    long code = 0;
    Value userInfo; // a dictionary, or null

    static constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
    static constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";

    static Error make(std::string domain, long code, std::string description)
    {
        return Error { std::move(domain), code, Value::makeDictionary({ { kLocalizedDescriptionKey, std::move(description) } }) };
    }
    std::string localizedDescription() const
    {
        const Value& d = userInfo[kLocalizedDescriptionKey];
        if (d.isString())
            return d.string();
        return "The operation couldn't be completed. (" + domain + " error " + std::to_string(code) + ".)";
    }
    friend bool operator==(const Error& a, const Error& b)
    {
        return a.domain == b.domain && a.code == b.code && a.userInfo == b.userInfo;
    }
};

// The domains of errors that come from the system layer itself.
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";

} // namespace pf
