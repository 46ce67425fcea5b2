/*
 * A delegate that keeps every byte a stream writer hands it in one buffer, read in place with data
 * or moved out with takeData.
 */
#pragma once

#include "net/json/JsonStreamWriterDelegate.h"
#include "platform/foundation/Data.h"

// Collects a stream writer's output.
class JsonStreamWriterAccumulator : public JsonStreamWriterDelegate {
public:
    JsonStreamWriterAccumulator() { _data.reserve(8096); }

    const pf::Data& data() const { return _data; }
    pf::Data takeData() { return std::move(_data); }

    void writer_appendBytes_length(JsonStreamWriter& writer, const void* bytes, size_t length) override;

private:
    pf::Data _data;
};
