/*
 * Converts between property-list bytes, libplist nodes and the program's Value trees. parse()
 * checks the input, then lets libplist read XML or binary under the C locale. toValue() walks the
 * resulting nodes into Values, while fromValue() builds nodes from a Value tree that serialize()
 * writes out. PlistNode owns one plist_t and frees it, and release() hands it to a libplist
 * container. Strings are checked or repaired as UTF-8, nesting depth is limited, and integers
 * above INT64_MAX and dates get special handling because of how libplist stores them.
 */
#include "platform/foundation/PlistNode.h"

#include "platform/foundation/CLocale.h"
#include "platform/foundation/PropertyListInputCheck.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace pf {

namespace {

// Length of the valid UTF-8 sequence at s[i] (1..4), or 0 when it is not valid (overlong forms,
// surrogates and code points above U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i)
{
    // Bytes are read as unsigned so values of 0x80 and above compare as such rather than as
    // negative chars.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    std::size_t n;
    // min and max bound only the second byte; later continuation bytes need just the 10xxxxxx
    // pattern. For lead 0xE0 followed by 0x80, 0x80 is below min 0xA0, so 0 is returned.
    unsigned min, max = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, min = 0x80;
    else if (c == 0xE0)
        n = 3, min = 0xA0;
    else if (c == 0xED)
        n = 3, min = 0x80, max = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF)
        n = 3, min = 0x80;
    else if (c == 0xF0)
        n = 4, min = 0x90;
    else if (c >= 0xF1 && c <= 0xF3)
        n = 4, min = 0x80;
    else if (c == 0xF4)
        n = 4, min = 0x80, max = 0x8F;
    else
        return 0;
    // A sequence cut off by the end of the text is invalid; i is always inside s, so the
    // subtraction cannot wrap.
    if (s.size() - i < n || byte(i + 1) < min || byte(i + 1) > max)
        return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return n;
}

bool isValidUTF8(std::string_view s)
{
    // An empty string is valid.
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8SequenceLength(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string repairedUTF8(const char* text)
{
    // A null pointer is read as an empty string.
    std::string_view s(text ? text : "");
    if (isValidUTF8(s))
        return std::string(s);
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8SequenceLength(s, i);
        if (n == 0) {
            // Each invalid byte becomes one fixed three-byte sequence and the scan moves on by a
            // single byte, so one stray byte between two ASCII letters yields five bytes.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    return out;
}

std::optional<std::string> problemWithString(const std::string& s)
{
    // fromString() hands text to libplist through c_str(), which would cut it at a NUL, so such
    // strings are refused.
    if (s.find('\0') != std::string::npos)
        return "a string holds a NUL character";
    if (!isValidUTF8(s))
        return "a string is not valid UTF-8";
    return std::nullopt;
}

// libplist marks an integer as unsigned (above INT64_MAX) only in nodes it parsed itself: it writes
// every node made by plist_new_uint as a signed 64-bit value, and setting a value resets the mark.
// So an unsigned node is parsed from its XML text.
plist_t newUnsignedIntegerNode(std::uint64_t value)
{
    const std::string xml = "<plist><integer>" + std::to_string(value) + "</integer></plist>";
    plist_t node = nullptr;
    // On a parse failure node stays null and is returned as it is.
    plist_from_xml(xml.data(), std::uint32_t(xml.size()), &node);
    return node;
}

// An integer node whose bits have the top bit set is either negative or above INT64_MAX; a node
// made by plist_new_uint with the same bits compares equal only when it is the signed kind.
Value integerValueOf(plist_t node)
{
    std::uint64_t bits = 0;
    plist_get_uint_val(node, &bits);
    // Bits up to INT64_MAX mean the same value whether the node is signed or not.
    if (bits <= std::uint64_t(INT64_MAX))
        return Value(static_cast<long long>(bits));
    plist_t signedNode = plist_new_uint(bits);
    // Example: all 64 bits set come from -1 when the node is signed, giving -1, or from
    // 18446744073709551615 when parsed as unsigned, giving that value.
    const bool isSigned = plist_compare_node_value(node, signedNode);
    plist_free(signedNode);
    if (isSigned)
        return Value(static_cast<long long>(bits));
    return Value(static_cast<unsigned long long>(bits));
}

// libplist keeps dates as 32-bit seconds and microseconds from 2001-01-01. It reads a negative
// time as seconds rounded towards zero and the magnitude of the fraction.
Value dateValueOf(plist_t node)
{
    std::int32_t seconds = 0, micro = 0;
    plist_get_date_val(node, &seconds, &micro);
    const double fraction = std::abs(micro) / 1e6;
    // The fraction takes the sign of the seconds: seconds -3 and micro 500000 give -3.5.
    const double sinceReference = seconds < 0 ? seconds - fraction : seconds + fraction;
    return Value(Date::fromReferenceDate(sinceReference));
}

PlistNode dateNode(Date date, Error* error)
{
    const double t = date.timeIntervalSinceReferenceDate();
    // Whole seconds and microseconds; the fraction is kept positive, which libplist writes right.
    const double whole = std::floor(t);
    // whole >= INT32_MAX is excluded so the carry below can add a second without leaving int32.
    if (!std::isfinite(t) || whole < double(INT32_MIN) || whole >= double(INT32_MAX)) {
        if (error)
            *error = PlistNode::writeError("a date is outside the range a property list can hold (1932 to 2069)");
        return {};
    }
    long long seconds = static_cast<long long>(whole);
    // floor keeps the fraction non-negative: t = -2.25 gives seconds -3 and micro 750000.
    long long micro = std::llround((t - whole) * 1e6);
    // Rounding can reach a full second: t = 5.9999996 gives 1000000, turned into seconds 6 and
    // micro 0.
    if (micro >= 1000000) {
        seconds += 1;
        micro -= 1000000;
    }
    return PlistNode(plist_new_date(std::int32_t(seconds), std::int32_t(micro)));
}

} // namespace

PlistNode& PlistNode::operator=(PlistNode&& other) noexcept
{
    // A self-move keeps the node; otherwise the held node is freed before taking the other's.
    if (this != &other) {
        if (node_)
            plist_free(node_);
        node_ = other.release();
    }
    return *this;
}

PlistNode::~PlistNode()
{
    if (node_)
        plist_free(node_);
}

plist_t PlistNode::release()
{
    plist_t node = node_;
    node_ = nullptr;
    return node;
}

Error PlistNode::readError(const std::string& message)
{
    return Error::make(kCocoaErrorDomain, PropertyList::kReadCorruptError, "The data couldn't be read: " + message + ".");
}

Error PlistNode::writeError(const std::string& message)
{
    return Error::make(kCocoaErrorDomain, PropertyList::kWriteInvalidError, "The property list couldn't be written: " + message + ".");
}

PlistNode PlistNode::parse(const Data& bytes, Error* error, PropertyListFormat* format)
{
    auto fail = [&](const std::string& message) {
        if (error)
            *error = readError(message);
        return PlistNode();
    };
    if (bytes.empty())
        return fail("the data is empty");
    // Binary input is recognised by its 8-byte header; anything else is treated as XML.
    const bool binary = bytes.size() >= 8 && std::memcmp(bytes.data(), "bplist00", 8) == 0;
    // libplist takes a 32-bit length, so larger input is refused before the casts below.
    if (bytes.size() > UINT32_MAX)
        return fail("property list is too large");
    // The input check runs before libplist sees the bytes; its message becomes the read error.
    auto problem = binary ? PropertyListInputCheck::problemWithBinary(bytes) : PropertyListInputCheck::problemWithXML(bytes);
    if (problem)
        return fail(*problem);
    plist_t node = nullptr;
    const char* text = reinterpret_cast<const char*>(bytes.data());
    CLocaleScope cLocale; // libplist reads and writes the reals and dates of XML with the C library
    if (binary)
        plist_from_bin(text, std::uint32_t(bytes.size()), &node);
    else
        plist_from_xml(text, std::uint32_t(bytes.size()), &node);
    if (!node)
        return fail(binary ? "the binary property list is malformed" : "the text is not a well-formed XML property list");
    // format is set only on success.
    if (format)
        *format = binary ? PropertyListFormat::Binary : PropertyListFormat::XML;
    return PlistNode(node);
}

std::optional<Data> PlistNode::serialize(PropertyListFormat format, Error* error) const
{
    char* out = nullptr;
    std::uint32_t length = 0;
    CLocaleScope cLocale;
    if (format == PropertyListFormat::Binary)
        plist_to_bin(node_, &out, &length);
    else
        plist_to_xml(node_, &out, &length);
    if (!out) {
        if (error)
            *error = writeError("libplist produced no output");
        return std::nullopt;
    }
    Data data(reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<std::uint8_t*>(out) + length);
    // libplist's buffer is copied into Data and then freed with std::free.
    std::free(out);
    return data;
}

PlistNode PlistNode::fromString(const std::string& text, Error* error)
{
    if (auto problem = problemWithString(text)) {
        if (error)
            *error = writeError(*problem);
        return {};
    }
    return PlistNode(plist_new_string(text.c_str()));
}

PlistNode PlistNode::fromScalar(const Value& value, Error* error)
{
    switch (value.type()) {
    case Value::Type::Bool: return PlistNode(plist_new_bool(value.boolValue()));
    // A negative Int is stored as the same 64-bit pattern; integerValueOf() tells it apart from an
    // unsigned value on reading.
    case Value::Type::Int: return PlistNode(plist_new_uint(std::uint64_t(value.int64Value())));
    case Value::Type::UInt: {
        const std::uint64_t u = value.uint64Value();
        // Only values above INT64_MAX need the XML route; smaller ones read back the same as
        // signed.
        return PlistNode(u > std::uint64_t(INT64_MAX) ? newUnsignedIntegerNode(u) : plist_new_uint(u));
    }
    case Value::Type::Double:
    // A Decimal is written as its double.
    case Value::Type::Decimal: return PlistNode(plist_new_real(value.doubleValue()));
    case Value::Type::String: return fromString(value.string(), error);
    case Value::Type::Data: {
        const Data& d = value.data();
        return PlistNode(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
    }
    case Value::Type::Date: return dateNode(value.date(), error);
    case Value::Type::Null:
        if (error)
            *error = writeError("null has no property-list form");
        return {};
    case Value::Type::Array:
    // Containers break out to the error below; fromValue() handles them before calling here.
    case Value::Type::Dictionary: break;
    }
    if (error)
        *error = writeError("a container is not a scalar");
    return {};
}

PlistNode PlistNode::fromValue(const Value& value, Error* error, int depth)
{
    if (!value.isArray() && !value.isDictionary())
        return fromScalar(value, error);
    // Depth counts containers only; a scalar at any depth is accepted.
    if (depth >= PropertyList::kMaximumDepth) {
        if (error)
            *error = writeError("the tree is nested too deeply");
        return {};
    }
    if (value.isArray()) {
        PlistNode array(plist_new_array());
        for (const Value& item : value.array()) {
            PlistNode child = fromValue(item, error, depth + 1);
            // A failed child has already set error; the partly built array is freed by its
            // PlistNode.
            if (!child)
                return {};
            // release() hands ownership of the child to the array, so the PlistNode does not free
            // it as well.
            plist_array_append_item(array.get(), child.release());
        }
        return array;
    }
    PlistNode dict(plist_new_dict());
    for (const auto& [key, item] : value.dictionary()) {
        // Keys get the same NUL and UTF-8 checks as string values, since plist_dict_set_item takes
        // a C string.
        if (auto problem = problemWithString(key)) {
            if (error)
                *error = writeError("a dictionary key: " + *problem);
            return {};
        }
        PlistNode child = fromValue(item, error, depth + 1);
        if (!child)
            return {};
        plist_dict_set_item(dict.get(), key.c_str(), child.release());
    }
    return dict;
}

bool PlistNode::forEachEntry(plist_t dict, const std::function<bool(std::string key, plist_t item)>& visit)
{
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    bool complete = true;
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(dict, it, &key, &item);
        // The key is freed on every pass, including the last one with no item.
        std::string name = item ? repairedUTF8(key) : std::string();
        std::free(key);
        if (!item)
            break;
        // visit returning false stops the walk and makes the whole result false.
        if (!visit(std::move(name), item)) {
            complete = false;
            break;
        }
    }
    // The iterator is freed on both ways out of the loop.
    std::free(it);
    return complete;
}

std::string PlistNode::stringOf(plist_t node)
{
    char* text = nullptr;
    // Keys and strings have different getters; both results are repaired so invalid bytes from the
    // input never reach a Value.
    if (plist_get_node_type(node) == PLIST_KEY)
        plist_get_key_val(node, &text);
    else
        plist_get_string_val(node, &text);
    std::string s = repairedUTF8(text);
    std::free(text);
    return s;
}

Value PlistNode::scalarToValue(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value(b != 0);
    }
    case PLIST_UINT: return integerValueOf(node);
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return Value(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: return Value(stringOf(node));
    case PLIST_DATE: return dateValueOf(node);
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        // A null buffer is taken as empty whatever the length says.
        Data d(reinterpret_cast<std::uint8_t*>(bytes), reinterpret_cast<std::uint8_t*>(bytes) + (bytes ? length : 0));
        std::free(bytes);
        return Value(std::move(d));
    }
    // Unknown kinds come back as null, which toValue() reports as an error.
    default: return Value();
    }
}

Value PlistNode::toValue(plist_t node, Error* error, int depth)
{
    auto fail = [&](const std::string& message) {
        if (error)
            *error = readError(message);
        return Value();
    };
    // Every node, scalar or container, counts against the limit here, since the check comes before
    // the type.
    if (depth > PropertyList::kMaximumDepth)
        return fail("property list is nested too deeply");
    switch (plist_get_node_type(node)) {
    case PLIST_ARRAY: {
        Array items;
        const std::uint32_t n = plist_array_get_size(node);
        items.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            Value item = toValue(plist_array_get_item(node, i), error, depth + 1);
            // No scalar kind converts to null, so a null item means a nested failure whose error
            // is already set.
            if (item.isNull())
                return Value();
            items.push_back(std::move(item));
        }
        return Value(std::move(items));
    }
    case PLIST_DICT: {
        Dictionary dict;
        const bool complete = forEachEntry(node, [&](std::string key, plist_t item) {
            Value v = toValue(item, error, depth + 1);
            if (v.isNull())
                return false;
            dict.set(std::move(key), std::move(v));
            return true;
        });
        // A dictionary cut short by a failed entry yields null, passing the failure up.
        return complete ? Value(std::move(dict)) : Value();
    }
    case PLIST_UID: {
        std::uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        // A UID becomes a one-entry dictionary under the key CF$UID holding its value as unsigned.
        return Value::makeDictionary({ { "CF$UID", Value(static_cast<unsigned long long>(uid)) } });
    }
    default: {
        Value v = scalarToValue(node);
        if (v.isNull())
            return fail("property list holds an object of no known kind");
        return v;
    }
    }
}

} // namespace pf
