#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The byte buffer the JSON tokeniser reads from. Bytes are appended as they arrive; the bytes before
// the read position are dropped on each append, so the buffer keeps only what is still unread.
//
// When nothing is left unread, appended bytes are read where they lie instead of being copied; the
// reader calls retainRemainingBytes before the caller's bytes go away, which copies only what is
// still unread.
class JsonUTF8Stream {
public:
    JsonUTF8Stream();

    void appendData(const std::uint8_t* bytes, size_t length);
    // Makes the unread bytes the buffer's own.
    void retainRemainingBytes();

    // The byte at the read position, widened as a signed byte (0x80-0xFF become 0xFF80-0xFFFF);
    // false at the end of the buffer.
    bool getUnichar(char16_t& ch) const
    {
        if (_index >= _length)
            return false;
        ch = widen(_bytes[_index]);
        return true;
    }
    // Advances by one, then gives the byte there; false (the position stays advanced) at the end.
    bool getNextUnichar(char16_t& ch)
    {
        ++_index;
        return getUnichar(ch);
    }
    // Scans from the read position to the first byte below 0x20, double quote or backslash. True with
    // the scanned bytes as `fragment` and `valid` telling whether they are well-formed UTF-8, the read
    // position left on the stopping byte; false when the buffer ends first.
    bool getRetainedStringFragment(const char*& fragment, size_t& fragmentLength, bool& valid);
    void skip() { ++_index; }
    // Skips space, tab, line feed and carriage return.
    void skipWhitespace()
    {
        while (_index < _length) {
            std::uint8_t b = _bytes[_index];
            if (b != ' ' && b != '\t' && b != '\n' && b != '\r')
                return;
            ++_index;
        }
    }
    bool haveRemainingCharacters(size_t count) const { return _index <= _length && _length - _index >= count; }
    // Advances past `length` bytes equal to `characters` when they are next; else stays.
    bool skipCharacters_length(const char* characters, size_t length);
    std::string_view stringWithRange(size_t start, size_t length) const
    {
        return std::string_view(reinterpret_cast<const char*>(_bytes) + start, length);
    }

    size_t index() const { return _index; }
    void setIndex(size_t index) { _index = index; }
    size_t length() const { return _length; }

private:
    static char16_t widen(std::uint8_t byte) { return static_cast<char16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(byte))); }

    std::vector<std::uint8_t> _data;
    bool _borrowed = false; // _bytes points into the caller's bytes, not into _data
    const std::uint8_t* _bytes = nullptr;
    size_t _length = 0;
    size_t _index = 0;
};
