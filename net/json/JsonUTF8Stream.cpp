/*
 * Holds the bytes the tokeniser reads, either borrowed from the caller or copied into _data, with
 * _index as the read position. appendData keeps borrowing while everything before has been
 * consumed; otherwise it joins the unread tail and the new bytes in _data.
 */
#include "net/json/JsonUTF8Stream.h"

#include "net/json/JsonUTF8.h"
#include "platform/foundation/JsonStringScan.h"

#include <cstring>

JsonUTF8Stream::JsonUTF8Stream() { _data.reserve(4096); }

void JsonUTF8Stream::appendData(const std::uint8_t* bytes, size_t length)
{
    // Copies the unread part of earlier borrowed bytes into _data first.
    retainRemainingBytes();
    // Nothing is left unread, so the new bytes are used in place without a copy.
    if (_index >= _length) {
        _data.clear();
        _bytes = bytes;
        _length = length;
        _index = 0;
        _borrowed = true;
        return;
    }
    if (_index != 0) {
        // Clamped to the size of _data.
        size_t consumed = _index < _data.size() ? _index : _data.size();
        _data.erase(_data.begin(), _data.begin() + static_cast<std::ptrdiff_t>(consumed));
        _index = 0;
    }
    _data.insert(_data.end(), bytes, bytes + length);
    _bytes = _data.data();
    _length = _data.size();
}

void JsonUTF8Stream::retainRemainingBytes()
{
    if (!_borrowed)
        return;
    _borrowed = false;
    size_t start = _index < _length ? _index : _length;
    _data.assign(_bytes + start, _bytes + _length);
    _bytes = _data.data();
    _length = _data.size();
    _index = 0;
}

bool JsonUTF8Stream::getRetainedStringFragment(const char*& fragment, size_t& fragmentLength, bool& valid)
{
    if (_index >= _length)
        return false;
    const std::uint8_t* start = _bytes + _index;
    const std::uint8_t* end = _bytes + _length;
    bool ascii;
    const std::uint8_t* stop = pf::findJsonStringDelimiter(start, end, ascii);
    // No delimiter yet: the position stays where it was.
    if (stop == end)
        return false;
    fragment = reinterpret_cast<const char*>(start);
    fragmentLength = static_cast<size_t>(stop - start);
    // valid is false when any byte breaks UTF-8; the position still moves to the delimiter.
    valid = ascii || JsonUTF8::validPrefixLength(start, fragmentLength) == fragmentLength;
    _index += fragmentLength;
    return true;
}

bool JsonUTF8Stream::skipCharacters_length(const char* characters, size_t length)
{
    if (!haveRemainingCharacters(length) || std::memcmp(_bytes + _index, characters, length) != 0)
        return false;
    _index += length;
    return true;
}
