/*
 * Stores whichever outermost array or object arrives, replacing the one held before.
 */
#include "net/json/JsonStreamParserAccumulator.h"

void JsonStreamParserAccumulator::parser_foundArray(JsonStreamParser&, pf::Value array) { _value = std::move(array); }
void JsonStreamParserAccumulator::parser_foundObject(JsonStreamParser&, pf::Value object) { _value = std::move(object); }
