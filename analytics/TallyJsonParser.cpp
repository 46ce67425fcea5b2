/*
 * Reads JSON text by recursive descent. scanValue looks at the first non-space byte and hands off
 * to a scanner for a literal, number, string, array or object, and arrays and objects call
 * scanValue again for each element. All scanners share the cursor c_ and the bound end_. Elements
 * and members collect in stacks_ between the begin and end calls made by fragmentWithString, and
 * each container is built from what was pushed since its own mark. Every failure adds an error
 * that wraps the previous one, so a nested failure leaves a chain running from the innermost cause
 * outward.
 */
#include "analytics/TallyJsonParser.h"

#include "platform/foundation/JsonStringScan.h"

#include <unicode/utf8.h>

#include <cstdio>
#include <cstring>

namespace {

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

std::string hexText(unsigned value)
{
    char buffer[16];
    // Formats as lowercase hex with a 0x prefix, so a tab byte is reported as 0x9.
    std::snprintf(buffer, sizeof buffer, "0x%x", value);
    return buffer;
}

// Appends bytes taken as UTF-8; a malformed sequence becomes U+FFFD.
void appendUtf8(std::string& out, const char* p, const char* end)
{
    // ASCII bytes are only skipped over. The pending run from plain is copied in one append when a
    // bad sequence or the end is reached.
    const char* plain = p;
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        int32_t i = 0;
        // U8_NEXT is given at most four bytes, the longest UTF-8 sequence, and never more than
        // remain before end. It sets i to the number of bytes it consumed, which is at least 1.
        int32_t length = static_cast<int32_t>(std::min<std::ptrdiff_t>(end - p, 4));
        UChar32 ch;
        U8_NEXT(reinterpret_cast<const uint8_t*>(p), i, length, ch);
        // A negative ch marks a malformed sequence. For example, C3 followed by '(' consumes only
        // C3: the text before it is flushed, EF BF BD is written, and the run restarts at '('.
        if (ch < 0) {
            out.append(plain, p);
            out += "\xEF\xBF\xBD";
            plain = p + i;
        }
        p += i;
    }
    out.append(plain, p);
}

void appendCodePoint(std::string& out, char32_t ch)
{
    char buffer[4];
    int32_t i = 0;
    // No validation is done here. scanUnicodeChar rejects lone surrogates, and a surrogate pair
    // yields at most 0x10FFFF, so four bytes always suffice.
    U8_APPEND_UNSAFE(buffer, i, ch);
    out.append(buffer, i);
}

} // namespace

std::optional<pf::Value> TallyJsonParser::fragmentWithString(std::optional<std::string_view> text)
{
    // Clearing first makes the trace describe only this call.
    clearErrorTrace();
    if (!text) {
        addErrorWithCode_description(12, "Input was 'nil'");
        return std::nullopt;
    }
    // Resetting depth_ here is what lets enterLevel and the scanners return early without
    // unwinding the nesting count.
    depth_ = 0;
    stacks_.begin();
    c_ = text->data();
    const void* nul = std::memchr(text->data(), '\0', text->size());
    // Text after a NUL byte is ignored: "[1]" followed by NUL and anything else reads as [1].
    end_ = nul ? static_cast<const char*>(nul) : text->data() + text->size();
    pf::Value o;
    const bool scanned = scanValue(o);
    // The stacks are closed whether or not the scan succeeded.
    stacks_.end();
    if (!scanned)
        return std::nullopt;
    // For example, "1 2" scans 1, then finds "2" left over and fails with code 10.
    if (!scanIsAtEnd()) {
        addErrorWithCode_description(10, "Garbage after JSON");
        return std::nullopt;
    }
    return o;
}

std::optional<pf::Value> TallyJsonParser::objectWithString(std::optional<std::string_view> text)
{
    std::optional<pf::Value> o = fragmentWithString(text);
    // The fragment call already cleared the trace, so "42" fails with a trace holding only code 4.
    if (o && !o->isDictionary() && !o->isArray()) {
        addErrorWithCode_description(4, "Valid fragment, but not JSON");
        return std::nullopt;
    }
    return o;
}

bool TallyJsonParser::scanIsAtEnd()
{
    skipWhitespace();
    return c_ == end_;
}

bool TallyJsonParser::scanValue(pf::Value& o)
{
    skipWhitespace();
    if (c_ == end_) {
        addErrorWithCode_description(11, "Unexpected end of string");
        return false;
    }
    // The bracket, quote and literal branches consume their leading byte before handing off. A
    // number keeps its '-' or first digit for readDecimal.
    char ch = *c_;
    switch (ch) {
    case '{': ++c_; return scanRestOfDictionary(o);
    case '[': ++c_; return scanRestOfArray(o);
    case '"': {
        ++c_;
        std::string_view string;
        if (!scanString(string))
            return false;
        o = pf::Value(string);
        return true;
    }
    case 't': ++c_; return scanRestOfTrue(o);
    case 'f': ++c_; return scanRestOfFalse(o);
    case 'n': ++c_; return scanRestOfNull(o);
    case '+':
        addErrorWithCode_description(2, "Leading + disallowed in number");
        return false;
    default:
        if (ch == '-' || isDigit(ch))
            return scanNumber(o);
        addErrorWithCode_description(3, "Unrecognised leading character");
        return false;
    }
}

bool TallyJsonParser::scanLiteralRest(std::string_view rest, const char* error)
{
    // The length check comes before memcmp, so the comparison never reads past end_. Only the
    // literal's own letters are checked: what follows "true" is left for the caller.
    if (static_cast<size_t>(end_ - c_) >= rest.size() && std::memcmp(c_, rest.data(), rest.size()) == 0) {
        c_ += rest.size();
        return true;
    }
    addErrorWithCode_description(3, error);
    return false;
}

bool TallyJsonParser::scanRestOfTrue(pf::Value& o)
{
    if (!scanLiteralRest("rue", "Expected 'true'"))
        return false;
    o = pf::Value(true);
    return true;
}

bool TallyJsonParser::scanRestOfFalse(pf::Value& o)
{
    if (!scanLiteralRest("alse", "Expected 'false'"))
        return false;
    o = pf::Value(false);
    return true;
}

bool TallyJsonParser::scanRestOfNull(pf::Value& o)
{
    if (!scanLiteralRest("ull", "Expected 'null'"))
        return false;
    o = pf::Value();
    return true;
}

bool TallyJsonParser::scanRestOfArray(pf::Value& o)
{
    if (!enterLevel())
        return false;
    // Elements read for this array sit above this mark, so stacks_.array(first) takes exactly
    // those. Nested arrays set their own marks higher up.
    const size_t first = stacks_.elementsMark();
    while (c_ < end_) {
        skipWhitespace();
        if (peek() == ']') {
            ++c_;
            leaveLevel();
            o = stacks_.array(first);
            return true;
        }
        // A failing element already has its cause in the trace; this adds a code-3 error wrapping
        // it.
        if (!stacks_.readElement(startsContainer(), [this](pf::Value& v) { return scanValue(v); })) {
            addErrorWithCode_description(3, "Expected value while parsing array");
            return false;
        }
        skipWhitespace();
        // The comma is optional, so "[1 2]" reads as [1,2]. A comma followed by ']', as in "[1,]",
        // fails with code 9.
        if (peek() == ',') {
            ++c_;
            skipWhitespace();
            if (peek() == ']') {
                addErrorWithCode_description(9, "Trailing comma disallowed in array");
                return false;
            }
        }
    }
    // Reached when the cursor runs out before a closing ']'.
    addErrorWithCode_description(11, "End of input while parsing array");
    return false;
}

bool TallyJsonParser::scanRestOfDictionary(pf::Value& o)
{
    if (!enterLevel())
        return false;
    const size_t first = stacks_.membersMark();
    while (c_ < end_) {
        skipWhitespace();
        if (peek() == '}') {
            ++c_;
            leaveLevel();
            o = stacks_.dictionary(first);
            return true;
        }
        std::string_view key;
        // The comma operator steps past the quote only when one is there, and then reads the key.
        if (peek() != '"' || (++c_, !scanString(key))) {
            addErrorWithCode_description(3, "Object key string expected");
            return false;
        }
        skipWhitespace();
        if (peek() != ':') {
            addErrorWithCode_description(3, "Expected ':' separating key and value");
            return false;
        }
        ++c_;
        // The member goes on the stack with its key, and a scalar is read into its place there; a
        // container pushes members of its own meanwhile, and is placed when made.
        const size_t slot = stacks_.newMember(key);
        skipWhitespace();
        if (!stacks_.readMember(slot, startsContainer(), [this](pf::Value& v) { return scanValue(v); })) {
            // The failing key is read back from its slot so the message names it, for example
            // "Object value expected for key: a".
            addErrorWithCode_description(3, "Object value expected for key: " + stacks_.key(slot));
            return false;
        }
        skipWhitespace();
        // As in arrays, members may run together without a comma, but a comma before '}' fails
        // with code 9.
        if (peek() == ',') {
            ++c_;
            skipWhitespace();
            if (peek() == '}') {
                addErrorWithCode_description(9, "Trailing comma disallowed in object");
                return false;
            }
        }
    }
    addErrorWithCode_description(11, "End of input while parsing object");
    return false;
}

bool TallyJsonParser::scanString(std::string_view& string)
{
    // stacks_.readString decides where the result lives; scanRestOfString runs only to build a
    // string into the std::string it passes.
    return stacks_.readString(c_, end_, string, [this](std::string& o) { return scanRestOfString(o); });
}

bool TallyJsonParser::scanRestOfString(std::string& o)
{
    do {
        // A plain run, up to a double quote, a backslash or a control byte.
        const char* run = c_;
        bool ascii;
        c_ = pf::findJsonStringDelimiter(c_, end_, ascii);
        // A run known to be ASCII is copied directly. Any other run passes through appendUtf8 so
        // that malformed UTF-8 becomes U+FFFD.
        if (ascii)
            o.append(run, c_);
        else
            appendUtf8(o, run, c_);
        char ch = peek();
        if (ch == '"') {
            ++c_;
            return true;
        }
        if (ch != '\\') {
            addErrorWithCode_description(5, "Unescaped control character '" + hexText(static_cast<unsigned char>(ch)) + "'");
            return false;
        }
        ++c_;
        char escape = peek();
        switch (escape) {
        // '/' and the quote and backslash escapes stand for themselves.
        case '"': case '\\': case '/': o += escape; break;
        case 'b': o += '\b'; break;
        case 'f': o += '\f'; break;
        case 'n': o += '\n'; break;
        case 'r': o += '\r'; break;
        case 't': o += '\t'; break;
        case 'u': {
            // Steps past the 'u', so scanUnicodeChar starts at the first hex digit and stops after
            // the last one it read.
            ++c_;
            char32_t ch32;
            if (!scanUnicodeChar(ch32)) {
                // Wraps the more specific code-6 error that scanUnicodeChar or scanHexQuad already
                // added.
                addErrorWithCode_description(6, "Broken unicode character");
                return false;
            }
            appendCodePoint(o, ch32);
            --c_; // the step below moves past the escape's last digit
            break;
        }
        default:
            addErrorWithCode_description(8, "Illegal escape sequence '" + hexText(static_cast<unsigned char>(escape)) + "'");
            return false;
        }
        ++c_;
    } while (c_ < end_);
    // Reached when the text ends right after an escape.
    addErrorWithCode_description(11, "Unexpected EOF while parsing string");
    return false;
}

bool TallyJsonParser::scanUnicodeChar(char32_t& x)
{
    char16_t high;
    if (!scanHexQuad(high)) {
        addErrorWithCode_description(6, "Missing hex quad");
        return false;
    }
    // A high surrogate, D800 to DBFF, must be followed by a backslash, 'u' and four more digits.
    // The comma operators advance the cursor past the backslash and the 'u' only as each one
    // matches.
    if (high >= 0xD800 && high < 0xDC00) {
        char16_t low;
        bool escaped = peek() == '\\' && (++c_, peek() == 'u') && (++c_, true);
        if (!escaped || !scanHexQuad(low)) {
            addErrorWithCode_description(6, "Missing low character in surrogate pair");
            return false;
        }
        if (low < 0xDC00 || low > 0xDFFF) {
            addErrorWithCode_description(6, "Invalid low surrogate char");
            return false;
        }
        // For example, D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        x = 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
        return true;
    }
    // A low surrogate with no high surrogate before it is refused.
    if (high >= 0xDC00 && high < 0xE000) {
        addErrorWithCode_description(6, "Invalid high character in surrogate pair");
        return false;
    }
    x = high;
    return true;
}

bool TallyJsonParser::scanHexQuad(char16_t& x)
{
    x = 0;
    for (int i = 0; i < 4; ++i) {
        char ch = peek();
        // At the end of the text, peek yields NUL, which is not a digit, so the quad fails rather
        // than reading past end_.
        int d = ch >= '0' && ch <= '9' ? ch - '0'
            : ch >= 'a' && ch <= 'f'    ? ch - 'a' + 10
            : ch >= 'A' && ch <= 'F'    ? ch - 'A' + 10
                                        : -1;
        if (d < 0) {
            addErrorWithCode_description(6, "Missing hex digit in quad");
            return false;
        }
        ++c_;
        // Four digits fit in 16 bits. For example, "00e9" builds 0, 0, 14 and then 14 * 16 + 9 =
        // 0xE9.
        x = static_cast<char16_t>(x * 16 + d);
    }
    return true;
}

bool TallyJsonParser::scanNumber(pf::Value& o)
{
    // readDecimal returns a message on failure and null on success. The message is recorded under
    // code 2.
    if (const char* error = pf::JsonTreeStacks::readDecimal(c_, end_, o)) {
        addErrorWithCode_description(2, error);
        return false;
    }
    return true;
}
