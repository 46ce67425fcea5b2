#pragma once

#include <cstddef>

class JsonStreamWriter;

// Receives a stream writer's output bytes, in order.
class JsonStreamWriterDelegate {
public:
    virtual ~JsonStreamWriterDelegate() = default;
    virtual void writer_appendBytes_length(JsonStreamWriter& writer, const void* bytes, size_t length) = 0;
};
