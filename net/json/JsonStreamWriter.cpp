#include "net/json/JsonStreamWriter.h"

#include "net/json/JsonUTF8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {
// Escaped strings are not cached: the platform layer has no cache class, and escaping is cheaper
// than a lookup would be. Said once, when the first writer is made.
void announceStringCache()
{
    static bool announced = [] {
        std::fprintf(stderr, "%s NSCache not supported\n", "+[JsonStreamWriter initialize]");
        return true;
    }();
    (void)announced;
}

const char kHexDigits[] = "0123456789abcdef";

// Appends `text` escaped for a JSON string (without the quotes): control characters, the double
// quote and the backslash are escaped, everything else is copied; bytes that are not UTF-8 become
// U+FFFD, so the output is always well-formed UTF-8.
void appendEscaped(std::string& out, std::string_view text)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const std::uint8_t* stop = JsonUTF8::findStringDelimiter(p, end);
        size_t valid = JsonUTF8::validPrefixLength(p, size_t(stop - p));
        out.append(reinterpret_cast<const char*>(p), valid);
        p += valid;
        if (p < stop) {
            JsonUTF8::appendCodePoint(out, 0xFFFD);
            ++p;
            continue;
        }
        if (p == end)
            break;
        std::uint8_t b = *p++;
        switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case 0x08: out += "\\b"; break;
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0D: out += "\\r"; break;
        default:
            out += "\\u00";
            out += kHexDigits[b >> 4];
            out += kHexDigits[b & 15];
            break;
        }
    }
}

// The class name failure messages give for a value kind the writer cannot write.
const char* typeName(const pf::Value& value)
{
    switch (value.type()) {
    case pf::Value::Type::Data: return "Data";
    case pf::Value::Type::Date: return "Date";
    default: return "Value";
    }
}
} // namespace

// Holds the delegate for the span of one public write, so each piece of output reaches it directly.
class JsonStreamWriter::DelegateHold {
public:
    explicit DelegateHold(JsonStreamWriter& writer) : writer_(writer)
    {
        if (!writer_._heldDelegate) {
            held_ = writer_._delegate.lock();
            writer_._heldDelegate = held_.get();
        }
    }
    ~DelegateHold()
    {
        if (held_)
            writer_._heldDelegate = nullptr;
    }
    DelegateHold(const DelegateHold&) = delete;
    DelegateHold& operator=(const DelegateHold&) = delete;

private:
    JsonStreamWriter& writer_;
    std::shared_ptr<JsonStreamWriterDelegate> held_;
};

JsonStreamWriter::JsonStreamWriter() : _state(JsonStreamWriterStateStart::sharedInstance())
{
    announceStringCache();
    _stateStack.reserve(32);
}

void JsonStreamWriter::appendBytes_length(const void* bytes, size_t length)
{
    if (_heldDelegate) {
        _heldDelegate->writer_appendBytes_length(*this, bytes, length);
        return;
    }
    if (auto delegate = _delegate.lock())
        delegate->writer_appendBytes_length(*this, bytes, length);
}

void JsonStreamWriter::appendLineBreak(size_t level)
{
    _scratch.assign(1, '\n');
    _scratch.append(level * 2, ' ');
    appendBytes_length(_scratch.data(), _scratch.size());
}

bool JsonStreamWriter::writeValuePrologue(bool isString)
{
    if (_state->isInvalidState(*this))
        return false;
    if (!isString && _state->expectingKey(*this))
        return false;
    _state->appendSeparator(*this);
    if (_humanReadable)
        _state->appendWhitespace(*this);
    return true;
}

bool JsonStreamWriter::writeContainerOpen(const JsonStreamWriterState* openState, char bracket)
{
    if (_state->isInvalidState(*this))
        return false;
    if (_state->expectingKey(*this))
        return false;
    _state->appendSeparator(*this);
    // The outermost bracket starts the output: no line break before it.
    if (_humanReadable && !_stateStack.empty())
        _state->appendWhitespace(*this);
    _stateStack.push_back(_state);
    _state = openState;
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
    const JsonStreamWriterState* closing = _state;
    _state = _stateStack.back();
    _stateStack.pop_back();
    if (_humanReadable)
        closing->appendWhitespace(*this);
    appendBytes_length(&bracket, 1);
    _state->transitionState(*this);
    return true;
}

bool JsonStreamWriter::writeObjectOpen()
{
    DelegateHold hold(*this);
    return writeContainerOpen(JsonStreamWriterStateObjectStart::sharedInstance(), '{');
}

bool JsonStreamWriter::writeArrayOpen()
{
    DelegateHold hold(*this);
    return writeContainerOpen(JsonStreamWriterStateArrayStart::sharedInstance(), '[');
}

bool JsonStreamWriter::writeObjectClose()
{
    DelegateHold hold(*this);
    if (_state->isInvalidState(*this))
        return false;
    return writeContainerClose('}');
}

bool JsonStreamWriter::writeArrayClose()
{
    DelegateHold hold(*this);
    if (_state->isInvalidState(*this))
        return false;
    if (_state->expectingKey(*this))
        return false;
    return writeContainerClose(']');
}

bool JsonStreamWriter::writeObject(const pf::Dictionary& dictionary)
{
    DelegateHold hold(*this);
    if (!writeObjectOpen())
        return false;
    if (_sortKeys) {
        std::vector<const pf::Dictionary::Entry*> entries;
        entries.reserve(dictionary.size());
        for (const auto& entry : dictionary)
            entries.push_back(&entry);
        std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return JsonUTF8::lessInUTF16Order(a->first, b->first); });
        for (const auto* entry : entries) {
            if (!writeString(entry->first) || !writeValue(entry->second))
                return false;
        }
    } else {
        for (const auto& [key, value] : dictionary) {
            if (!writeString(key) || !writeValue(value))
                return false;
        }
    }
    return writeObjectClose();
}

bool JsonStreamWriter::writeArray(const pf::Array& array)
{
    DelegateHold hold(*this);
    if (!writeArrayOpen())
        return false;
    for (const pf::Value& value : array) {
        if (!writeValue(value))
            return false;
    }
    return writeArrayClose();
}

bool JsonStreamWriter::writeValue(const pf::Value& value)
{
    DelegateHold hold(*this);
    switch (value.type()) {
    case pf::Value::Type::Dictionary: return writeObject(value.dictionary());
    case pf::Value::Type::Array: return writeArray(value.array());
    case pf::Value::Type::String: return writeString(value.string());
    case pf::Value::Type::Null: return writeNull();
    default:
        if (value.isNumber())
            return writeNumber(value);
        _error = std::string("JSON serialisation not supported for ") + typeName(value);
        return false;
    }
}

bool JsonStreamWriter::writeNull()
{
    DelegateHold hold(*this);
    if (!writeValuePrologue(false))
        return false;
    appendBytes_length("null", 4);
    _state->transitionState(*this);
    return true;
}

bool JsonStreamWriter::writeBool(bool value)
{
    DelegateHold hold(*this);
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
    DelegateHold hold(*this);
    if (!writeValuePrologue(true))
        return false;
    _scratch.clear();
    _scratch.reserve(string.size() + string.size() / 10 + 2);
    _scratch += '"';
    appendEscaped(_scratch, string);
    _scratch += '"';
    appendBytes_length(_scratch.data(), _scratch.size());
    _state->transitionState(*this);
    return true;
}

bool JsonStreamWriter::writeNumber(const pf::Value& number)
{
    if (number.isBool())
        return writeBool(number.boolValue());
    DelegateHold hold(*this);
    if (!writeValuePrologue(false))
        return false;
    char buffer[128];
    const char* text = buffer;
    size_t length = 0;
    std::string decimalText;
    switch (number.type()) {
    case pf::Value::Type::Int: length = size_t(std::to_chars(buffer, buffer + sizeof buffer, number.int64Value()).ptr - buffer); break;
    case pf::Value::Type::UInt: length = size_t(std::to_chars(buffer, buffer + sizeof buffer, number.uint64Value()).ptr - buffer); break;
    case pf::Value::Type::Decimal:
        decimalText = number.decimalValue().toString();
        text = decimalText.data();
        length = decimalText.size();
        break;
    default: {
        double d = number.doubleValue();
        if (std::isinf(d)) {
            _error = d > 0 ? "+Infinity is not a valid number in JSON" : "-Infinity is not a valid number in JSON";
            return false;
        }
        if (std::isnan(d)) {
            _error = "NaN is not a valid number in JSON";
            return false;
        }
        int n = std::snprintf(buffer, sizeof buffer, "%.17g", d);
        length = size_t(n);
        break;
    }
    }
    appendBytes_length(text, length);
    _state->transitionState(*this);
    return true;
}
