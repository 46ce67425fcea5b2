/*
 * Gives each parser state its answers to the questions the parser puts to the current state: may
 * this token come next, which state follows it, and what status to report when input runs out.
 * Every state is one function-local static object reached through sharedInstance, so the parser
 * changes state by swapping a pointer with setState. A state that does not override a question
 * falls back to the base answer. The transitions walk the object grammar (key, colon, value, then
 * comma or close) and the array grammar (value, then comma or close).
 */
#include "net/json/JsonStreamParserState.h"

#include "net/json/JsonStreamParser.h"

namespace {
// A value token: anything that can stand as an array element or object member value.
bool isValueToken(JsonToken token)
{
    // Opening brackets count as values, so a nested container may stand wherever a scalar can;
    // separators, closing brackets and end of input do not.
    switch (token) {
    case JsonTokenArrayStart:
    case JsonTokenObjectStart:
    case JsonTokenNumber:
    case JsonTokenString:
    case JsonTokenTrue:
    case JsonTokenFalse:
    case JsonTokenNull: return true;
    default: return false;
    }
}

// Fetches the target state's shared instance, creating it on first use, and makes it the parser's
// current state, so each transition below stays one line.
template <typename State> void transition(JsonStreamParser& parser) { parser.setState(State::sharedInstance()); }
} // namespace

// Base answer is false for every token, so a state that does not override this rejects everything,
// as Complete and Error do.
bool JsonStreamParserState::parser_shouldAcceptToken(JsonStreamParser&, JsonToken) const { return false; }
// Only Complete and Error override this, so input that ends in any other state, including partway
// through a container, reports waiting for data.
int JsonStreamParserState::parserShouldReturn(JsonStreamParser&) const { return JsonStreamParser::JsonStreamParserWaitingForData; }
// Base transition does nothing, so the current state stays current.
void JsonStreamParserState::parser_shouldTransitionTo(JsonStreamParser&, JsonToken) const { }

// For one state class, defines the shared-instance accessor (a function-local static built on
// first call) and the text its name() returns.
#define JSON_STREAM_PARSER_SHARED_INSTANCE(Name, Text)                                                 \
    Name* Name::sharedInstance()                                                                       \
    {                                                                                                  \
        static Name instance;                                                                          \
        return &instance;                                                                              \
    }                                                                                                  \
    const char* Name::name() const { return Text; }

// A state class left out of this list would have no definition for its sharedInstance or name, and
// the program would not link.
JSON_STREAM_PARSER_SHARED_INSTANCE(JsonStreamParserStateStart, "before outer-most array or object")
JSON_STREAM_PARSER_SHARED_INSTANCE(JsonStreamParserStateComplete, "after outer-most array or object")
JSON_STREAM_PARSER_SHARED_INSTANCE(JsonStreamParserStateError, "in error")
JSON_STREAM_PARSER_SHARED_INSTANCE(JsonStreamParserStateObjectStart, "at beginning of object")
JSON_STREAM_PARSER_SHARED_INSTANCE(JsonStreamParserStateObjectGotKey, "after object key")
JSON_STREAM_PARSER_SHARED_INSTANCE(JsonStreamParserStateObjectSeparator, "as object value")
JSON_STREAM_PARSER_SHARED_INSTANCE(JsonStreamParserStateObjectGotValue, "after object value")
JSON_STREAM_PARSER_SHARED_INSTANCE(JsonStreamParserStateObjectNeedKey, "in place of object key")
JSON_STREAM_PARSER_SHARED_INSTANCE(JsonStreamParserStateArrayStart, "at array start")
JSON_STREAM_PARSER_SHARED_INSTANCE(JsonStreamParserStateArrayGotValue, "after array value")
JSON_STREAM_PARSER_SHARED_INSTANCE(JsonStreamParserStateArrayNeedValue, "as array value")

// Start: only a container may begin the document.
bool JsonStreamParserStateStart::parser_shouldAcceptToken(JsonStreamParser&, JsonToken token) const
{
    return token == JsonTokenArrayStart || token == JsonTokenObjectStart;
}

// Besides the opening brackets, this also receives closing brackets and end of input while Start
// is current; any other token sends the parser to Error.
void JsonStreamParserStateStart::parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken token) const
{
    switch (token) {
    // When multiple documents are allowed the parser stays in Start after a close, so the next
    // bracket begins another document; otherwise Complete reports complete and accepts nothing
    // more.
    case JsonTokenArrayEnd:
    case JsonTokenObjectEnd:
        // The outermost container has closed.
        if (!parser.supportMultipleDocuments())
            transition<JsonStreamParserStateComplete>(parser);
        break;
    case JsonTokenArrayStart: transition<JsonStreamParserStateArrayStart>(parser); break;
    case JsonTokenObjectStart: transition<JsonStreamParserStateObjectStart>(parser); break;
    // End of input leaves Start current, so empty input reports waiting for data, not error.
    case JsonTokenEOF: break;
    default: transition<JsonStreamParserStateError>(parser); break;
    }
}

int JsonStreamParserStateComplete::parserShouldReturn(JsonStreamParser&) const { return JsonStreamParser::JsonStreamParserComplete; }
int JsonStreamParserStateError::parserShouldReturn(JsonStreamParser&) const { return JsonStreamParser::JsonStreamParserError; }

bool JsonStreamParserStateObjectStart::parser_shouldAcceptToken(JsonStreamParser&, JsonToken token) const
{
    // An empty object may close at once; otherwise the first key must be a string.
    return token == JsonTokenObjectEnd || token == JsonTokenString;
}
void JsonStreamParserStateObjectStart::parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken) const
{
    transition<JsonStreamParserStateObjectGotKey>(parser);
}

bool JsonStreamParserStateObjectGotKey::parser_shouldAcceptToken(JsonStreamParser&, JsonToken token) const
{
    // After a key only the colon is valid.
    return token == JsonTokenKeyValueSeparator;
}
void JsonStreamParserStateObjectGotKey::parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken) const
{
    transition<JsonStreamParserStateObjectSeparator>(parser);
}

bool JsonStreamParserStateObjectSeparator::parser_shouldAcceptToken(JsonStreamParser&, JsonToken token) const
{
    // Any value, including a nested container, may follow the colon.
    return isValueToken(token);
}
void JsonStreamParserStateObjectSeparator::parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken) const
{
    transition<JsonStreamParserStateObjectGotValue>(parser);
}

bool JsonStreamParserStateObjectGotValue::parser_shouldAcceptToken(JsonStreamParser&, JsonToken token) const
{
    // After a value the object either closes or takes a comma before the next key.
    return token == JsonTokenObjectEnd || token == JsonTokenSeparator;
}
void JsonStreamParserStateObjectGotValue::parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken) const
{
    transition<JsonStreamParserStateObjectNeedKey>(parser);
}

bool JsonStreamParserStateObjectNeedKey::parser_shouldAcceptToken(JsonStreamParser&, JsonToken token) const
{
    // Unlike ObjectStart, a closing brace is not accepted here, so a comma directly before } is
    // rejected.
    return token == JsonTokenString;
}
void JsonStreamParserStateObjectNeedKey::parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken) const
{
    transition<JsonStreamParserStateObjectGotKey>(parser);
}

bool JsonStreamParserStateArrayStart::parser_shouldAcceptToken(JsonStreamParser&, JsonToken token) const
{
    // Accepts everything but these three tokens, so an empty array may close with ] and any value
    // may come first.
    return token != JsonTokenObjectEnd && token != JsonTokenSeparator && token != JsonTokenKeyValueSeparator;
}
void JsonStreamParserStateArrayStart::parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken) const
{
    transition<JsonStreamParserStateArrayGotValue>(parser);
}

bool JsonStreamParserStateArrayGotValue::parser_shouldAcceptToken(JsonStreamParser&, JsonToken token) const
{
    // After an element the array either closes or takes a comma.
    return token == JsonTokenArrayEnd || token == JsonTokenSeparator;
}
void JsonStreamParserStateArrayGotValue::parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken token) const
{
    // Only a comma moves on; a closing bracket leaves the state as it is.
    if (token == JsonTokenSeparator)
        transition<JsonStreamParserStateArrayNeedValue>(parser);
}

bool JsonStreamParserStateArrayNeedValue::parser_shouldAcceptToken(JsonStreamParser&, JsonToken token) const
{
    // After a comma a value is required, so a comma directly before ] is rejected.
    return isValueToken(token);
}
void JsonStreamParserStateArrayNeedValue::parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken) const
{
    transition<JsonStreamParserStateArrayGotValue>(parser);
}
