/*
 * The stream parser's events, each passed the parser itself. A container's start and end events
 * enclose the events of its members. A string read where the parser's state expects an object key
 * arrives through parser_foundObjectKey instead of parser_foundString. Strings and numbers come by
 * value, so a receiver may move them.
 */
#pragma once

#include "platform/foundation/Value.h"

#include <string>

class JsonStreamParser;

// Receives the events of a stream parser, in document order.
class JsonStreamParserDelegate {
public:
    virtual ~JsonStreamParserDelegate() = default;
    virtual void parserFoundObjectStart(JsonStreamParser& parser) = 0;
    virtual void parser_foundObjectKey(JsonStreamParser& parser, std::string key) = 0;
    virtual void parserFoundObjectEnd(JsonStreamParser& parser) = 0;
    virtual void parserFoundArrayStart(JsonStreamParser& parser) = 0;
    virtual void parserFoundArrayEnd(JsonStreamParser& parser) = 0;
    virtual void parser_foundBoolean(JsonStreamParser& parser, bool value) = 0;
    virtual void parserFoundNull(JsonStreamParser& parser) = 0;
    virtual void parser_foundNumber(JsonStreamParser& parser, pf::Value number) = 0;
    virtual void parser_foundString(JsonStreamParser& parser, std::string string) = 0;
};
