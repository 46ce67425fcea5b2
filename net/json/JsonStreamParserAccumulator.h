/*
 * An adapter delegate that holds one value. value() lends it in place, and takeValue() moves it
 * out, so after takeValue() the held value should not be relied on.
 */
#pragma once

#include "net/json/JsonStreamParserAdapterDelegate.h"

// Keeps the last outermost value an adapter delivers.
class JsonStreamParserAccumulator : public JsonStreamParserAdapterDelegate {
public:
    const pf::Value& value() const { return _value; }
    pf::Value takeValue() { return std::move(_value); }

    void parser_foundArray(JsonStreamParser& parser, pf::Value array) override;
    void parser_foundObject(JsonStreamParser& parser, pf::Value object) override;

private:
    pf::Value _value;
};
