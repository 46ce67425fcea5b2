#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pf {

// The parts of an absolute http, https or file URL that the network layer needs: scheme, user
// information, host, port, and the path with its query. It stands in until the shared URL type of
// the foundation is used here; it does no percent-decoding and keeps the path and query as written.
struct NetURL {
    std::string scheme;   // lower-cased
    std::string user;
    std::string password;
    std::string host;     // without the brackets of an IPv6 literal, lower-cased
    int port = 0;         // 0 when the URL names none
    std::string path;     // "/..." (with the query), "/" when the URL has none
    std::string fragment;

    // Nothing when the text is not an absolute URL with a scheme and (except for file URLs) a host.
    static std::optional<NetURL> parse(std::string_view text);

    // The port named, else 443 for https, 80 for http.
    int effectivePort() const;
    bool isSecure() const { return scheme == "https"; }
    // "host" or "host:port" (IPv6 literals in brackets), for the Host header.
    std::string hostHeader() const;
    // The text of the whole URL without the fragment.
    std::string absoluteString() const;
};

} // namespace pf
