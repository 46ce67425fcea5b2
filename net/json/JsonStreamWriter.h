#pragma once

#include "net/json/JsonStreamWriterDelegate.h"
#include "net/json/JsonStreamWriterState.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Writes JSON text piece by piece (open, values, close), checking the structure as it goes, and
// hands the bytes to its delegate. Each write returns false on failure, with the reason in `error`.
class JsonStreamWriter {
public:
    JsonStreamWriter();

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
    void appendBytes_length(const void* bytes, size_t length);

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
    class DelegateHold;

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
    // The delegate, held while a whole container is written, so bytes go out without a lookup each.
    JsonStreamWriterDelegate* _heldDelegate = nullptr;
    std::string _error;
    std::string _scratch; // reused for escaping strings
};
