#pragma once

#include "platform/net/HttpHeaders.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pf {

// The head of a request the engine sends to the web layer's loopback proxy: "GET http://h/p HTTP/1.1"
// for plain http, "CONNECT h:443 HTTP/1.1" for a tunnel.
struct WebProxyRequestHead {
    std::string method;
    std::string target;
    std::string version;
    HttpHeaders headers;
    std::size_t headLength = 0;    // bytes up to and including the blank line
    std::size_t contentLength = 0; // the body that follows (Content-Length; 0 without)

    static constexpr std::size_t kMaximumHeadLength = 64 * 1024;
    static constexpr std::size_t kMaximumFields = 200;
    static constexpr std::size_t kMaximumBodyLength = 16 * 1024 * 1024;

    enum class Parse { Incomplete, Complete, Malformed };
    // Reads a head from the bytes received so far. Malformed: a request line or field that is not
    // HTTP/1.x, a head above the limits, a body announced in chunks or above its limit, or two
    // different lengths.
    static Parse parse(std::string_view bytes, WebProxyRequestHead& head);
};

} // namespace pf
