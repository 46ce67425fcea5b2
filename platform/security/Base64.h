#pragma once

#include "platform/foundation/Data.h"

#include <optional>
#include <string>
#include <string_view>

namespace pf {

// Standard Base64 (RFC 4648, "+/" alphabet) as HTTP authentication uses it: encoding always pads
// with "="; decoding accepts the text with or without padding and rejects anything else.
std::string base64Encode(const Data& bytes);
std::optional<Data> base64Decode(std::string_view text);

} // namespace pf
