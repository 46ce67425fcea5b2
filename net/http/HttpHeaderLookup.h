#pragma once

#include "platform/foundation/Strings.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>

// Header names do not depend on case ("ETag", "Etag" and "etag" are one header). A header set kept
// as a dictionary (cached response headers, a request's own headers) is read through these, so the
// spelling a server or a caller chose never hides a header.

// The key under which the header of that name is kept, whatever its case; nothing when absent.
inline std::optional<std::string> httpHeaderKey(const pf::Value& headers, std::string_view name)
{
    if (!headers.isDictionary())
        return std::nullopt;
    for (const auto& [key, value] : headers.dictionary())
        if (pf::asciiCaseInsensitiveCompare(key, name) == 0)
            return key;
    return std::nullopt;
}

// The text of the header of that name; nothing when absent.
inline std::optional<std::string> httpHeaderValue(const pf::Value& headers, std::string_view name)
{
    auto key = httpHeaderKey(headers, name);
    if (!key)
        return std::nullopt;
    return headers[*key].stringValue();
}
