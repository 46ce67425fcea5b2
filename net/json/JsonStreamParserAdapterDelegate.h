#pragma once

#include "platform/foundation/Value.h"

class JsonStreamParser;

// Receives each finished outermost value from a stream parser adapter.
class JsonStreamParserAdapterDelegate {
public:
    virtual ~JsonStreamParserAdapterDelegate() = default;
    virtual void parser_foundArray(JsonStreamParser& parser, pf::Value array) = 0;
    virtual void parser_foundObject(JsonStreamParser& parser, pf::Value object) = 0;
};
