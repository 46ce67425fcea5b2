#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

#include <cstddef>
#include <optional>

// The MRAID implementation scripts the interceptor serves: fetched on the calling thread (the
// interceptor's own, never the main thread) over https with the certificate checked as for every
// load, with the kit's User-Agent once it is known, redirects refused, at most 10 s of waiting for the server; kept in memory while their
// cache headers allow ("Cache-Control: max-age", "Expires"; nothing with "no-store", "Pragma:
// no-cache" or without either), so a page after the first gets its script without a request.
class BRXMRAIDScriptCache {
public:
    static constexpr double kTimeoutSeconds = 10;

    struct Script {
        pf::Data body;
        std::optional<pf::Error> error; // the fetch failed: no body
        bool fromMemory = false;
    };
    // Any thread but the main thread (it runs its own run loop while it waits). Only https URLs
    // are fetched; anything else fails at once.
    static Script scriptAtURL(const pf::URL& url);
    static void clear();
    static std::size_t count();
};
