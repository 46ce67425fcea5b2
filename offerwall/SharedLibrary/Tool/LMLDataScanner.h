#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A scanner over bytes: the offer-wall kit's reader of UTF-8 data, on which its JSON reader stands.
// At the end of the data there is no current byte: every character test fails there.
class LMLDataScanner {
public:
    // A set of byte values.
    using CharacterSet = std::bitset<256>;
    static CharacterSet characterSetWithCharactersInString(std::string_view characters);
    // Line feed, form feed, carriage return and the byte 0x85 (NEL); the line and paragraph
    // separators U+2028 and U+2029 are no single byte and so never match.
    static const CharacterSet& linebreaksCharacterSet();

    LMLDataScanner();
    virtual ~LMLDataScanner() = default;

    static std::shared_ptr<LMLDataScanner> scannerWithData(std::shared_ptr<const pf::Data> data);

    // Keeps the data and moves to its first byte; the same data again changes nothing; null leaves
    // the scanner without data.
    virtual void setData(std::shared_ptr<const pf::Data> data);
    const std::shared_ptr<const pf::Data>& data() const { return data_; }
    std::uint32_t length() const { return length_; }
    const CharacterSet& doubleCharacters() const { return doubleCharacters_; }

    std::uint32_t scanLocation() const { return static_cast<std::uint32_t>(current_ - start_); }
    void setScanLocation(std::uint32_t location);
    bool isAtEnd() const { return scanLocation() >= length_; }

    // The current byte, or -1 at the end.
    int currentCharacter() const { return current_ < end_ ? *current_ : -1; }
    // The current byte (or -1 at the end), consumed.
    int scanCharacter() { return current_ < end_ ? *current_++ : -1; }
    // Consumes the current byte when it is `character`.
    bool scanCharacter(std::uint8_t character)
    {
        if (current_ < end_ && *current_ == character) {
            ++current_;
            return true;
        }
        return false;
    }
    // Consumes the given bytes when the remaining data starts with them.
    bool scanUTF8String_intoString(const char* string, std::string* intoString);
    bool scanString_intoString(std::string_view string, std::string* intoString);
    // Consume the longest run of bytes in (or not in) the set; false when the run is empty.
    bool scanCharactersFromSet_intoString(const CharacterSet& set, std::string* intoString);
    bool scanUpToCharactersFromSet_intoString(const CharacterSet& set, std::string* intoString);
    // Moves to the next occurrence of the string; false (not moving) when there is none.
    bool scanUpToString_intoString(std::string_view string, std::string* intoString);
    // A run of number bytes read as a double the way the platform reads text as a double.
    bool scanNumber(pf::Value* intoNumber);
    void skipWhitespace()
    {
        while (current_ < end_ && (*current_ == ' ' || (*current_ >= '\t' && *current_ <= '\r')))
            ++current_;
    }
    std::string remainingString() const;

    // "/* ... */" and "// ...": not part of JSON here; a bad C comment throws std::runtime_error.
    bool scanCStyleComment(std::string* intoString);
    bool scanCPlusPlusStyleComment(std::string* intoString);

protected:
    std::shared_ptr<const pf::Data> data_;
    const std::uint8_t* start_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    const std::uint8_t* current_ = nullptr;
    std::uint32_t length_ = 0;
    CharacterSet doubleCharacters_;
};
