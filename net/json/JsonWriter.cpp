/*
 * Turns a value tree into JSON bytes. dataWithObject checks that the top value is an array or a
 * dictionary, then hands it to a TreeWriter, which walks the tree recursively and appends each
 * value to one buffer grown with realloc. Every write first asks room() for space and then commits
 * it, either through advance() or by bumping used_. The first failure stops the walk, and its
 * message goes back through error() into the JsonWriter's error, with no result returned. The
 * string form is a copy of the byte result.
 */
#include "net/json/JsonWriter.h"

#include "net/json/JsonStreamWriter.h"
#include "net/json/JsonUTF8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A tree's values are asked for this many ahead of the one being written.
constexpr std::ptrdiff_t kPrefetchDistance = 1;

// Writes a value tree straight into one growing buffer, with no state objects and no delegate
// between the values and the bytes. Its output, its errors and the order it meets them in are those
// of the stream writer writing the same tree (the tests hold both to the same texts).
class TreeWriter {
public:
    // A maxDepth of 0 means there is no depth limit (see writeValue).
    TreeWriter(bool sortKeys, bool humanReadable, std::uint32_t maxDepth)
        : sortKeys_(sortKeys), humanReadable_(humanReadable), maxDepth_(maxDepth)
    {
    }

    // The top value, an array or a dictionary.
    bool write(const pf::Value& value) { return writeValue(value, 0); }
    // The buffer comes from realloc, so it is released with free. Copying is deleted so that two
    // writers never free the same buffer.
    ~TreeWriter() { std::free(buffer_); }
    TreeWriter(const TreeWriter&) = delete;
    TreeWriter& operator=(const TreeWriter&) = delete;

    // Copies exactly the used_ bytes, not the spare capacity.
    pf::Data data() const { return pf::Data(buffer_, buffer_ + used_); }
    const std::string& error() const { return error_; }

private:
    // Room for `size` more bytes at the end of the output; advance() takes what was written there.
    char* room(size_t size)
    {
        // Grows only when the spare capacity is too small. The returned pointer is only valid
        // until the next call that may grow, so callers fill it before asking for more room.
        if (capacity_ - used_ < size)
            grow(size);
        return reinterpret_cast<char*>(buffer_) + used_;
    }
    void advance(char* end) { used_ = size_t(end - reinterpret_cast<char*>(buffer_)); }
    // The buffer grows without being cleared first and, once large, without being copied (the
    // allocator moves its pages); the result is one copy of exactly the bytes written.
    void grow(size_t size)
    {
        // Doubling keeps appends amortised constant, and the max covers the first call and
        // oversized requests. For example, capacity 0 with a 4-byte request gives 4; a 6-byte
        // request at used 4 then gives max(8, 10) = 10.
        size_t capacity = std::max(capacity_ * 2, used_ + size);
        auto* buffer = static_cast<std::uint8_t*>(std::realloc(buffer_, capacity));
        // On failure realloc leaves the old block in place, so buffer_ still owns it and the
        // destructor frees it.
        if (!buffer)
            throw std::bad_alloc();
        buffer_ = buffer;
        capacity_ = capacity;
    }
    void put(char c) { *room(1) = c; ++used_; }
    // Readable layout: a line feed and two spaces per open container.
    void lineBreak(std::uint32_t level)
    {
        if (!humanReadable_)
            return;
        // Level 3 reserves 7 bytes: the line feed and six spaces.
        char* out = room(1 + size_t(level) * 2);
        out[0] = '\n';
        std::memset(out + 1, ' ', size_t(level) * 2);
        advance(out + 1 + size_t(level) * 2);
    }

    bool writeValue(const pf::Value& value, std::uint32_t depth);
    bool writeArray(const pf::Array& array, std::uint32_t level);
    bool writeObject(const pf::Dictionary& dictionary, std::uint32_t level);
    bool writeEntry(const pf::Dictionary::Entry& entry, bool first, std::uint32_t level);
    void writeString(std::string_view text);
    bool writeNumber(const pf::Value& number);
    bool fail(std::string error)
    {
        error_ = std::move(error);
        return false;
    }

    bool sortKeys_;
    bool humanReadable_;
    std::uint32_t maxDepth_;
    std::uint8_t* buffer_ = nullptr;
    size_t capacity_ = 0;
    size_t used_ = 0;
    std::string error_;
};

// `depth`: the containers open around the value.
bool TreeWriter::writeValue(const pf::Value& value, std::uint32_t depth)
{
    switch (value.type()) {
    case pf::Value::Type::String: writeString(value.string()); return true;
    case pf::Value::Type::Null: std::memcpy(room(4), "null", 4); used_ += 4; return true;
    case pf::Value::Type::Array:
    case pf::Value::Type::Dictionary:
        // A limit of 0 disables the check. With a limit of 32, the top container is checked as 1,
        // and a container inside 32 open ones fails.
        if (maxDepth_ != 0 && depth + 1 > maxDepth_)
            return fail("Nested too deep");
        // The new level counts this container, so its children are checked against depth + 1.
        return value.isArray() ? writeArray(value.array(), depth + 1) : writeObject(value.dictionary(), depth + 1);
    // Data and Date values have no JSON form, and meeting one fails the whole write.
    case pf::Value::Type::Data: return fail("JSON serialisation not supported for Data");
    case pf::Value::Type::Date: return fail("JSON serialisation not supported for Date");
    // Everything else, meaning bool and the numeric kinds, goes to writeNumber.
    default: return writeNumber(value);
    }
}

// `level`: the containers open, this one included.
bool TreeWriter::writeArray(const pf::Array& array, std::uint32_t level)
{
    put('[');
    for (size_t i = 0; i < array.size(); ++i) {
        if (i + kPrefetchDistance < array.size())
            array[i + kPrefetchDistance].prefetchContents();
        // The comma comes before the line break, so readable output ends lines with commas: "[\n
        // 1,\n  2\n]".
        if (i != 0)
            put(',');
        lineBreak(level);
        if (!writeValue(array[i], level))
            return false;
    }
    // The closing bracket returns to the enclosing indent. In readable mode an empty top-level
    // array still gets a line break: "[\n]".
    lineBreak(level - 1);
    put(']');
    return true;
}

bool TreeWriter::writeObject(const pf::Dictionary& dictionary, std::uint32_t level)
{
    put('{');
    // Sorted output follows the order entriesInUTF16KeyOrder returns. Unsorted output follows the
    // dictionary's own iteration order.
    if (sortKeys_) {
        const auto entries = JsonUTF8::entriesInUTF16KeyOrder(dictionary);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!writeEntry(*entries[i], i == 0, level))
                return false;
        }
    } else {
        bool first = true;
        for (auto it = dictionary.begin(), end = dictionary.end(); it != end; ++it) {
            // Prefetches the entry kPrefetchDistance ahead, but only when one exists.
            if (end - it > kPrefetchDistance)
                (it + kPrefetchDistance)->second.prefetchContents();
            const auto& entry = *it;
            if (!writeEntry(entry, first, level))
                return false;
            first = false;
        }
    }
    lineBreak(level - 1);
    put('}');
    return true;
}

bool TreeWriter::writeEntry(const pf::Dictionary::Entry& entry, bool first, std::uint32_t level)
{
    if (!first)
        put(',');
    lineBreak(level);
    writeString(entry.first);
    put(':');
    // Readable layout puts a space after the colon, as in "key": value.
    if (humanReadable_)
        put(' ');
    return writeValue(entry.second, level);
}

void TreeWriter::writeString(std::string_view text)
{
    put('"');
    do {
        size_t slice = JsonUTF8::escapeSliceLength(text);
        char* out = room(slice * 6 + 1);
        advance(JsonUTF8::writeEscaped(out, text.substr(0, slice)));
        text.remove_prefix(slice);
    } while (!text.empty());
    put('"');
}

bool TreeWriter::writeNumber(const pf::Value& number)
{
    // One reservation sized for the longest of these forms. 32 bytes fits a 20-character int64
    // with sign, or a 17-digit double with sign and exponent; the decimal parts text gets more if
    // it needs it.
    constexpr size_t kRoom = std::max<size_t>(pf::Decimal::kPartsTextRoom, 32);
    char* out = room(kRoom);
    switch (number.type()) {
    case pf::Value::Type::Bool:
        if (number.boolValue()) {
            std::memcpy(out, "true", 4);
            out += 4;
        } else {
            std::memcpy(out, "false", 5);
            out += 5;
        }
        break;
    case pf::Value::Type::Int: out = std::to_chars(out, out + kRoom, number.int64Value()).ptr; break;
    case pf::Value::Type::UInt: out = std::to_chars(out, out + kRoom, number.uint64Value()).ptr; break;
    case pf::Value::Type::Decimal: {
        bool negative;
        std::uint64_t mantissa;
        std::int64_t exponent;
        // Decimals whose parts fit inline are written straight from sign, mantissa and exponent.
        // Others go through their text form, which needs its own room.
        if (number.inlineDecimalParts(negative, mantissa, exponent)) {
            out = pf::Decimal::writePartsText(out, negative, mantissa, exponent);
        } else {
            std::string text = number.decimalValue().toString();
            // room() may move the buffer, so out is taken again. used_ has not moved, so the new
            // room starts at the same place as the kRoom reservation.
            out = room(text.size());
            std::memcpy(out, text.data(), text.size());
            out += text.size();
        }
        break;
    }
    default: {
        double d = number.doubleValue();
        // JSON has no infinity or NaN, so these values fail instead of writing text.
        if (std::isinf(d))
            return fail(d > 0 ? "+Infinity is not a valid number in JSON" : "-Infinity is not a valid number in JSON");
        if (std::isnan(d))
            return fail("NaN is not a valid number in JSON");
        // As printf's "%.17g" writes it.
        out = std::to_chars(out, out + kRoom, d, std::chars_format::general, 17).ptr;
        break;
    }
    }
    // Commits exactly the bytes this case wrote. Failing cases return before this line and leave
    // used_ unchanged.
    advance(out);
    return true;
}

} // namespace

// Goes through dataWithObject, so it shares that method's checks and error, then copies the bytes
// into a string.
std::optional<std::string> JsonWriter::stringWithObject(const pf::Value& value)
{
    std::optional<pf::Data> data = dataWithObject(value);
    if (!data)
        return std::nullopt;
    return std::string(data->begin(), data->end());
}

std::optional<std::string> JsonWriter::stringWithObject_error(const pf::Value& value, pf::Error* error)
{
    std::optional<std::string> result = stringWithObject(value);
    if (!result && error)
        *error = pf::Error::make(kErrorDomain, 0, _error);
    return result;
}

std::optional<pf::Data> JsonWriter::dataWithObject(const pf::Value& value)
{
    // Cleared on every call, so error() only describes the latest failure.
    _error.clear();
    JsonStreamWriter::initialize();
    // Scalars are rejected here, before any writer is made.
    if (!value.isDictionary() && !value.isArray()) {
        _error = "Not valid type for JSON";
        return std::nullopt;
    }
    TreeWriter writer(_sortKeys, _humanReadable, _maxDepth);
    if (!writer.write(value)) {
        _error = writer.error();
        return std::nullopt;
    }
    return writer.data();
}
