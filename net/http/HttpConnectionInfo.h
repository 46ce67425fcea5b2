#pragma once

#include "platform/foundation/Date.h"
#include "platform/net/HttpReadStream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// One entry of the class-wide pool of persistent connections. Streams given the entry's id share
// one socket; an entry is busy while `request` is set and idle (until `expires`) otherwise.
struct HttpConnectionInfo {
    std::int64_t id = 0;
    std::string host;
    int port = 0; // 0 when the URL names none
    std::string scheme;
    std::optional<std::uint32_t> request;
    std::shared_ptr<pf::HttpReadStream> stream;
    std::optional<pf::Date> expires;
};
