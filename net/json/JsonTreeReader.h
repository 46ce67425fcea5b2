#pragma once

#include "platform/foundation/JsonTreeStacks.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads a whole JSON document that lies in memory straight into a value tree, for JsonParser. It
// reads well-formed documents only, and gives the tree the stream parser would give for them. For
// anything else (an error of any kind, nesting past the limit, a form it leaves to the tokeniser
// such as "-.5") it answers nullopt, and JsonParser reads the document with the stream parser, which
// gives the same tree or the exact error.
class JsonTreeReader {
public:
    // Containers may nest `maxDepth` deep, as the stream parser allows.
    explicit JsonTreeReader(std::uint32_t maxDepth) : _maxDepth(maxDepth) { }

    std::optional<pf::Value> read(const std::uint8_t* bytes, size_t length);

private:
    // Steps past JSON's white space: spaces, tabs, line feeds and carriage returns.
    void skipWhitespace()
    {
        while (_at < _end && (*_at == ' ' || *_at == '\t' || *_at == '\n' || *_at == '\r'))
            ++_at;
    }
    bool readValue(pf::Value& value);
    // A string, number or literal at a byte that is there (no container: nothing is pushed on the
    // stacks meanwhile).
    bool readScalar(pf::Value& value);
    // A value read onto the top of the elements' stack, a scalar in its place there.
    bool readElement();
    // Steps past a container's opening bracket and the white space after it (false past the depth
    // limit); `closed` when the closing bracket follows at once, which is stepped past too.
    bool enter(std::uint8_t close, bool& closed);
    // After an element: steps past the white space, a comma or the closing bracket (`closed`), and
    // the white space after it; false for anything else.
    bool separator(std::uint8_t close, bool& closed);
    bool readArray(pf::Value& value);
    bool readObject(pf::Value& value);
    // Steps to the end of a run of a string up to a quote, backslash or control character: false
    // at the end of the text or for a run that is not valid UTF-8 as a whole (as the tokeniser
    // takes it).
    bool readRun();
    // A string at its opening quote: one without escapes where it stands in the text, any other in
    // the string room. `string` is good until the next string.
    bool readString(std::string_view& string);
    bool readEscape(std::string& text);
    bool readHexQuad(char32_t& unit);
    bool readNumber(pf::Value& value);
    bool readLiteral(const char* word, size_t length);

    const std::uint8_t* _at = nullptr;
    const std::uint8_t* _end = nullptr;
    std::uint32_t _maxDepth;
    std::uint32_t _depth = 0;
    // The containers being read, the string room and the tree's arena, kept between documents.
    pf::JsonTreeStacks _stacks;
};
