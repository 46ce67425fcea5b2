/*
 * Gives each writer state its behaviour. The base writes no separator, never refuses, never
 * expects a key and never changes state, and its whitespace is a line break indented by the number
 * of open containers. Object states cycle from ObjectStart or ObjectKey (a key is due) to
 * ObjectValue (a colon and one space) and back to ObjectKey, which writes a comma. Array states
 * move from ArrayStart to ArrayValue and stay there. Start becomes Complete after one top-level
 * value, and Complete refuses all further writes.
 */
#include "net/json/JsonStreamWriterState.h"

#include "net/json/JsonStreamWriter.h"

bool JsonStreamWriterState::isInvalidState(JsonStreamWriter&) const { return false; }
void JsonStreamWriterState::appendSeparator(JsonStreamWriter&) const { }
bool JsonStreamWriterState::expectingKey(JsonStreamWriter&) const { return false; }
void JsonStreamWriterState::transitionState(JsonStreamWriter&) const { }

void JsonStreamWriterState::appendWhitespace(JsonStreamWriter& writer) const
{
    // The stack size is the number of open containers, so a value inside two containers gets four
    // spaces.
    writer.appendLineBreak(writer.stateStack().size());
}

JsonStreamWriterStateStart* JsonStreamWriterStateStart::sharedInstance()
{
    static JsonStreamWriterStateStart instance;
    return &instance;
}
void JsonStreamWriterStateStart::transitionState(JsonStreamWriter& writer) const
{
    // Any single value, container or not, completes the document.
    writer.setState(JsonStreamWriterStateComplete::sharedInstance());
}

JsonStreamWriterStateComplete* JsonStreamWriterStateComplete::sharedInstance()
{
    static JsonStreamWriterStateComplete instance;
    return &instance;
}
bool JsonStreamWriterStateComplete::isInvalidState(JsonStreamWriter& writer) const
{
    // Sets the error each time it is asked, so every later write reports the closed stream.
    writer.setError("Stream is closed");
    return true;
}

JsonStreamWriterStateObjectStart* JsonStreamWriterStateObjectStart::sharedInstance()
{
    static JsonStreamWriterStateObjectStart instance;
    return &instance;
}
// ObjectKey inherits this and the transition below, so every key position refuses non-string
// values.
bool JsonStreamWriterStateObjectStart::expectingKey(JsonStreamWriter& writer) const
{
    writer.setError("JSON object key must be string");
    return true;
}
void JsonStreamWriterStateObjectStart::transitionState(JsonStreamWriter& writer) const
{
    writer.setState(JsonStreamWriterStateObjectValue::sharedInstance());
}

JsonStreamWriterStateObjectKey* JsonStreamWriterStateObjectKey::sharedInstance()
{
    static JsonStreamWriterStateObjectKey instance;
    return &instance;
}
void JsonStreamWriterStateObjectKey::appendSeparator(JsonStreamWriter& writer) const { writer.appendBytes_length(",", 1); }

JsonStreamWriterStateObjectValue* JsonStreamWriterStateObjectValue::sharedInstance()
{
    static JsonStreamWriterStateObjectValue instance;
    return &instance;
}
void JsonStreamWriterStateObjectValue::appendSeparator(JsonStreamWriter& writer) const { writer.appendBytes_length(":", 1); }
void JsonStreamWriterStateObjectValue::transitionState(JsonStreamWriter& writer) const
{
    writer.setState(JsonStreamWriterStateObjectKey::sharedInstance());
}
// One space after the colon, in place of a line break, keeps the value on its key's line.
void JsonStreamWriterStateObjectValue::appendWhitespace(JsonStreamWriter& writer) const { writer.appendBytes_length(" ", 1); }

JsonStreamWriterStateArrayStart* JsonStreamWriterStateArrayStart::sharedInstance()
{
    static JsonStreamWriterStateArrayStart instance;
    return &instance;
}
void JsonStreamWriterStateArrayStart::transitionState(JsonStreamWriter& writer) const
{
    writer.setState(JsonStreamWriterStateArrayValue::sharedInstance());
}

JsonStreamWriterStateArrayValue* JsonStreamWriterStateArrayValue::sharedInstance()
{
    static JsonStreamWriterStateArrayValue instance;
    return &instance;
}
// ArrayValue keeps the base transition, so it stays current and puts a comma before every later
// element.
void JsonStreamWriterStateArrayValue::appendSeparator(JsonStreamWriter& writer) const { writer.appendBytes_length(",", 1); }
