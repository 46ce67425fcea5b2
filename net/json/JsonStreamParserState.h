/*
 * Declares the parser's states: an abstract base with virtual answers (may a token come next,
 * which state follows, what status to report at end of input, is a key due, what the state is
 * called) and one concrete class per position. Each concrete class has a static sharedInstance
 * returning its single object; the parser keeps that pointer and replaces it through setState.
 * Object states run Start, GotKey, Separator, GotValue, NeedKey. Array states run Start, GotValue,
 * NeedValue. Start, Complete and Error frame the whole document.
 */
#pragma once

#include "net/json/JsonTokeniser.h"

// Only references to the parser appear here, so a forward declaration is enough.
class JsonStreamParser;

// The parser's grammar as a state machine: one state per position in a document. States hold no
// data; each class has one shared instance, made on first use. The base answers for a state that
// accepts nothing, changes nothing and keeps waiting at the end of input; each state overrides what
// differs.
class JsonStreamParserState {
public:
    virtual ~JsonStreamParserState() = default;

    // The base class has no instance of its own.
    static JsonStreamParserState* sharedInstance() { return nullptr; }

    // True when the token is grammatical at this position; the base says false for every token.
    virtual bool parser_shouldAcceptToken(JsonStreamParser& parser, JsonToken token) const;
    // The parse status to report when the input ends in this state: 0 complete, 1 waiting, 2 error.
    virtual int parserShouldReturn(JsonStreamParser& parser) const;
    // Picks the next state through setState; a state that keeps itself simply makes no call.
    virtual void parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken token) const;
    // True only in ObjectStart and ObjectNeedKey, the positions where the next string is an object
    // key.
    virtual bool needKey() const { return false; }
    // How messages name this state.
    virtual const char* name() const = 0;
};

class JsonStreamParserStateStart : public JsonStreamParserState {
public:
    static JsonStreamParserStateStart* sharedInstance();
    const char* name() const override;
    bool parser_shouldAcceptToken(JsonStreamParser& parser, JsonToken token) const override;
    // Also handles the outermost closing bracket, choosing between Complete and staying in Start
    // for another document.
    void parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken token) const override;
};

class JsonStreamParserStateComplete : public JsonStreamParserState {
public:
    static JsonStreamParserStateComplete* sharedInstance();
    const char* name() const override;
    // Overrides only the end-of-input status; it accepts no token, so nothing may follow the
    // document.
    int parserShouldReturn(JsonStreamParser& parser) const override;
};

class JsonStreamParserStateError : public JsonStreamParserState {
public:
    static JsonStreamParserStateError* sharedInstance();
    const char* name() const override;
    // Like Complete, this accepts no token, so once in error the parser stays there.
    int parserShouldReturn(JsonStreamParser& parser) const override;
};

class JsonStreamParserStateObjectStart : public JsonStreamParserState {
public:
    static JsonStreamParserStateObjectStart* sharedInstance();
    const char* name() const override;
    bool parser_shouldAcceptToken(JsonStreamParser& parser, JsonToken token) const override;
    void parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken token) const override;
    // An empty object may close here; otherwise the next string is a key.
    bool needKey() const override { return true; }
};

class JsonStreamParserStateObjectGotKey : public JsonStreamParserState {
public:
    static JsonStreamParserStateObjectGotKey* sharedInstance();
    const char* name() const override;
    bool parser_shouldAcceptToken(JsonStreamParser& parser, JsonToken token) const override;
    void parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken token) const override;
};

class JsonStreamParserStateObjectSeparator : public JsonStreamParserState {
public:
    static JsonStreamParserStateObjectSeparator* sharedInstance();
    const char* name() const override;
    bool parser_shouldAcceptToken(JsonStreamParser& parser, JsonToken token) const override;
    void parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken token) const override;
};

class JsonStreamParserStateObjectGotValue : public JsonStreamParserState {
public:
    static JsonStreamParserStateObjectGotValue* sharedInstance();
    const char* name() const override;
    bool parser_shouldAcceptToken(JsonStreamParser& parser, JsonToken token) const override;
    void parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken token) const override;
};

class JsonStreamParserStateObjectNeedKey : public JsonStreamParserState {
public:
    static JsonStreamParserStateObjectNeedKey* sharedInstance();
    const char* name() const override;
    bool parser_shouldAcceptToken(JsonStreamParser& parser, JsonToken token) const override;
    void parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken token) const override;
    // After a comma a key is required; a closing brace is not accepted here.
    bool needKey() const override { return true; }
};

class JsonStreamParserStateArrayStart : public JsonStreamParserState {
public:
    static JsonStreamParserStateArrayStart* sharedInstance();
    const char* name() const override;
    // Unlike ArrayNeedValue, this accepts a closing bracket, so an empty array is allowed.
    bool parser_shouldAcceptToken(JsonStreamParser& parser, JsonToken token) const override;
    void parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken token) const override;
};

class JsonStreamParserStateArrayGotValue : public JsonStreamParserState {
public:
    static JsonStreamParserStateArrayGotValue* sharedInstance();
    const char* name() const override;
    bool parser_shouldAcceptToken(JsonStreamParser& parser, JsonToken token) const override;
    void parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken token) const override;
};

class JsonStreamParserStateArrayNeedValue : public JsonStreamParserState {
public:
    static JsonStreamParserStateArrayNeedValue* sharedInstance();
    const char* name() const override;
    bool parser_shouldAcceptToken(JsonStreamParser& parser, JsonToken token) const override;
    void parser_shouldTransitionTo(JsonStreamParser& parser, JsonToken token) const override;
};
