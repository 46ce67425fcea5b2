/*
 * Builds codecs over power-of-two alphabets and converts between bytes and text. Each factory
 * checks the alphabet and fills reverse_, a 128-entry table from ASCII byte to digit value or to a
 * marker for unknown, padding or ignored characters; the later setup calls only edit that table.
 * encode and decode share one scheme: a bit buffer moving shift_ bits per character against 8 bits
 * per byte.
 */
#include "bannerads/BRX_StringEncoding.h"

#include "platform/foundation/Strings.h"

#include <numeric>

std::optional<BRX_StringEncoding> BRX_StringEncoding::stringEncodingWithString(std::string_view alphabet)
{
    size_t n = alphabet.size();
    // n & (n - 1) is zero only for powers of two: 32 & 31 = 0, but 36 & 35 = 32.
    if (n < 2 || n > 128 || (n & (n - 1)) != 0)
        return std::nullopt;
    BRX_StringEncoding e;
    e.reverse_.fill(kUnknown);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(alphabet[i]);
        // Refusing repeats keeps each value to exactly one encoding character.
        if (c >= 128 || e.reverse_[c] != kUnknown)
            return std::nullopt;
        e.reverse_[c] = std::int8_t(i);
    }
    e.alphabet_ = std::string(alphabet);
    // shift_ is log2 of the size: 64 characters give 6 bits, 32 give 5.
    while ((1u << e.shift_) < n)
        ++e.shift_;
    e.mask_ = (1u << e.shift_) - 1;
    // Characters per whole number of bytes: lcm(6, 8) = 24 gives 4 for base 64, lcm(5, 8) = 40
    // gives 8 for base 32, and hex gives 2.
    int lcm = std::lcm(e.shift_, 8);
    e.groupLength_ = lcm / e.shift_;
    return e;
}

BRX_StringEncoding BRX_StringEncoding::make(std::string_view alphabet, bool pad)
{
    // Dereferenced without a check, so the alphabet passed must be valid.
    BRX_StringEncoding e = *stringEncodingWithString(alphabet);
    if (pad)
        e.setPaddingChar('=');
    e.setDoPad(pad);
    return e;
}

BRX_StringEncoding BRX_StringEncoding::binaryStringEncoding() { return make("01", false); }

BRX_StringEncoding BRX_StringEncoding::hexStringEncoding()
{
    BRX_StringEncoding e = make("0123456789ABCDEF", false);
    e.addDecodeSynonyms("AaBbCcDdEeFf");
    return e;
}

BRX_StringEncoding BRX_StringEncoding::rfc4648Base32StringEncoding() { return make("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", true); }
BRX_StringEncoding BRX_StringEncoding::rfc4648Base32HexStringEncoding() { return make("0123456789ABCDEFGHIJKLMNOPQRSTUV", true); }

BRX_StringEncoding BRX_StringEncoding::crockfordBase32StringEncoding()
{
    BRX_StringEncoding e = make("0123456789ABCDEFGHJKMNPQRSTVWXYZ", false);
    // Besides lowercase letters, maps o and O to zero and i, I, l and L to one.
    e.addDecodeSynonyms("0oO1iIlLAaBbCcDdEeFfGgHhJjKkMmNnPpQqRrSsTtVvWwXxYyZz");
    return e;
}

BRX_StringEncoding BRX_StringEncoding::rfc4648Base64StringEncoding()
{
    return make("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
}

BRX_StringEncoding BRX_StringEncoding::rfc4648Base64WebsafeStringEncoding()
{
    return make("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", true);
}

void BRX_StringEncoding::addDecodeSynonyms(std::string_view synonyms)
{
    // Starts unknown, so characters before the first known one stay unknown; in "Aa", 'A' holds
    // 10, so 'a' gets 10.
    std::int8_t current = kUnknown;
    for (char ch : synonyms) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 128)
            continue;
        if (reverse_[c] != kUnknown)
            current = reverse_[c];
        else
            reverse_[c] = current;
    }
}

bool BRX_StringEncoding::ignoreCharacters(std::string_view characters)
{
    // Every character is checked before any is changed, so a failing call leaves the table as it
    // was.
    for (char ch : characters) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 128 || reverse_[c] != kUnknown)
            return false; // "Character already mapped"
    }
    for (char ch : characters)
        reverse_[static_cast<unsigned char>(ch)] = kIgnored;
    return true;
}

void BRX_StringEncoding::setPaddingChar(char c)
{
    paddingChar_ = c;
    if (static_cast<unsigned char>(c) < 128)
        reverse_[static_cast<unsigned char>(c)] = kPadding;
}

std::string BRX_StringEncoding::encode(const std::vector<std::uint8_t>& bytes) const
{
    return encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string BRX_StringEncoding::encode(std::string_view bytes) const
{
    if (bytes.empty())
        return "";
    size_t bits = bytes.size() * 8;
    // One byte in base 64: 8 bits need 2 characters, padded to a group of 4.
    size_t characters = (bits + size_t(shift_) - 1) / size_t(shift_);
    size_t total = characters;
    if (doPad_)
        total = (characters + size_t(groupLength_) - 1) / size_t(groupLength_) * size_t(groupLength_);
    std::string out;
    out.reserve(total);
    unsigned buffer = 0;
    int held = 0;
    for (char ch : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(ch);
        held += 8;
        while (held >= shift_) {
            held -= shift_;
            out += alphabet_[(buffer >> held) & mask_];
        }
        buffer &= (1u << held) - 1;
    }
    // Missing low bits are zero: "M" (0x4D) gives 'T' from 010011, 'Q' from 01 and four zeros,
    // then "==".
    if (held > 0)
        out += alphabet_[(buffer << (shift_ - held)) & mask_];
    out.append(total - out.size(), paddingChar_);
    return out;
}

std::optional<std::vector<std::uint8_t>> BRX_StringEncoding::decode(std::string_view text) const
{
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * size_t(shift_) / 8 + 1);
    unsigned buffer = 0;
    int held = 0;
    bool ended = false;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 128)
            return std::nullopt;
        std::int8_t value = reverse_[c];
        if (value == kIgnored)
            continue;
        // Padding does not stop the loop; only a later data character fails.
        if (value == kPadding) {
            ended = true;
            continue;
        }
        if (value == kUnknown || ended)
            return std::nullopt;
        buffer = (buffer << shift_) | unsigned(value);
        held += shift_;
        if (held >= 8) {
            held -= 8;
            out.push_back(std::uint8_t(buffer >> held));
            buffer &= (1u << held) - 1;
        }
    }
    // Only the leftover bits' value is checked: in "TQ==" the four bits left from 'Q' are zero,
    // giving 0x4D.
    if (buffer != 0)
        return std::nullopt; // leftover bits must be zero
    return out;
}

std::optional<std::string> BRX_StringEncoding::stringByDecoding(std::string_view text) const
{
    std::optional<std::vector<std::uint8_t>> bytes = decode(text);
    if (!bytes)
        return std::nullopt;
    std::string out(bytes->begin(), bytes->end());
    if (!pf::isValidUTF8(out))
        return std::nullopt;
    return out;
}

std::string BRX_StringEncoding::description() const { return pf::format("<Base%d StringEncoder: %@>", 1 << shift_, alphabet_); }
