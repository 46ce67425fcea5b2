// Parses arbitrary bytes whole and in two pieces; both must agree, and whatever parses must be
// written and read back unchanged.
#include "net/json/JsonParser.h"
#include "net/json/JsonStreamParser.h"
#include "net/json/JsonStreamParserAccumulator.h"
#include "net/json/JsonStreamParserAdapter.h"
#include "net/json/JsonWriter.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    JsonParser parser;
    std::optional<pf::Value> whole = parser.objectWithData(data, size);

    auto accumulator = std::make_shared<JsonStreamParserAccumulator>();
    auto adapter = std::make_shared<JsonStreamParserAdapter>();
    adapter->setDelegate(accumulator);
    JsonStreamParser stream;
    stream.setDelegate(adapter);
    // The split point is data[0] % size, from 0 to size - 1. For example, size 10 with a first
    // byte of 23 splits at 3. Empty input splits at 0.
    size_t split = size == 0 ? 0 : data[0] % size;
    JsonStreamParser::Status status = stream.parse(data, split);
    // The second piece is fed only if the first gave no error. The last call's status decides the
    // outcome.
    if (status != JsonStreamParser::JsonStreamParserError)
        status = stream.parse(data + split, size - split);
    bool streamed = status == JsonStreamParser::JsonStreamParserComplete;
    // Streaming must complete exactly when the whole parse gives a value.
    if (streamed != whole.has_value())
        std::abort();
    if (!whole)
        return 0;
    // The value the accumulator built from the stream's events must equal the whole parse.
    if (!(accumulator->value() == *whole))
        std::abort();

    // The value is written twice, once compact and unsorted and once human-readable with sorted
    // keys. Each text must be produced and must read back equal to the value.
    for (bool readable : { false, true }) {
        JsonWriter writer;
        writer.setHumanReadable(readable);
        writer.setSortKeys(readable);
        std::optional<std::string> text = writer.stringWithObject(*whole);
        if (!text)
            std::abort();
        JsonParser reader;
        std::optional<pf::Value> back = reader.objectWithString(*text);
        if (!back || !(*back == *whole))
            std::abort();
    }
    return 0;
}
