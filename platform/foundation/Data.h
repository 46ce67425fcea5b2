#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

// A run of bytes: file contents, request and response bodies, archive payloads.
using Data = std::vector<std::uint8_t>;

inline Data dataFromString(std::string_view text) { return Data(text.begin(), text.end()); }
inline std::string stringFromData(const Data& data) { return std::string(data.begin(), data.end()); }
// Lowercase hexadecimal, two digits a byte.
std::string hexString(const std::uint8_t* bytes, size_t length);
inline std::string hexString(const Data& data) { return hexString(data.data(), data.size()); }

} // namespace pf
