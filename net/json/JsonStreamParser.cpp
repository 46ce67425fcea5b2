/*
 * Parses JSON with a state machine. The tokeniser buffers the appended bytes. The current state, a
 * shared singleton, decides which tokens it accepts and where each one leads. _stateStack saves
 * the state to resume after each open container, bounded by _maxDepth. Events go to the delegate
 * as tokens are accepted. The error state is sticky: once it is entered, every later parse call
 * returns an error.
 */
#include "net/json/JsonStreamParser.h"

#include <cstdio>

JsonStreamParser::JsonStreamParser() : _state(JsonStreamParserStateStart::sharedInstance())
{
    // Matches the default depth, so pushes up to that depth never reallocate.
    _stateStack.reserve(32);
}

const char* JsonStreamParser::tokenName(JsonToken token)
{
    switch (token) {
    case JsonTokenArrayStart: return "start of array";
    case JsonTokenArrayEnd: return "end of array";
    case JsonTokenObjectStart: return "start of object";
    case JsonTokenObjectEnd: return "end of object";
    case JsonTokenSeparator: return "value separator";
    case JsonTokenKeyValueSeparator: return "key-value separator";
    case JsonTokenNumber: return "number";
    case JsonTokenString: return "string";
    case JsonTokenTrue:
    case JsonTokenFalse: return "boolean";
    case JsonTokenNull: return "null";
    default: return "<unknown token>";
    }
}

void JsonStreamParser::maxDepthError()
{
    char message[64];
    // The buffer holds 63 characters; snprintf truncates anything longer.
    std::snprintf(message, sizeof message, "Input depth exceeds max depth of %lu", static_cast<unsigned long>(_maxDepth));
    _error = message;
    _state = JsonStreamParserStateError::sharedInstance();
}

void JsonStreamParser::handleObjectStart(JsonStreamParserDelegate* delegate)
{
    // The stack size is the number of open containers, checked before the delegate hears of the
    // new one. With max depth 2, "[[[" fails at the third '[' after two start events.
    if (_stateStack.size() >= _maxDepth) {
        maxDepthError();
        return;
    }
    if (delegate)
        delegate->parserFoundObjectStart(*this);
    // The state to resume once this container closes.
    _stateStack.push_back(_state);
    _state = JsonStreamParserStateObjectStart::sharedInstance();
}

void JsonStreamParser::handleArrayStart(JsonStreamParserDelegate* delegate)
{
    if (_stateStack.size() >= _maxDepth) {
        maxDepthError();
        return;
    }
    if (delegate)
        delegate->parserFoundArrayStart(*this);
    _stateStack.push_back(_state);
    _state = JsonStreamParserStateArrayStart::sharedInstance();
}

void JsonStreamParser::popState()
{
    // Must run only with a container open. runTokens calls it only after the current state has
    // accepted an end token.
    _state = _stateStack.back();
    _stateStack.pop_back();
}

JsonStreamParser::Status JsonStreamParser::parse(const std::uint8_t* bytes, size_t length)
{
    _tokeniser.appendData(bytes, length);
    Status status = runTokens();
    // The caller's bytes are read in place during this call only.
    _tokeniser.retainRemainingBytes();
    return status;
}

JsonStreamParser::Status JsonStreamParser::runTokens()
{
    // The delegate is held for this call only; it cannot go away while the parser talks to it.
    std::shared_ptr<JsonStreamParserDelegate> held = _delegate.lock();
    JsonStreamParserDelegate* delegate = held.get();
    std::string string;
    pf::Value number;
    const JsonStreamParserState* errorState = JsonStreamParserStateError::sharedInstance();
    for (;;) {
        // handleObjectStart and handleArrayStart enter the error state without returning, so the
        // error is caught here on the next pass.
        if (_state == errorState)
            return JsonStreamParserError;
        JsonToken token = _tokeniser.getToken(string, number);
        if (token == JsonTokenError) {
            _state = errorState;
            _error = _tokeniser.error();
            return JsonStreamParserError;
        }
        if (token == JsonTokenEOF)
            return static_cast<Status>(_state->parserShouldReturn(*this));
        if (!_state->parser_shouldAcceptToken(*this, token)) {
            // For example: "Token 'end of array' not expected " followed by the state's name.
            _error = std::string("Token '") + tokenName(token) + "' not expected " + _state->name();
            _state = errorState;
            return JsonStreamParserError;
        }
        switch (token) {
        case JsonTokenObjectStart: handleObjectStart(delegate); break;
        case JsonTokenArrayStart: handleArrayStart(delegate); break;
        case JsonTokenObjectEnd:
            // The outer state is restored first and then moves on as after any finished value. The
            // delegate hears of the end only after that.
            popState();
            _state->parser_shouldTransitionTo(*this, token);
            if (delegate)
                delegate->parserFoundObjectEnd(*this);
            break;
        case JsonTokenArrayEnd:
            popState();
            _state->parser_shouldTransitionTo(*this, token);
            if (delegate)
                delegate->parserFoundArrayEnd(*this);
            break;
        case JsonTokenSeparator:
        // Separators only move the state; the delegate hears nothing of them.
        case JsonTokenKeyValueSeparator: _state->parser_shouldTransitionTo(*this, token); break;
        case JsonTokenTrue:
        case JsonTokenFalse:
            if (delegate)
                delegate->parser_foundBoolean(*this, token == JsonTokenTrue);
            _state->parser_shouldTransitionTo(*this, token);
            break;
        case JsonTokenNull:
            if (delegate)
                delegate->parserFoundNull(*this);
            _state->parser_shouldTransitionTo(*this, token);
            break;
        case JsonTokenNumber:
            if (delegate)
                delegate->parser_foundNumber(*this, std::move(number));
            _state->parser_shouldTransitionTo(*this, token);
            break;
        case JsonTokenString:
            if (delegate) {
                // A string where the state expects an object key is reported as a key, not a
                // value.
                if (_state->needKey())
                    delegate->parser_foundObjectKey(*this, std::move(string));
                else
                    delegate->parser_foundString(*this, std::move(string));
            }
            _state->parser_shouldTransitionTo(*this, token);
            break;
        default: break;
        }
    }
}
