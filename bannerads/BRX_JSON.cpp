/*
 * Turns value trees into JSON text and JSON text back into value trees, recursing once per nesting
 * level in both directions. Writing walks the value and appends to one growing string, and depth_
 * counts open containers for both the nesting ceiling and the indentation. Reading moves the
 * cursor c_ toward end_, chooses each value's scanner by its first byte, and collects finished
 * values in stacks_, which each read opens with begin() and closes with end(). Every failure goes
 * through fail, which returns false so callers can return its result, and outer steps may wrap an
 * inner step's error.
 */
#include "bannerads/BRX_JSON.h"

#include "platform/foundation/JsonStringScan.h"

#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Formats a byte as lowercase hex with a 0x prefix and no zero fill for error messages, e.g. 10
// gives "0xa"; 16 bytes hold any unsigned value.
std::string hexText(unsigned value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", value);
    return buffer;
}

// Stores an error through the pointer (when there is one); with `wrap`, the error already stored
// there becomes the new one's underlying error.
bool fail(pf::Error* error, long code, std::string message, bool wrap = false)
{
    // With no pointer nothing is stored, but the false result still reaches the caller, so the
    // failure still propagates.
    if (!error)
        return false;
    pf::Dictionary userInfo { { pf::Error::kLocalizedDescriptionKey, std::move(message) } };
    // The old error is copied into a plain dictionary before *error is overwritten, so wrapping at
    // each enclosing step builds a chain with the outermost error on top.
    if (wrap)
        userInfo.set(pf::Error::kUnderlyingErrorKey,
            pf::Value::makeDictionary({ { "domain", error->domain }, { "code", error->code }, { "userInfo", error->userInfo } }));
    *error = pf::Error { BRX_JSON::kErrorDomain, code, pf::Value(std::move(userInfo)) };
    return false;
}

// Appends bytes taken as UTF-8; a malformed sequence becomes U+FFFD.
void appendUtf8(std::string& out, const char* p, const char* end)
{
    // plain marks the start of bytes not yet copied, so good bytes are copied in runs and only a
    // malformed sequence forces a flush; e.g. "a\xFFb" gives "a", then EF BF BD, then "b".
    const char* plain = p;
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        int32_t i = 0;
        // U8_NEXT reads one code point from at most four bytes, the longest UTF-8 sequence, never
        // past end, and moves i on by at least one byte, so the loop always advances.
        int32_t length = static_cast<int32_t>(std::min<std::ptrdiff_t>(end - p, 4));
        UChar32 ch;
        U8_NEXT(reinterpret_cast<const uint8_t*>(p), i, length, ch);
        if (ch < 0) {
            out.append(plain, p);
            out += "\xEF\xBF\xBD";
            plain = p + i;
        }
        p += i;
    }
    out.append(plain, p);
}

// The platform's compare: UTF-16 code units one by one.
bool utf16Less(const std::string& a, const std::string& b)
{
    // This order can differ from byte order: U+1F600 (first unit D83D) sorts before U+FFFD here,
    // though its UTF-8 bytes sort after.
    return icu::UnicodeString::fromUTF8(a).compare(icu::UnicodeString::fromUTF8(b)) < 0;
}

} // namespace

BRX_JSON::BRX_JSON()
{
    // Reading is limited to 512 levels by default; maxDepth 0 would leave only kNestingCeiling.
    setMaxDepth(512);
}

// ---- Writing

std::optional<std::string> BRX_JSON::stringWithObject_error(const pf::Value& value, pf::Error* error)
{
    return stringWithObject_allowScalar_error(value, false, error);
}

std::optional<std::string> BRX_JSON::stringWithFragment_error(const pf::Value& value, pf::Error* error)
{
    return stringWithObject_allowScalar_error(value, true, error);
}

std::optional<std::string> BRX_JSON::stringWithObject_allowScalar_error(const pf::Value& value, bool allowScalar, pf::Error* error)
{
    // Reset because a failed write returns without unwinding depth_, and indent() reads it.
    depth_ = 0;
    std::string json;
    json.reserve(128);
    // Checked before any output, so a scalar fails with code 4 when allowScalar is false.
    if (!allowScalar && !value.isDictionary() && !value.isArray()) {
        fail(error, 4, "Not valid type for JSON");
        return std::nullopt;
    }
    if (!appendValue_into_error(value, json, error))
        return std::nullopt;
    return json;
}

bool BRX_JSON::appendValue_into_error(const pf::Value& value, std::string& json, pf::Error* error)
{
    switch (value.type()) {
    case pf::Value::Type::Dictionary: return appendDictionary_into_error(value.dictionary(), json, error);
    case pf::Value::Type::Array: return appendArray_into_error(value.array(), json, error);
    case pf::Value::Type::String: return appendString_into_error(value.string(), json, error);
    case pf::Value::Type::Bool: json += value.boolValue() ? "true" : "false"; return true;
    case pf::Value::Type::Int:
    case pf::Value::Type::UInt:
    case pf::Value::Type::Double:
    case pf::Value::Type::Decimal: json += value.stringValue(); return true;
    case pf::Value::Type::Null: json += "null"; return true;
    case pf::Value::Type::Data:
    // Data and dates have no JSON form, so each is written as a JSON string holding its
    // description.
    case pf::Value::Type::Date: return appendString_into_error(value.description(), json, error);
    }
    return true;
}

bool BRX_JSON::appendArray_into_error(const pf::Array& array, std::string& json, pf::Error* error)
{
    // The ceiling holds for writing whatever maxDepth is, so a value nested more than 2048 levels
    // fails with code 7.
    if (++depth_ > kNestingCeiling)
        return fail(error, 7, "Nested too deep");
    bool readable = humanReadable();
    json += '[';
    for (size_t i = 0; i < array.size(); ++i) {
        if (i)
            json += ',';
        if (readable)
            json += indent();
        if (!appendValue_into_error(array[i], json, error))
            return false;
    }
    // Decrementing before the closing indent puts the bracket at the parent's level: [1,2]
    // readable at top level gives "[", "\n  1", ",", "\n  2", "\n]"; an empty array stays "[]".
    --depth_;
    if (readable && !array.empty())
        json += indent();
    json += ']';
    return true;
}

bool BRX_JSON::appendDictionary_into_error(const pf::Dictionary& dictionary, std::string& json, pf::Error* error)
{
    if (++depth_ > kNestingCeiling)
        return fail(error, 7, "Nested too deep");
    bool readable = humanReadable();
    // Sorting works on this copy, so the dictionary is untouched; without sortKeys its own key
    // order is kept.
    std::vector<std::string> keys = dictionary.keys();
    if (sortKeys())
        std::sort(keys.begin(), keys.end(), utf16Less);
    json += '{';
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i)
            json += ',';
        if (readable)
            json += indent();
        appendString_into_error(keys[i], json, error);
        json += readable ? " : " : ":";
        // The inner error is overwritten, not wrapped, by a code 1 error naming the key.
        if (!appendValue_into_error(dictionary.get(keys[i]), json, error))
            return fail(error, 1, "Unsupported value for key " + keys[i] + " in object");
    }
    --depth_;
    if (readable && !dictionary.empty())
        json += indent();
    json += '}';
    return true;
}

bool BRX_JSON::appendString_into_error(std::string_view string, std::string& json, pf::Error*)
{
    json += '"';
    auto escaped = [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == '"' || ch == '\\'; };
    // A string with nothing to escape is copied in one append.
    if (std::none_of(string.begin(), string.end(), escaped)) {
        json += string;
    } else {
        // Only ASCII bytes are escaped, so going byte by byte gives what going unit by unit would.
        for (char ch : string) {
            switch (ch) {
            case '"': json += "\\\""; break;
            case '\\': json += "\\\\"; break;
            case '\b': json += "\\b"; break;
            case '\t': json += "\\t"; break;
            case '\n': json += "\\n"; break;
            case '\f': json += "\\f"; break;
            case '\r': json += "\\r"; break;
            default:
                if (static_cast<unsigned char>(ch) < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(ch));
                    json += buffer;
                } else {
                    json += ch;
                }
            }
        }
    }
    json += '"';
    return true;
}

std::string BRX_JSON::indent() const
{
    // Depth 2 gives a newline and four spaces.
    return std::string("\n").append(2 * size_t(depth_), ' ');
}

// ---- Reading

std::optional<pf::Value> BRX_JSON::objectWithString_error(std::optional<std::string_view> text, pf::Error* error)
{
    return objectWithString_allowScalar_error(text, false, error);
}

std::optional<pf::Value> BRX_JSON::fragmentWithString_error(std::optional<std::string_view> text, pf::Error* error)
{
    return objectWithString_allowScalar_error(text, true, error);
}

std::optional<pf::Value> BRX_JSON::objectWithString_allowScalar_error(std::optional<std::string_view> text, bool allowScalar, pf::Error* error)
{
    // Checked before any state changes, so a nil text leaves the cursor and stacks_ as they were.
    if (!text) {
        fail(error, 12, "Input was 'nil'");
        return std::nullopt;
    }
    depth_ = 0;
    // end() runs whether or not the scan succeeded, and before the later checks.
    stacks_.begin();
    c_ = text->data();
    // Text after the first NUL byte is never read, so it cannot count as garbage.
    const void* nul = std::memchr(text->data(), '\0', text->size());
    end_ = nul ? static_cast<const char*>(nul) : text->data() + text->size();
    pf::Value o;
    const bool scanned = scanValue_error(o, error);
    stacks_.end();
    if (!scanned)
        return std::nullopt;
    // Trailing whitespace is allowed. This check comes before the scalar rule, so "1 x" fails with
    // code 10, not 4.
    if (!scanIsAtEnd()) {
        fail(error, 10, "Garbage after JSON");
        return std::nullopt;
    }
    if (!allowScalar && !o.isDictionary() && !o.isArray()) {
        fail(error, 4, "Valid fragment, but not JSON");
        return std::nullopt;
    }
    return o;
}

bool BRX_JSON::scanIsAtEnd()
{
    skipWhitespace();
    return c_ == end_;
}

bool BRX_JSON::scanValue_error(pf::Value& o, pf::Error* error)
{
    skipWhitespace();
    // Empty or all-whitespace input ends here with code 11.
    if (c_ == end_)
        return fail(error, 11, "Unexpected end of string");
    char ch = *c_;
    switch (ch) {
    case '"': {
        ++c_;
        std::string_view string;
        if (!scanString(string, error))
            return false;
        o = pf::Value(string);
        return true;
    }
    // The opening byte is consumed here, so each rest-of step starts just after it.
    case '{': ++c_; return scanRestOfDictionary_error(o, error);
    case '[': ++c_; return scanRestOfArray_error(o, error);
    case 't': ++c_; return scanRestOfTrue_error(o, error);
    case 'f': ++c_; return scanRestOfFalse_error(o, error);
    case 'n': ++c_; return scanRestOfNull_error(o, error);
    case '+': return fail(error, 2, "Leading + disallowed in number");
    default:
        if (ch == '-' || isDigit(ch))
            return scanNumber_error(o, error);
        return fail(error, 3, "Unrecognised leading character");
    }
}

bool BRX_JSON::scanLiteralRest(std::string_view rest, const char* message, pf::Error* error)
{
    // The length check comes first so memcmp never reads past end_; "tru" at the end of the text
    // fails with code 3.
    if (static_cast<size_t>(end_ - c_) < rest.size() || std::memcmp(c_, rest.data(), rest.size()) != 0)
        return fail(error, 3, message);
    c_ += rest.size();
    return true;
}

bool BRX_JSON::scanRestOfTrue_error(pf::Value& o, pf::Error* error)
{
    if (!scanLiteralRest("rue", "Expected 'true'", error))
        return false;
    o = pf::Value(true);
    return true;
}

bool BRX_JSON::scanRestOfFalse_error(pf::Value& o, pf::Error* error)
{
    if (!scanLiteralRest("alse", "Expected 'false'", error))
        return false;
    o = pf::Value(false);
    return true;
}

bool BRX_JSON::scanRestOfNull_error(pf::Value& o, pf::Error* error)
{
    if (!scanLiteralRest("ull", "Expected 'null'", error))
        return false;
    o = pf::Value();
    return true;
}

bool BRX_JSON::enterLevel(pf::Error* error)
{
    // With maxDepth 512, the 513th nested container fails with code 7. depth_ stays raised on
    // failure; the whole read stops and the next read resets it.
    std::uint32_t limit = maxDepth();
    ++depth_;
    if ((limit != 0 && depth_ > limit) || depth_ > kNestingCeiling)
        return fail(error, 7, "Nested too deep");
    return true;
}

bool BRX_JSON::scanRestOfArray_error(pf::Value& o, pf::Error* error)
{
    if (!enterLevel(error))
        return false;
    // Marks where this array's elements begin on stacks_, which every level shares;
    // stacks_.array(first) takes the elements from that mark on.
    const size_t first = stacks_.elementsMark();
    while (c_ < end_) {
        skipWhitespace();
        if (peek() == ']') {
            ++c_;
            --depth_;
            o = stacks_.array(first);
            return true;
        }
        // startsContainer is read before the element is scanned, while the cursor is on its first
        // byte. Each enclosing container wraps a failed element, adding one code 3 layer per
        // level.
        if (!stacks_.readElement(startsContainer(), [&](pf::Value& v) { return scanValue_error(v, error); }))
            return fail(error, 3, "Expected value while parsing array", true);
        skipWhitespace();
        // No comma is required: "[1 2]" yields two elements. After a comma a closing bracket is
        // refused, so "[1,]" gives code 9.
        if (peek() == ',') {
            ++c_;
            skipWhitespace();
            if (peek() == ']')
                return fail(error, 9, "Trailing comma disallowed in array");
        }
    }
    // Reached when the text ends inside the array, e.g. "[1" or "[1,".
    return fail(error, 11, "End of input while parsing array");
}

bool BRX_JSON::scanRestOfDictionary_error(pf::Value& o, pf::Error* error)
{
    if (!enterLevel(error))
        return false;
    const size_t first = stacks_.membersMark();
    while (c_ < end_) {
        skipWhitespace();
        if (peek() == '}') {
            ++c_;
            --depth_;
            o = stacks_.dictionary(first);
            return true;
        }
        // Keys must be quoted strings; {a:1} fails here with code 3.
        if (peek() != '"')
            return fail(error, 3, "Object key string expected");
        ++c_;
        std::string_view key;
        if (!scanString(key, error))
            return fail(error, 3, "Object key string expected", true);
        skipWhitespace();
        if (peek() != ':')
            return fail(error, 3, "Expected ':' separating key and value");
        ++c_;
        // The member goes on the stack with its key, and a scalar is read into its place there; a
        // container pushes members of its own meanwhile, and is placed when made.
        const size_t slot = stacks_.newMember(key);
        skipWhitespace();
        if (!stacks_.readMember(slot, startsContainer(), [&](pf::Value& v) { return scanValue_error(v, error); }))
            return fail(error, 3, "Object value expected for key: " + stacks_.key(slot), true);
        skipWhitespace();
        if (peek() == ',') {
            ++c_;
            skipWhitespace();
            if (peek() == '}')
                return fail(error, 9, "Trailing comma disallowed in object");
        }
    }
    // Reached when the text ends inside the object, e.g. {"a":1 with no closing brace.
    return fail(error, 11, "End of input while parsing object");
}

bool BRX_JSON::scanString(std::string_view& string, pf::Error* error)
{
    return stacks_.readString(c_, end_, string, [&](std::string& o) { return scanRestOfString_error(o, error); });
}

bool BRX_JSON::scanRestOfString_error(std::string& o, pf::Error* error)
{
    do {
        // A plain run, up to a double quote, a backslash or a control byte.
        const char* run = c_;
        bool ascii;
        // Only runs with bytes from 0x80 up go through appendUtf8, which turns malformed UTF-8
        // into U+FFFD.
        c_ = pf::findJsonStringDelimiter(c_, end_, ascii);
        if (ascii)
            o.append(run, c_);
        else
            appendUtf8(o, run, c_);
        char ch = peek();
        if (ch == '"') {
            ++c_;
            return true;
        }
        // Any other byte the run stopped at is a control byte and is refused with code 5.
        if (ch != '\\')
            return fail(error, 5, "Unescaped control character '" + hexText(static_cast<unsigned char>(ch)) + "'");
        ++c_;
        char escape = peek();
        switch (escape) {
        // An escaped slash gives a plain slash.
        case '"': case '\\': case '/': o += escape; ++c_; break;
        case 'b': o += '\b'; ++c_; break;
        case 'f': o += '\f'; ++c_; break;
        case 'n': o += '\n'; ++c_; break;
        case 'r': o += '\r'; ++c_; break;
        case 't': o += '\t'; ++c_; break;
        case 'u':
            ++c_;
            if (!scanUnicodeChar_error(o, error))
                return fail(error, 6, "Broken unicode character", true);
            break;
        default:
            // The offending byte is shown in hex: \x gives '0x78'.
            return fail(error, 8, "Illegal escape sequence '" + hexText(static_cast<unsigned char>(escape)) + "'");
        }
    } while (c_ < end_);
    // Reached when an escape is the last thing in the text, e.g. "ab\n with no closing quote.
    return fail(error, 11, "Unexpected EOF while parsing string");
}

bool BRX_JSON::scanUnicodeChar_error(std::string& o, pf::Error* error)
{
    char16_t high;
    if (!scanHexQuad_error(high, error))
        return fail(error, 6, "Missing hex quad");
    char32_t ch = high;
    if (high >= 0xD800 && high < 0xDC00) {
        if (peek() != '\\' || (++c_, peek() != 'u'))
            return fail(error, 6, "Missing low character in surrogate pair");
        ++c_;
        char16_t low;
        if (!scanHexQuad_error(low, error))
            return fail(error, 6, "Missing low character in surrogate pair", true);
        if (low < 0xDC00 || low > 0xDFFF)
            return fail(error, 6, "Invalid low surrogate char");
        ch = 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
    } else if (high >= 0xDC00 && high < 0xE000) {
        return fail(error, 6, "Invalid high character in surrogate pair");
    }
    char buffer[4];
    int32_t i = 0;
    U8_APPEND_UNSAFE(buffer, i, ch);
    o.append(buffer, i);
    return true;
}

bool BRX_JSON::scanHexQuad_error(char16_t& x, pf::Error* error)
{
    x = 0;
    for (int i = 0; i < 4; ++i) {
        char ch = peek();
        // Either case is accepted, e.g. "00e9" gives 0xE9; peek gives NUL at the end of the text,
        // so a short quad fails too.
        int d = ch >= '0' && ch <= '9' ? ch - '0'
            : ch >= 'a' && ch <= 'f'    ? ch - 'a' + 10
            : ch >= 'A' && ch <= 'F'    ? ch - 'A' + 10
                                        : -1;
        if (d < 0)
            return fail(error, 6, "Missing hex digit in quad");
        ++c_;
        x = static_cast<char16_t>(x * 16 + d);
    }
    return true;
}

bool BRX_JSON::scanNumber_error(pf::Value& o, pf::Error* error)
{
    // readDecimal returns null on success and a message on failure, which becomes the code 2 error
    // text.
    if (const char* message = pf::JsonTreeStacks::readDecimal(c_, end_, o))
        return fail(error, 2, message);
    return true;
}
