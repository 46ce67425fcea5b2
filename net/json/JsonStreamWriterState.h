#pragma once

class JsonStreamWriter;

// Where a stream writer stands in the document it writes: what may come next, what separates it
// from what came before, and where writing it leads. States hold no data; each class has one shared
// instance, made on first use.
class JsonStreamWriterState {
public:
    virtual ~JsonStreamWriterState() = default;

    // True (with the writer's error set) when nothing more may be written.
    virtual bool isInvalidState(JsonStreamWriter& writer) const;
    virtual void appendSeparator(JsonStreamWriter& writer) const;
    // True (with the writer's error set) when only a key may come next.
    virtual bool expectingKey(JsonStreamWriter& writer) const;
    virtual void transitionState(JsonStreamWriter& writer) const;
    // Readable layout: a line feed, then two spaces per open container.
    virtual void appendWhitespace(JsonStreamWriter& writer) const;
};

class JsonStreamWriterStateStart : public JsonStreamWriterState {
public:
    static JsonStreamWriterStateStart* sharedInstance();
    void transitionState(JsonStreamWriter& writer) const override;
};

class JsonStreamWriterStateComplete : public JsonStreamWriterState {
public:
    static JsonStreamWriterStateComplete* sharedInstance();
    bool isInvalidState(JsonStreamWriter& writer) const override;
};

// Before the first key of an object.
class JsonStreamWriterStateObjectStart : public JsonStreamWriterState {
public:
    static JsonStreamWriterStateObjectStart* sharedInstance();
    bool expectingKey(JsonStreamWriter& writer) const override;
    void transitionState(JsonStreamWriter& writer) const override;
};

// Before a later key of an object.
class JsonStreamWriterStateObjectKey : public JsonStreamWriterStateObjectStart {
public:
    static JsonStreamWriterStateObjectKey* sharedInstance();
    void appendSeparator(JsonStreamWriter& writer) const override;
};

// After a key, before its value.
class JsonStreamWriterStateObjectValue : public JsonStreamWriterState {
public:
    static JsonStreamWriterStateObjectValue* sharedInstance();
    void appendSeparator(JsonStreamWriter& writer) const override;
    void transitionState(JsonStreamWriter& writer) const override;
    void appendWhitespace(JsonStreamWriter& writer) const override;
};

class JsonStreamWriterStateArrayStart : public JsonStreamWriterState {
public:
    static JsonStreamWriterStateArrayStart* sharedInstance();
    void transitionState(JsonStreamWriter& writer) const override;
};

class JsonStreamWriterStateArrayValue : public JsonStreamWriterState {
public:
    static JsonStreamWriterStateArrayValue* sharedInstance();
    void appendSeparator(JsonStreamWriter& writer) const override;
};
