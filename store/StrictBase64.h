#pragma once

#include "store/Base64Text.h"

#include "platform/foundation/Data.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A strict Base64 codec with the standard alphabet (padding always written and required) and the
// URL- and file-name-safe one ("-" and "_"; padding optional). Decoding skips white space (bytes 9 to
// 13, 32, 160 and 255) but refuses any other byte outside the alphabet, misplaced padding, an
// incomplete final group where padding is required, a single dangling character and non-zero unused
// bits. Empty input gives nullopt both ways.
class StrictBase64 {
public:
    // A decode table: each byte's value in the alphabet, or one of these marks.
    using DecodeTable = std::array<std::uint8_t, 256>;
    static constexpr std::uint8_t kInvalid = 0xFF;
    static constexpr std::uint8_t kWhitespace = 0xFE;
    static constexpr std::uint8_t kPadding = 0xFD;

    static constexpr const char* kStandardCharset = kBase64StandardAlphabet;
    static constexpr const char* kWebSafeCharset = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    static const DecodeTable& standardDecodeTable();
    static const DecodeTable& webSafeDecodeTable();

    static std::optional<pf::Data> encodeData(const pf::Data& data);
    static std::optional<pf::Data> encodeBytes_length(const std::uint8_t* bytes, size_t length);
    static std::optional<std::string> stringByEncodingData(const pf::Data& data);
    static std::optional<std::string> stringByEncodingBytes_length(const std::uint8_t* bytes, size_t length);
    static std::optional<pf::Data> decodeData(const pf::Data& data);
    static std::optional<pf::Data> decodeBytes_length(const std::uint8_t* bytes, size_t length);
    // nullopt for a string that is not ASCII.
    static std::optional<pf::Data> decodeString(std::string_view string);

    static std::optional<pf::Data> webSafeEncodeData_padded(const pf::Data& data, bool padded);
    static std::optional<pf::Data> webSafeEncodeBytes_length_padded(const std::uint8_t* bytes, size_t length, bool padded);
    static std::optional<std::string> stringByWebSafeEncodingData_padded(const pf::Data& data, bool padded);
    static std::optional<std::string> stringByWebSafeEncodingBytes_length_padded(const std::uint8_t* bytes, size_t length, bool padded);
    static std::optional<pf::Data> webSafeDecodeData(const pf::Data& data);
    static std::optional<pf::Data> webSafeDecodeBytes_length(const std::uint8_t* bytes, size_t length);
    static std::optional<pf::Data> webSafeDecodeString(std::string_view string);

    // The general forms over any alphabet (64 characters) or decode table.
    static std::optional<pf::Data> baseEncode_length_charset_padded(const std::uint8_t* bytes, size_t length, const char* charset, bool padded);
    static std::optional<pf::Data> baseDecode_length_charset_requirePadding(const std::uint8_t* bytes, size_t length, const DecodeTable& charset, bool requirePadding);
    // Into a caller's buffer: the number of bytes written, 0 on failure (also when it is too small).
    static size_t baseEncode_srcLen_destBytes_destLen_charset_padded(const std::uint8_t* srcBytes, size_t srcLen, std::uint8_t* destBytes, size_t destLen, const char* charset, bool padded);
    static size_t baseDecode_srcLen_destBytes_destLen_charset_requirePadding(const std::uint8_t* srcBytes, size_t srcLen, std::uint8_t* destBytes, size_t destLen, const DecodeTable& charset, bool requirePadding);
};
