#pragma once

#include "net/json/JsonStreamWriterDelegate.h"
#include "net/json/JsonStreamWriterState.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Writes JSON text piece by piece (open, values, close), checking the structure as it goes, and
// hands the bytes to its delegate. Each write returns false on failure, with the reason in `error`.
class JsonStreamWriter {
public:
    JsonStreamWriter();
    // What the class does once, before its first writer: the JSON writer, which writes without a
    // stream writer, calls it too.
    static void initialize();

    bool writeObject(const pf::Dictionary& dictionary);
    bool writeArray(const pf::Array& array);
    bool writeObjectOpen();
    bool writeObjectClose();
    bool writeArrayOpen();
    bool writeArrayClose();
    bool writeNull();
    bool writeBool(bool value);
    bool writeValue(const pf::Value& value);
    bool writeString(std::string_view string);
    bool writeNumber(const pf::Value& number);
    void appendBytes_length(const void* bytes, size_t length)
    {
        if (!inScope_) {
            appendBytesNow(bytes, length);
            return;
        }
        std::memcpy(outputRoom(length), bytes, length);
        outputAdded(length);
    }

    // 0 means no limit.
    std::uint32_t maxDepth() const { return _maxDepth; }
    void setMaxDepth(std::uint32_t maxDepth) { _maxDepth = maxDepth; }
    bool sortKeys() const { return _sortKeys; }
    void setSortKeys(bool sortKeys) { _sortKeys = sortKeys; }
    bool humanReadable() const { return _humanReadable; }
    void setHumanReadable(bool humanReadable) { _humanReadable = humanReadable; }
    // Not retained: a delegate that is gone gets no bytes.
    std::weak_ptr<JsonStreamWriterDelegate> delegate() const { return _delegate; }
    void setDelegate(std::weak_ptr<JsonStreamWriterDelegate> delegate) { _delegate = std::move(delegate); }
    const JsonStreamWriterState* state() const { return _state; }
    void setState(const JsonStreamWriterState* state) { _state = state; }
    const std::vector<const JsonStreamWriterState*>& stateStack() const { return _stateStack; }
    const std::string& error() const { return _error; }
    void setError(std::string error) { _error = std::move(error); }

    // A line feed and two spaces per level, for the readable layout.
    void appendLineBreak(size_t level);

private:
    class OutputScope;
    // Output is handed to the delegate in pieces of about this size.
    static constexpr size_t kOutputPieceSize = 16384;

    void flushOutput();
    // Room for `size` more bytes of output, to be taken with outputAdded.
    char* outputRoom(size_t size)
    {
        if (pendingUsed_ + size > pending_.size())
            growOutput(size);
        return pending_.data() + pendingUsed_;
    }
    void growOutput(size_t size);
    // Takes `size` bytes written into outputRoom; hands a full piece of output on.
    void outputAdded(size_t size)
    {
        pendingUsed_ += size;
        if (pendingUsed_ >= kOutputPieceSize)
            flushOutput();
    }
    // Outside a write: straight to the delegate.
    void appendBytesNow(const void* bytes, size_t length);

    // What every value write does first; false when the value may not come here.
    bool writeValuePrologue(bool isString);
    bool writeContainerOpen(const JsonStreamWriterState* openState, char bracket);
    bool writeContainerClose(char bracket);

    std::uint32_t _maxDepth = 32;
    bool _sortKeys = false;
    bool _humanReadable = false;
    std::vector<const JsonStreamWriterState*> _stateStack;
    const JsonStreamWriterState* _state;
    std::weak_ptr<JsonStreamWriterDelegate> _delegate;
    std::string _error;
    // While a public write runs: the delegate, held, and the output not yet handed to it.
    bool inScope_ = false;
    std::shared_ptr<JsonStreamWriterDelegate> heldDelegate_;
    std::vector<char> pending_;
    size_t pendingUsed_ = 0;
};
