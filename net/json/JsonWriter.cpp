#include "net/json/JsonWriter.h"

#include "net/json/JsonStreamWriter.h"
#include "net/json/JsonStreamWriterAccumulator.h"

std::optional<std::string> JsonWriter::stringWithObject(const pf::Value& value)
{
    std::optional<pf::Data> data = dataWithObject(value);
    if (!data)
        return std::nullopt;
    return std::string(data->begin(), data->end());
}

std::optional<std::string> JsonWriter::stringWithObject_error(const pf::Value& value, pf::Error* error)
{
    std::optional<std::string> result = stringWithObject(value);
    if (!result && error)
        *error = pf::Error::make(kErrorDomain, 0, _error);
    return result;
}

std::optional<pf::Data> JsonWriter::dataWithObject(const pf::Value& value)
{
    _error.clear();
    auto accumulator = std::make_shared<JsonStreamWriterAccumulator>();
    JsonStreamWriter writer;
    writer.setSortKeys(_sortKeys);
    writer.setMaxDepth(_maxDepth);
    writer.setHumanReadable(_humanReadable);
    writer.setDelegate(accumulator);
    bool ok;
    if (value.isDictionary()) {
        ok = writer.writeObject(value.dictionary());
    } else if (value.isArray()) {
        ok = writer.writeArray(value.array());
    } else {
        _error = "Not valid type for JSON";
        return std::nullopt;
    }
    if (!ok) {
        _error = writer.error();
        return std::nullopt;
    }
    return accumulator->takeData();
}
