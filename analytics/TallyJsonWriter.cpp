/*
 * Serialises a value tree into JSON text by recursive descent. appendValue_into dispatches on the
 * value's type, and arrays and dictionaries call it again for each element or member. The shared
 * depth counter drives both the nesting limit and the two-space indentation used in human-readable
 * mode. Dictionary keys are written in the dictionary's own order, or sorted by UTF-16 code units
 * when sortKeys is on. Data and Date values cannot be written and fail with code 1, with each
 * enclosing dictionary adding its own wrapping error.
 */
#include "analytics/TallyJsonWriter.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>

namespace {

// The name under which a value that JSON cannot hold is reported.
const char* className(const pf::Value& value)
{
    // Reached only for Data and Date values, the two types that fall out of the switch in
    // appendValue_into.
    return value.isData() ? "Data" : "Date";
}

// The platform's plain string order: UTF-16 code units compared one by one.
bool utf16Less(const std::string& a, const std::string& b)
{
    // UTF-16 order differs from byte order above U+FFFF. U+1F600 starts with the unit D83D and so
    // sorts before U+FF01, although its UTF-8 bytes sort after.
    return icu::UnicodeString::fromUTF8(a).compare(icu::UnicodeString::fromUTF8(b)) < 0;
}

} // namespace

std::optional<std::string> TallyJsonWriter::stringWithFragment(const pf::Value& value)
{
    // Clearing the trace and resetting depth_ lets a failure partway through simply return,
    // leaving no stale errors or nesting count for the next call.
    clearErrorTrace();
    depth_ = 0;
    std::string json;
    json.reserve(128);
    if (!appendValue_into(value, json))
        return std::nullopt;
    return json;
}

std::optional<std::string> TallyJsonWriter::stringWithObject(const pf::Value& value)
{
    // Anything other than a dictionary or an array, such as 42, fails with code 4 before any
    // output is written.
    if (value.isDictionary() || value.isArray())
        return stringWithFragment(value);
    clearErrorTrace();
    addErrorWithCode_description(4, "Not valid type for JSON");
    return std::nullopt;
}

bool TallyJsonWriter::appendValue_into(const pf::Value& value, std::string& json)
{
    switch (value.type()) {
    case pf::Value::Type::Dictionary: return appendDictionary_into(value.dictionary(), json);
    case pf::Value::Type::Array: return appendArray_into(value.array(), json);
    case pf::Value::Type::String: return appendString_into(value.string(), json);
    case pf::Value::Type::Bool: json += value.boolValue() ? "true" : "false"; return true;
    case pf::Value::Type::Int:
    case pf::Value::Type::UInt:
    case pf::Value::Type::Double:
    case pf::Value::Type::Decimal: json += value.stringValue(); return true;
    case pf::Value::Type::Null: json += "null"; return true;
    case pf::Value::Type::Data:
    case pf::Value::Type::Date: break;
    }
    addErrorWithCode_description(1, std::string("JSON serialisation not supported for ") + className(value));
    return false;
}

bool TallyJsonWriter::appendArray_into(const pf::Array& array, std::string& json)
{
    // Depth is raised before the elements are written, so their indent is one level deeper than
    // the bracket.
    if (!enterLevel())
        return false;
    bool readable = humanReadable();
    json += '[';
    bool addComma = false;
    for (const pf::Value& element : array) {
        // The comma goes before the indent, so it ends the previous line. In readable mode, [1,2]
        // at the top level becomes "[", newline, "  1,", newline, "  2", newline, "]".
        if (addComma)
            json += ',';
        addComma = true;
        if (readable)
            json += indent();
        if (!appendValue_into(element, json))
            return false;
    }
    // Depth is lowered before the closing indent so the bracket lines up with its opening line. An
    // empty array stays "[]".
    leaveLevel();
    if (readable && !array.empty())
        json += indent();
    json += ']';
    return true;
}

bool TallyJsonWriter::appendDictionary_into(const pf::Dictionary& dictionary, std::string& json)
{
    if (!enterLevel())
        return false;
    bool readable = humanReadable();
    const char* colon = readable ? " : " : ":";
    std::vector<std::string> keys = dictionary.keys();
    if (sortKeys())
        std::sort(keys.begin(), keys.end(), utf16Less);
    json += '{';
    bool addComma = false;
    for (const std::string& key : keys) {
        if (addComma)
            json += ',';
        addComma = true;
        if (readable)
            json += indent();
        // Its return value is ignored because appendString_into always succeeds.
        appendString_into(key, json);
        json += colon;
        if (!appendValue_into(dictionary.get(key), json)) {
            // Wraps the element's own code-1 error, so a Data value under key "a" leaves two
            // entries, the outer one naming the key.
            addErrorWithCode_description(1, "Unsupported value for key " + key + " in object");
            return false;
        }
    }
    leaveLevel();
    if (readable && !dictionary.empty())
        json += indent();
    json += '}';
    return true;
}

bool TallyJsonWriter::appendString_into(const std::string& string, std::string& json)
{
    json += '"';
    bool plain = std::none_of(string.begin(), string.end(),
        [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == '"' || ch == '\\'; });
    // With nothing to escape, the string is copied in one piece.
    if (plain) {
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

std::string TallyJsonWriter::indent() const
{
    // One newline plus two spaces per level, so depth 2 gives a newline and four spaces.
    return std::string("\n").append(2 * size_t(depth_), ' ');
}
