#pragma once

#include "platform/foundation/Data.h"

#include <cstdint>
#include <string>
#include <string_view>

// A lenient Base64 codec (standard alphabet): decoding skips every byte outside the alphabet
// ("=", white space and line breaks included) and keeps what the characters it found give.
namespace LenientBase64 {

// A string that is not ASCII decodes as empty input.
pf::Data dataFromBase64String(std::string_view string);
// One line, padded.
std::string base64EncodedString(const pf::Data& data);

} // namespace LenientBase64

// The C-level forms. A length of -1 means the text ends at its first NUL byte. The encoder's
// `separateLines` puts CR LF after every 64 characters except at the end.
pf::Data lenient_base64_decode(const char* text, long length);
std::string lenient_base64_encode(const std::uint8_t* bytes, size_t length, bool separateLines);
