/*
 * Turns a string or byte buffer into one value tree. Every overload ends in parseBytes, which
 * tries the direct tree reader first. When that fails, it feeds the whole input to a chain of
 * stream parser, adapter and accumulator, and takes either the value or an error message from it.
 * Failures set the message in _error.
 */
#include "net/json/JsonParser.h"

#include "net/json/JsonStreamParser.h"
#include "net/json/JsonStreamParserAccumulator.h"
#include "net/json/JsonStreamParserAdapter.h"
#include "net/json/JsonTreeReader.h"

namespace {
const std::uint8_t* bytesOf(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }
} // namespace

std::optional<pf::Value> JsonParser::objectWithString(const std::string* text)
{
    // A null pointer reaches parseBytes as null and fails with the "nil" message. An empty string
    // goes on as zero-length input.
    if (!text)
        return parseBytes(nullptr, 0);
    return objectWithString(std::string_view(*text));
}

std::optional<pf::Value> JsonParser::objectWithString(std::string_view text) { return objectWithData(bytesOf(text), text.size()); }

std::optional<pf::Value> JsonParser::objectWithString_error(std::string_view text, pf::Error* error)
{
    std::optional<pf::Value> result = objectWithString(text);
    if (!result && error)
        *error = pf::Error::make(kErrorDomain, 0, _error);
    return result;
}

std::optional<pf::Value> JsonParser::objectWithData(const pf::Data* data)
{
    if (!data)
        return parseBytes(nullptr, 0);
    return parseBytes(data->data(), data->size());
}

std::optional<pf::Value> JsonParser::objectWithData(const std::uint8_t* bytes, size_t length)
{
    // Empty input is input all the same, whatever pointer stands for it.
    static const std::uint8_t kNoBytes = 0;
    // A null pointer here is read as empty input, unlike the pointer-to-object overloads.
    return parseBytes(bytes ? bytes : &kNoBytes, length);
}

std::optional<pf::Value> JsonParser::parseBytes(const std::uint8_t* bytes, size_t length)
{
    if (!bytes) {
        _error = "Input was 'nil'";
        return std::nullopt;
    }
    // A well-formed document is read straight into the tree; the stream parser reads any other
    // (into the same tree) and words its error.
    if (std::optional<pf::Value> value = JsonTreeReader(_maxDepth).read(bytes, length))
        return value;
    // The adapter holds the accumulator weakly and the parser holds the adapter weakly, so these
    // locals are what keep both alive through the parse.
    auto accumulator = std::make_shared<JsonStreamParserAccumulator>();
    auto adapter = std::make_shared<JsonStreamParserAdapter>();
    adapter->setDelegate(accumulator);
    JsonStreamParser parser;
    parser.setMaxDepth(_maxDepth);
    parser.setDelegate(adapter);
    // The whole input goes in one call, so waiting for data means the document stopped before its
    // outermost container closed.
    switch (parser.parse(bytes, length)) {
    case JsonStreamParser::JsonStreamParserComplete: return accumulator->takeValue();
    case JsonStreamParser::JsonStreamParserWaitingForData: _error = "Unexpected end of input"; break;
    case JsonStreamParser::JsonStreamParserError: _error = parser.error(); break;
    }
    return std::nullopt;
}
