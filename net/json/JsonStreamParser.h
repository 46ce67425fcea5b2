#pragma once

#include "net/json/JsonStreamParserDelegate.h"
#include "net/json/JsonStreamParserState.h"
#include "net/json/JsonTokeniser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An incremental JSON parser: bytes are handed over as they arrive, and each call reports whether
// the outermost value is complete, more bytes are needed, or the input is in error. Parse events go
// to the delegate. The outermost value must be an array or an object.
class JsonStreamParser {
public:
    // Results of parse().
    enum Status { JsonStreamParserComplete = 0, JsonStreamParserWaitingForData = 1, JsonStreamParserError = 2 };

    JsonStreamParser();

    Status parse(const std::uint8_t* bytes, size_t length);

    // The name messages use for a token kind.
    static const char* tokenName(JsonToken token);

    std::uint32_t maxDepth() const { return _maxDepth; }
    void setMaxDepth(std::uint32_t maxDepth) { _maxDepth = maxDepth; }
    // Not retained: a delegate that is gone is not told.
    std::weak_ptr<JsonStreamParserDelegate> delegate() const { return _delegate; }
    void setDelegate(std::weak_ptr<JsonStreamParserDelegate> delegate) { _delegate = std::move(delegate); }
    // When set, the parser returns to its start after each outermost value and delivers each.
    bool supportMultipleDocuments() const { return _supportMultipleDocuments; }
    void setSupportMultipleDocuments(bool value) { _supportMultipleDocuments = value; }
    const JsonStreamParserState* state() const { return _state; }
    void setState(const JsonStreamParserState* state) { _state = state; }
    const std::vector<const JsonStreamParserState*>& stateStack() const { return _stateStack; }
    const std::string& error() const { return _error; }
    void setError(std::string error) { _error = std::move(error); }

private:
    // The parse loop over the bytes appended so far.
    Status runTokens();
    void handleObjectStart(JsonStreamParserDelegate* delegate);
    void handleArrayStart(JsonStreamParserDelegate* delegate);
    // Takes the state saved when the innermost container opened.
    void popState();
    void maxDepthError();

    std::uint32_t _maxDepth = 32;
    std::vector<const JsonStreamParserState*> _stateStack;
    const JsonStreamParserState* _state;
    JsonTokeniser _tokeniser;
    std::weak_ptr<JsonStreamParserDelegate> _delegate;
    bool _supportMultipleDocuments = false;
    std::string _error;
};
