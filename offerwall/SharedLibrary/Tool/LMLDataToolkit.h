#pragma once

#include "platform/foundation/Data.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The offer-wall kit's byte-level operations: Base64 both ways, HMAC-SHA1 signatures, MD5 hex
// digests, device-token hex and the keyed request cipher that hides the ad services' queries.
class LMLDataToolkit {
public:
    // Base64 (standard alphabet, "=" padding). Decoding is lenient: characters outside the alphabet
    // count as 0; it refuses only missing bytes and lengths that are not a multiple of 4.
    static std::optional<pf::Data> base64DataFromNString(std::string_view string);
    static std::optional<pf::Data> base64DataFromCString_length(const char* bytes, unsigned length);
    static std::string base64StringFromData(const pf::Data& data);
    static std::string base64StringFromBytes_length(const std::uint8_t* bytes, int length);

    // Base64 of HMAC-SHA1(key, text) over the bytes of both (28 characters).
    static std::string encryptedSignatureWithNSString_withKey(std::string_view text, std::string_view key);

    // The request cipher: a 6-character tag (from an MD5 of key and data) and the data, masked with a
    // second MD5 and spelled through a multiplicative stream keyed by the tag, the key and `prime`.
    // 7 + 2 * ceil(2n / 3) characters of the 64-character alphabet for n bytes.
    static std::string encryptedWithNSString_withKey_prime(std::string_view text, std::string_view key, std::int32_t prime);
    static std::string encryptedWithNSData_withKey_prime(const pf::Data& data, std::string_view key, std::int32_t prime);
    // The older cipher: the text XORed piece by piece with the key and spelled with a position
    // offset. nullopt for an empty key.
    static std::optional<std::string> encryptedWithNSString_withKey(std::string_view text, std::string_view key);

    // MD5 as 32 lower-case hex digits: of a string up to its first NUL byte, or of bytes.
    static std::string md5HexDigest(std::string_view string);
    static std::string md5HexDigest_length(const std::uint8_t* bytes, size_t length);

    // 32 bytes as eight big-endian 32-bit words in "%08x"; nullopt for fewer than 32 bytes.
    static std::optional<std::string> decodeDeviceToken(const pf::Data& token);
};
