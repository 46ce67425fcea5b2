/*
 * Appends each piece of writer output to the collected bytes, in arrival order.
 */
#include "net/json/JsonStreamWriterAccumulator.h"

void JsonStreamWriterAccumulator::writer_appendBytes_length(JsonStreamWriter&, const void* bytes, size_t length)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    _data.insert(_data.end(), p, p + length);
}
