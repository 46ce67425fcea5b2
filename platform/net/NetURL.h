#pragma once

#include "platform/foundation/URL.h"

#include <optional>
#include <string>
#include <string_view>

namespace pf {

// The parts of an absolute URL (read by pf::URL) that the network layer works with: the scheme
// and host lower-cased, the port, and the request target.
struct NetURL {
    std::string scheme;   // lower-cased
    std::string host;     // decoded, lower-cased, without the brackets of an IPv6 literal
    int port = 0;         // 0 when the URL names none
    // The request target: the percent-encoded path ("/" when empty) with "?" and the query. For a
    // file URL, the decoded file-system path.
    std::string path;

    // Nothing when the text is not an absolute URL with a scheme and (except for file URLs) a host.
    static std::optional<NetURL> parse(std::string_view text);
    static std::optional<NetURL> fromURL(const URL& url);

    // The port named, else 443 for https, 80 for http.
    int effectivePort() const;
    bool isSecure() const { return scheme == "https"; }
    // "host" or "host:port" (IPv6 literals in brackets), for the Host header.
    std::string hostHeader() const;
    // "scheme://host[:port]/path?query": the target sent to a plain HTTP proxy (without user
    // information or fragment).
    std::string absoluteForm() const;
};

} // namespace pf
