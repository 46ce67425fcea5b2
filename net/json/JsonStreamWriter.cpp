/*
 * Turns explicit open, value and close calls, or whole values, into JSON text, checking each step
 * against a stack of stateless writer states. Every public write opens an OutputScope. Only the
 * outermost scope locks the weak delegate, so the nested writes made by writeObject, writeArray
 * and writeValue share one buffer. That buffer is handed on whenever 16384 bytes are pending and
 * once more when the outermost scope ends. A value write asks the current state whether writing is
 * allowed, emits the separator and optional whitespace, emits the text, then lets the state
 * transition. Containers push the current state on open and pop it on close, so the parent
 * transitions after the closing bracket.
 */
#include "net/json/JsonStreamWriter.h"

#include "net/json/JsonUTF8.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// A tree's values are asked for this many ahead of the one being written.
constexpr std::ptrdiff_t kPrefetchDistance = 1;

// The class name failure messages give for a value kind the writer cannot write.
const char* typeName(const pf::Value& value)
{
    // Only Data and Date are named; any other unsupported kind is reported as plain Value.
    switch (value.type()) {
    case pf::Value::Type::Data: return "Data";
    case pf::Value::Type::Date: return "Date";
    default: return "Value";
    }
}
} // namespace

// Output is gathered while a public write runs and reaches the delegate in large pieces, the last
// when the outermost write returns; the delegate is held for that span.
class JsonStreamWriter::OutputScope {
public:
    // A scope is outermost only when no other is active; it locks the delegate once for the whole
    // write, so the shared_ptr keeps it alive between pieces.
    explicit OutputScope(JsonStreamWriter& writer) : writer_(writer), outermost_(!writer.inScope_)
    {
        if (outermost_) {
            writer_.heldDelegate_ = writer_._delegate.lock();
            writer_.inScope_ = true;
        }
    }
    ~OutputScope()
    {
        // The final flush must come before the delegate is released, or flushOutput would find no
        // delegate and drop the pending bytes.
        if (outermost_) {
            writer_.flushOutput();
            writer_.heldDelegate_.reset();
            writer_.inScope_ = false;
        }
    }
    // A copy would also think it was outermost and would flush and reset a second time.
    OutputScope(const OutputScope&) = delete;
    OutputScope& operator=(const OutputScope&) = delete;

private:
    JsonStreamWriter& writer_;
    bool outermost_;
};

// Escaped strings are not cached: the platform layer has no cache class, and escaping is cheaper
// than a lookup would be. Said once, when the first writer is made.
void JsonStreamWriter::initialize()
{
    // A function-local static is initialised once per program, so the message is logged on the
    // first call only, however many writers are made.
    static bool announced = [] {
        pf::log("%@ NSCache not supported", "+[JsonStreamWriter initialize]");
        return true;
    }();
    (void)announced;
}

// A new writer starts in the shared Start state, where any single value may be written.
JsonStreamWriter::JsonStreamWriter() : _state(JsonStreamWriterStateStart::sharedInstance())
{
    initialize();
    // Room for the default limit of 32 open containers without reallocating.
    _stateStack.reserve(32);
}

void JsonStreamWriter::flushOutput()
{
    // With nothing pending, the delegate gets no empty call.
    if (pendingUsed_ == 0)
        return;
    // Without a held delegate the pending bytes are discarded; the count is reset either way.
    if (heldDelegate_)
        heldDelegate_->writer_appendBytes_length(*this, pending_.data(), pendingUsed_);
    pendingUsed_ = 0;
}

void JsonStreamWriter::growOutput(size_t size)
{
    // Flushing first empties the buffer, so afterwards all of it is free. Example: the first
    // outputRoom(1) finds an empty buffer and resizes it to 32768 bytes; a later request for 40000
    // bytes resizes it to 40000.
    flushOutput();
    if (size > pending_.size())
        pending_.resize(std::max(size, kOutputPieceSize * 2));
}

void JsonStreamWriter::appendBytesNow(const void* bytes, size_t length)
{
    // Locks the weak delegate on each call; if it is gone the bytes are dropped.
    if (auto delegate = _delegate.lock())
        delegate->writer_appendBytes_length(*this, bytes, length);
}

void JsonStreamWriter::appendLineBreak(size_t level)
{
    // Its own scope lets this be called outside a write; inside one, the scope joins the active
    // buffer.
    OutputScope scope(*this);
    // Example: level 2 needs five bytes, a line feed and four spaces.
    char* out = outputRoom(1 + level * 2);
    out[0] = '\n';
    std::memset(out + 1, ' ', level * 2);
    outputAdded(1 + level * 2);
}

bool JsonStreamWriter::writeValuePrologue(bool isString)
{
    // Checked first: Complete sets "Stream is closed" and fails every later write.
    if (_state->isInvalidState(*this))
        return false;
    // A string may stand as a key, so expectingKey is not asked for it, which also keeps the key
    // error from being set; any other value fails where a key is due.
    if (!isString && _state->expectingKey(*this))
        return false;
    // A comma before a later element or key, a colon before an object value, and nothing at the
    // start of a container or document.
    _state->appendSeparator(*this);
    if (_humanReadable)
        _state->appendWhitespace(*this);
    return true;
}

bool JsonStreamWriter::writeContainerOpen(const JsonStreamWriterState* openState, char bracket)
{
    // Same checks as a value: a container is a value to its parent and cannot be a key.
    if (_state->isInvalidState(*this))
        return false;
    if (_state->expectingKey(*this))
        return false;
    _state->appendSeparator(*this);
    // The outermost bracket starts the output: no line break before it.
    if (_humanReadable && !_stateStack.empty())
        _state->appendWhitespace(*this);
    // The parent state is saved here and restored on close, when it transitions as if one value
    // had been written.
    _stateStack.push_back(_state);
    _state = openState;
    // The check follows the push. With the default 32, the first open pushes Start, and the
    // thirty-third nested open makes 33 entries and fails.
    if (_maxDepth != 0 && _stateStack.size() > _maxDepth) {
        _error = "Nested too deep";
        return false;
    }
    appendBytes_length(&bracket, 1);
    return true;
}

bool JsonStreamWriter::writeContainerClose(char bracket)
{
    if (_stateStack.empty()) {
        // A close with nothing open would otherwise leave the writer without a state.
        _error = "No open container to close";
        return false;
    }
    // The whitespace comes from the closing state but is indented to the parent's depth, because
    // the stack is popped first; closing a top-level array puts ] at the start of a new line.
    const JsonStreamWriterState* closing = _state;
    _state = _stateStack.back();
    _stateStack.pop_back();
    if (_humanReadable)
        closing->appendWhitespace(*this);
    appendBytes_length(&bracket, 1);
    // The parent now counts the container as one value: Start becomes Complete, and ObjectValue
    // moves on to the next key.
    _state->transitionState(*this);
    return true;
}

bool JsonStreamWriter::writeObjectOpen()
{
    OutputScope scope(*this);
    return writeContainerOpen(JsonStreamWriterStateObjectStart::sharedInstance(), '{');
}

bool JsonStreamWriter::writeArrayOpen()
{
    OutputScope scope(*this);
    return writeContainerOpen(JsonStreamWriterStateArrayStart::sharedInstance(), '[');
}

bool JsonStreamWriter::writeObjectClose()
{
    OutputScope scope(*this);
    if (_state->isInvalidState(*this))
        return false;
    return writeContainerClose('}');
}

bool JsonStreamWriter::writeArrayClose()
{
    OutputScope scope(*this);
    if (_state->isInvalidState(*this))
        return false;
    // Rejects ] while an object awaits a key; the check also sets the key error.
    if (_state->expectingKey(*this))
        return false;
    return writeContainerClose(']');
}

bool JsonStreamWriter::writeObject(const pf::Dictionary& dictionary)
{
    OutputScope scope(*this);
    if (!writeObjectOpen())
        return false;
    // Sorted order comes from the library call. Each key is written as a string and its value as a
    // value, and the states supply the colon and commas between them.
    if (_sortKeys) {
        const auto entries = JsonUTF8::entriesInUTF16KeyOrder(dictionary);
        for (const auto* entry : entries) {
            if (!writeString(entry->first) || !writeValue(entry->second))
                return false;
        }
    } else {
        for (auto it = dictionary.begin(), end = dictionary.end(); it != end; ++it) {
            // Prefetches only when a next entry exists: with three entries, the last iteration has
            // one left, which is not more than one, so nothing is prefetched.
            if (end - it > kPrefetchDistance)
                (it + kPrefetchDistance)->second.prefetchContents();
            if (!writeString(it->first) || !writeValue(it->second))
                return false;
        }
    }
    return writeObjectClose();
}

bool JsonStreamWriter::writeArray(const pf::Array& array)
{
    OutputScope scope(*this);
    if (!writeArrayOpen())
        return false;
    // Same rule: element i+1 is prefetched only while it lies inside the array.
    for (size_t i = 0; i < array.size(); ++i) {
        if (i + kPrefetchDistance < array.size())
            array[i + kPrefetchDistance].prefetchContents();
        // The first failing element ends the write; its error stays in the writer.
        if (!writeValue(array[i]))
            return false;
    }
    return writeArrayClose();
}

bool JsonStreamWriter::writeValue(const pf::Value& value)
{
    OutputScope scope(*this);
    // Booleans are not listed here; they reach writeNumber through isNumber and come out as true
    // or false.
    switch (value.type()) {
    case pf::Value::Type::Dictionary: return writeObject(value.dictionary());
    case pf::Value::Type::Array: return writeArray(value.array());
    case pf::Value::Type::String: return writeString(value.string());
    case pf::Value::Type::Null: return writeNull();
    default:
        if (value.isNumber())
            return writeNumber(value);
        // Any other kind, such as Data or Date, fails with its kind named in the error.
        _error = std::string("JSON serialisation not supported for ") + typeName(value);
        return false;
    }
}

bool JsonStreamWriter::writeNull()
{
    OutputScope scope(*this);
    if (!writeValuePrologue(false))
        return false;
    appendBytes_length("null", 4);
    _state->transitionState(*this);
    return true;
}

bool JsonStreamWriter::writeBool(bool value)
{
    OutputScope scope(*this);
    if (!writeValuePrologue(false))
        return false;
    if (value)
        appendBytes_length("true", 4);
    else
        appendBytes_length("false", 5);
    _state->transitionState(*this);
    return true;
}

bool JsonStreamWriter::writeString(std::string_view string)
{
    OutputScope scope(*this);
    if (!writeValuePrologue(true))
        return false;
    std::string_view rest = string;
    // The opening quote is written first and the loop runs at least once, so an empty string still
    // gets both quotes.
    char* start = outputRoom(1);
    *start = '"';
    outputAdded(1);
    do {
        size_t slice = JsonUTF8::escapeSliceLength(rest);
        start = outputRoom(slice * 6 + 1);
        char* end = JsonUTF8::writeEscaped(start, rest.substr(0, slice));
        rest.remove_prefix(slice);
        // The closing quote goes in with the last slice, using the spare byte reserved above.
        if (rest.empty())
            *end++ = '"';
        outputAdded(size_t(end - start));
    } while (!rest.empty());
    _state->transitionState(*this);
    return true;
}

bool JsonStreamWriter::writeNumber(const pf::Value& number)
{
    // Booleans are checked before any output and go to writeBool, which opens its own scope.
    if (number.isBool())
        return writeBool(number.boolValue());
    OutputScope scope(*this);
    if (!writeValuePrologue(false))
        return false;
    // 128 bytes hold any 64-bit integer and any double at 17 significant digits.
    char buffer[128];
    const char* text = buffer;
    size_t length = 0;
    std::string decimalText;
    switch (number.type()) {
    case pf::Value::Type::Int: length = size_t(std::to_chars(buffer, buffer + sizeof buffer, number.int64Value()).ptr - buffer); break;
    case pf::Value::Type::UInt: length = size_t(std::to_chars(buffer, buffer + sizeof buffer, number.uint64Value()).ptr - buffer); break;
    case pf::Value::Type::Decimal:
        // A decimal value is written in its own text form, unchanged.
        decimalText = number.decimalValue().toString();
        text = decimalText.data();
        length = decimalText.size();
        break;
    default: {
        double d = number.doubleValue();
        if (std::isinf(d)) {
            // Infinity and NaN have no JSON form, so the write fails before any number text is
            // emitted.
            _error = d > 0 ? "+Infinity is not a valid number in JSON" : "-Infinity is not a valid number in JSON";
            return false;
        }
        if (std::isnan(d)) {
            _error = "NaN is not a valid number in JSON";
            return false;
        }
        // printf's "%.17g" in the C locale's form, whatever locale the program has set.
        length = size_t(std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 17).ptr - buffer);
        break;
    }
    }
    appendBytes_length(text, length);
    _state->transitionState(*this);
    return true;
}
