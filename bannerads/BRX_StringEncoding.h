#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A power-of-two alphabet text codec (binary, hexadecimal, the base-32 and base-64 alphabets):
// bits are taken most significant first, the last character's missing bits are zero, and padding
// (when on) fills the text to whole groups. Decoding skips ignored characters, stops at the
// padding character and refuses unknown characters and non-zero leftover bits.
class BRX_StringEncoding {
public:
    // None unless the alphabet is 2 to 128 distinct ASCII characters, a power of two of them.
    static std::optional<BRX_StringEncoding> stringEncodingWithString(std::string_view alphabet);
    static BRX_StringEncoding binaryStringEncoding();
    static BRX_StringEncoding hexStringEncoding();
    static BRX_StringEncoding rfc4648Base32StringEncoding();
    static BRX_StringEncoding rfc4648Base32HexStringEncoding();
    static BRX_StringEncoding crockfordBase32StringEncoding();
    static BRX_StringEncoding rfc4648Base64StringEncoding();
    static BRX_StringEncoding rfc4648Base64WebsafeStringEncoding();

    // Each character already known sets the current value; each unknown one takes it.
    void addDecodeSynonyms(std::string_view synonyms);
    // Characters decoding skips. Returns false (and changes nothing) when one is already mapped.
    bool ignoreCharacters(std::string_view characters);
    bool doPad() const { return doPad_; }
    void setDoPad(bool pad) { doPad_ = pad; }
    void setPaddingChar(char c);

    std::string encode(const std::vector<std::uint8_t>& bytes) const;
    std::string encode(std::string_view bytes) const;
    std::string encodeString(std::string_view text) const { return encode(text); }
    std::optional<std::vector<std::uint8_t>> decode(std::string_view text) const;
    // The decoded bytes as UTF-8 text; none when they do not decode or are not UTF-8.
    std::optional<std::string> stringByDecoding(std::string_view text) const;
    // "<Base%d StringEncoder: alphabet>"
    std::string description() const;

    int shift() const { return shift_; }
    int groupLength() const { return groupLength_; }

private:
    static constexpr std::int8_t kUnknown = -1, kPadding = -2, kIgnored = -3;
    BRX_StringEncoding() = default;
    static BRX_StringEncoding make(std::string_view alphabet, bool pad);

    std::string alphabet_;
    std::array<std::int8_t, 128> reverse_ {};
    int shift_ = 0;
    unsigned mask_ = 0;
    bool doPad_ = false;
    char paddingChar_ = '=';
    int groupLength_ = 0;
};
