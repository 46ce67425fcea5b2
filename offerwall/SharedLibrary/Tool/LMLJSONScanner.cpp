/*
 * Parses JSON bytes into pf::Value trees by recursive descent, using LMLDataScanner's cursor.
 * setData first re-encodes UTF-16 or UTF-32 input as UTF-8, so every scan works on UTF-8 bytes.
 * scanJSONObject_error looks at the first byte and hands off to the dictionary, array, string or
 * number reader, and the container readers call back into it for each nested value. Containers
 * collect their children on the shared members_ and elements_ stacks and build the finished
 * container through tree_ in one step. DropFrom and NestingLevel undo each container's stack
 * entries and depth on every exit, exceptions included.
 */
#include "offerwall/SharedLibrary/Tool/LMLJSONScanner.h"

#include "offerwall/SharedLibrary/Tool/LMLText.h"
#include "platform/foundation/JsonStringScan.h"

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace {

// The encoding of JSON data from the pattern of zero bytes among its first four bytes.
const char* detectEncoding(const pf::Data& data)
{
    // Fewer than four bytes cannot show the pattern, so such data is read as UTF-8. Example: the
    // bytes '{', 0, '"', 0 are nonzero, zero, nonzero, zero, which gives UTF-16LE.
    if (data.size() < 4)
        return nullptr;
    bool n0 = data[0] != 0, n1 = data[1] != 0, n2 = data[2] != 0, n3 = data[3] != 0;
    if (n0 && n1)
        return nullptr; // UTF-8
    if (n0 && !n1 && n2 && !n3)
        return "UTF-16LE";
    if (n0 && !n1 && !n2 && !n3)
        return "UTF-32LE";
    if (!n0 && n1 && !n2 && n3)
        return "UTF-16BE";
    if (!n0 && !n1 && !n2 && n3)
        return "UTF-32BE";
    return nullptr;
}

std::shared_ptr<const pf::Data> convertedToUTF8(const pf::Data& data, const char* encoding)
{
    UErrorCode status = U_ZERO_ERROR;
    const char* source = reinterpret_cast<const char*>(data.data());
    int32_t sourceLength = static_cast<int32_t>(data.size());
    // A null target with zero capacity is ICU's preflight: it returns the UTF-8 length and sets an
    // overflow status, so the status has to be reset before the real conversion.
    int32_t needed = ucnv_convert("UTF-8", encoding, nullptr, 0, source, sourceLength, &status);
    auto utf8 = std::make_shared<pf::Data>(static_cast<size_t>(needed));
    status = U_ZERO_ERROR;
    ucnv_convert("UTF-8", encoding, reinterpret_cast<char*>(utf8->data()), needed, source, sourceLength, &status);
    // If the conversion fails, the result is empty data, so no partly converted bytes are ever
    // scanned.
    if (U_FAILURE(status))
        utf8->clear();
    return utf8;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
// Marks (high bit set) every byte of `word` that is zero; exact for the lowest marked byte.
std::uint64_t zeroBytes(std::uint64_t word) { return (word - kOnes) & ~word & kHighBits; }

// Lookup table of the two bytes that end a run of unescaped string text: the closing quote and the
// escape backslash.
constexpr std::array<bool, 256> kNotQuoteStops = [] {
    std::array<bool, 256> stops {};
    stops['"'] = stops['\\'] = true;
    return stops;
}();

// Builds a string from UTF-8 runs and UTF-16 units given by escapes: a high surrogate followed by a
// low one makes one character; a surrogate without its partner is kept as U+FFFD.
class StringBuilder {
public:
    explicit StringBuilder(std::string& out) : out_(out) { }
    // Flushes first: a high surrogate still pending when raw text is appended, or when the string
    // is finished, has no partner and becomes U+FFFD.
    std::string& text()
    {
        flushHigh();
        return out_;
    }
    // Example: the units D83D then DE00 combine to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A
    // high surrogate waits in high_ until the next unit decides what it becomes; zero means
    // nothing is pending, since no surrogate is zero.
    void appendUnit(char16_t unit)
    {
        if (unit >= 0xDC00 && unit <= 0xDFFF && high_) {
            appendCodePoint(0x10000 + ((char32_t(high_) - 0xD800) << 10) + (char32_t(unit) - 0xDC00));
            high_ = 0;
            return;
        }
        flushHigh();
        if (unit >= 0xD800 && unit <= 0xDBFF)
            high_ = unit;
        else
            appendCodePoint(unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
    }

private:
    void flushHigh()
    {
        if (high_)
            appendCodePoint(0xFFFD);
        high_ = 0;
    }
    void appendCodePoint(char32_t ch)
    {
        char buffer[4];
        int32_t i = 0;
        // Every code point that reaches here is at most U+10FFFF and is not a lone surrogate, so
        // it takes at most the four bytes of buffer.
        U8_APPEND_UNSAFE(buffer, i, ch);
        out_.append(buffer, i);
    }

    std::string& out_;
    char16_t high_ = 0;
};

// Indexed by the negated error code, so kErrorTexts[k] goes with code -k; index 0 is not used.
const char* const kErrorTexts[] = {
    "",
    "Could not scan dictionary. Dictionary that does not start with '{' character.", // -1
    "Could not scan dictionary. Failed to scan a key.", // -2
    "Could not scan dictionary. Key was not terminated with a ':' character.", // -3
    "Could not scan dictionary. Failed to scan a value.", // -4
    "Could not scan dictionary. Key value pairs not delimited with a ',' character.", // -5
    "Could not scan value. Containers are nested too deep.", // -6
    "Could not scan array. Array not started by a '{' character.", // -7
    "Could not scan array. Could not scan a value.", // -8
    "Could not scan array. Array not terminated by a ']' character.", // -9
    "Could not scan string constant. String not terminated by a '\"' character.", // -10
    "Could not scan string constant. String not started by a '\"' character.", // -11
    "Could not scan string constant. Unicode character could not be decoded.", // -12
};

// Drops what a container's reading put on a stack of the scanner when the reading ends, however.
template <typename Stack>
class DropFrom {
public:
    // first is the stack size when the container started, so destruction removes exactly that
    // container's entries, along with anything deeper still left there.
    DropFrom(Stack& stack, size_t first) : stack_(stack), first_(first) { }
    ~DropFrom() { stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(first_), stack_.end()); }
    DropFrom(const DropFrom&) = delete;
    DropFrom& operator=(const DropFrom&) = delete;

private:
    Stack& stack_;
    size_t first_;
};

// One more level of nesting for as long as it lives.
class NestingLevel {
public:
    explicit NestingLevel(int& depth) : depth_(depth) { ++depth_; }
    ~NestingLevel() { --depth_; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

private:
    int& depth_;
};

} // namespace

void LMLJSONScanner::setData(std::shared_ptr<const pf::Data> data)
{
    // Null data stays null. Detection decides whether the base scanner gets a converted copy or
    // the data as given.
    const char* encoding = data ? detectEncoding(*data) : nullptr;
    LMLDataScanner::setData(encoding ? convertedToUTF8(*data, encoding) : std::move(data));
}

bool LMLJSONScanner::failAt(std::uint32_t location, pf::Error* error, long code, const char* text)
{
    // Every failure puts the cursor back where the failing scan started, so the caller can try
    // another reading from the same place.
    setScanLocation(location);
    if (error)
        *error = pf::Error::make(kErrorDomain, code, text);
    return false;
}

bool LMLJSONScanner::scanJSONObject_error(std::optional<pf::Value>* object, pf::Error* error)
{
    skipWhitespace();
    std::optional<pf::Value> value;
    bool ok = true;
    switch (currentCharacter()) {
    case '{': {
        pf::Value v;
        ok = scanJSONDictionary_error(&v, error);
        value = std::move(v);
        break;
    }
    case '[': {
        pf::Value v;
        ok = scanJSONArray_error(&v, error);
        value = std::move(v);
        break;
    }
    case '"':
    case '\'': {
        // Made in its place: most values are strings and numbers.
        std::string_view plain;
        // The fast path stores a view into the data. When it declines (an escape, no closing
        // quote, bad UTF-8), it has stepped past nothing, so the general reader starts again at
        // the same opening quote.
        if (scanPlainStringConstant(plain)) {
            if (object)
                object->emplace(plain);
            return true;
        }
        // text_ is lent as the output buffer and moved back, so its capacity carries over to the
        // next escaped string.
        ok = scanJSONStringConstant_error(&text_, error);
        value = pf::Value(std::string_view(text_));
        break;
    }
    case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
        pf::Value v;
        // A failed number returns without an error, because scanJSONNumberConstant_error never
        // sets one.
        if (!scanJSONNumberConstant_error(&v, error))
            return false;
        if (object)
            object->emplace(std::move(v));
        return true;
    }
    // A 't' or 'f' that does not spell out the whole word leaves value empty, so it reads as no
    // value, with success.
    case 't':
        if (scanUTF8String_intoString("true", nullptr))
            value = pf::Value(true);
        break;
    case 'f':
        if (scanUTF8String_intoString("false", nullptr))
            value = pf::Value(false);
        break;
    default: // "null", and bytes that begin no value: no value
        scanUTF8String_intoString("null", nullptr);
        break;
    }
    // A failed container or string leaves the out-parameter as it was.
    if (ok && object)
        *object = std::move(value);
    return ok;
}

bool LMLJSONScanner::scanJSONDictionary_error(pf::Value* dictionary, pf::Error* error)
{
    std::uint32_t begin = scanLocation();
    // Text before the first '{' is skipped, so a dictionary after leading text is still found;
    // data with no '{' at all gives -1.
    if (!scanUpToString_intoString("{", nullptr) || !scanCharacter('{'))
        return failAt(begin, error, -1, kErrorTexts[1]);
    // The depth check comes before NestingLevel, so data nested deeper than kMaxNesting fails with
    // -6 instead of recursing further.
    if (nesting_ >= kMaxNesting)
        return failAt(begin, error, -6, kErrorTexts[6]);
    NestingLevel level(nesting_);
    // Entries of enclosing dictionaries lie below first; this dictionary only reads, adds or
    // removes entries from first upward.
    const size_t first = members_.size();
    DropFrom dropMembers(members_, first);
    // Example: {"a":1,} reads a, takes the comma, skips whitespace and then meets '}', so a
    // trailing comma is accepted.
    while (currentCharacter() != '}') {
        skipWhitespace();
        if (currentCharacter() == '}')
            break;
        std::string key;
        std::string_view plainKey;
        if (scanPlainStringConstant(plainKey))
            key.assign(plainKey);
        else if (!scanJSONStringConstant_error(&key, error))
            return failAt(begin, error, -2, kErrorTexts[2]);
        skipWhitespace();
        if (!scanCharacter(':'))
            return failAt(begin, error, -3, kErrorTexts[3]);
        std::optional<pf::Value> value;
        // No whitespace skip is needed after ':', because scanJSONObject_error skips it before
        // reading the value.
        if (!scanJSONObject_error(&value, error))
            return failAt(begin, error, -4, kErrorTexts[4]);
        if (value) {
            members_.emplace_back(std::move(key), std::move(*value));
        } else {
            // A null value removes every earlier member of this dictionary with the same key, so
            // {"a":1,"a":null} ends with no a. Entries of enclosing dictionaries, below first, are
            // left alone.
            auto from = members_.begin() + static_cast<std::ptrdiff_t>(first);
            members_.erase(std::remove_if(from, members_.end(), [&](const pf::Dictionary::Entry& member) { return member.first == key; }), members_.end());
        }
        skipWhitespace();
        if (!scanCharacter(',')) {
            if (currentCharacter() == '}')
                break;
            return failAt(begin, error, -5, kErrorTexts[5]);
        }
        skipWhitespace();
    }
    // The loop only exits at '}', so this consumes it. tree_ reads members_ before dropMembers
    // erases them at scope exit.
    scanCharacter('}');
    // Made at the end in one piece: a key read again replaces its value in place.
    if (dictionary)
        *dictionary = tree_.dictionary(members_, first);
    return true;
}

bool LMLJSONScanner::scanJSONArray_error(pf::Value* array, pf::Error* error)
{
    std::uint32_t begin = scanLocation();
    if (!scanUpToString_intoString("[", nullptr) || !scanCharacter('['))
        return failAt(begin, error, -7, kErrorTexts[7]);
    if (nesting_ >= kMaxNesting)
        return failAt(begin, error, -6, kErrorTexts[6]);
    NestingLevel level(nesting_);
    const size_t first = elements_.size();
    DropFrom dropElements(elements_, first);
    skipWhitespace();
    while (currentCharacter() != ']') {
        // Data that ends inside an array fails here with -9 before another value is scanned.
        if (isAtEnd()) // the data ends before the array does
            return failAt(begin, error, -9, kErrorTexts[9]);
        std::optional<pf::Value> value;
        if (!scanJSONObject_error(&value, error))
            return failAt(begin, error, -8, kErrorTexts[8]);
        if (!value) {
            // A null element rewinds to the array's start and throws. DropFrom and NestingLevel
            // still undo the stack and the depth as the exception unwinds.
            setScanLocation(begin);
            throw std::runtime_error("Could not add a nil element to an array.");
        }
        elements_.push_back(std::move(*value));
        skipWhitespace();
        // Example: [1,] takes the comma and then sees ']', so a trailing comma is accepted. [1 2]
        // has neither a comma nor ']' after the 1, so it fails with -9.
        bool comma = scanCharacter(',');
        skipWhitespace();
        if (!comma && currentCharacter() != ']')
            return failAt(begin, error, -9, kErrorTexts[9]);
    }
    scanCharacter(']');
    if (array)
        *array = tree_.array(elements_, first);
    return true;
}

bool LMLJSONScanner::scanNotQuoteCharactersIntoString(std::string* string)
{
    // One pass finds the end of the run and checks its UTF-8: ASCII bytes eight at a time up to the
    // first that is not plain, characters one at a time from there. (A malformed sequence never
    // swallows a quote or a backslash: only continuation bytes are taken with a lead byte.)
    const std::uint8_t* run = current_;
    const std::uint8_t* p = current_;
    bool valid = true;
    while (p < end_) {
        if (end_ - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            // The lowest mark is exact: the bytes below it are plain ASCII.
            std::uint64_t marks = (word & kHighBits) | zeroBytes(word ^ (kOnes * '"')) | zeroBytes(word ^ (kOnes * '\\'));
            if (marks == 0) {
                p += 8;
                continue;
            }
            // countr_zero / 8 is the index of the first marked byte, counting the lowest-addressed
            // byte as the low bits. Example: a quote as the third byte sets bit 23, so p moves two
            // bytes and the byte loop below deals with the quote.
            p += std::countr_zero(marks) / 8;
        }
        const std::uint8_t b = *p;
        // ASCII bytes other than the two stops, control bytes included, stay in the run.
        if (b < 0x80) {
            if (kNotQuoteStops[b])
                break;
            ++p;
            continue;
        }
        auto continuation = [](std::uint8_t c) { return (c & 0xC0) == 0x80; };
        // The common well-formed forms without the general decoder: two bytes, and three bytes
        // whose lead allows any second byte (E0 and ED restrict it).
        if (b >= 0xC2 && b <= 0xDF && end_ - p >= 2 && continuation(p[1])) {
            p += 2;
            continue;
        }
        if (((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) && end_ - p >= 3 && continuation(p[1]) && continuation(p[2])) {
            p += 3;
            continue;
        }
        // All other bytes, malformed ones included, go through ICU's U8_NEXT over at most four
        // bytes. It always advances and gives a negative ch for a malformed sequence, which marks
        // the run invalid while scanning goes on to the run's stop.
        int32_t i = 0;
        int32_t length = static_cast<int32_t>(std::min<std::ptrdiff_t>(end_ - p, 4));
        UChar32 ch;
        U8_NEXT(p, i, length, ch);
        valid = valid && ch >= 0;
        p += i;
    }
    // The cursor moves past the whole run even when the next step throws.
    current_ = p;
    if (current_ == run)
        return false;
    if (!valid)
        throw std::runtime_error("Could not decode a run of a string constant as UTF-8.");
    if (string)
        string->append(reinterpret_cast<const char*>(run), current_ - run);
    return true;
}

bool LMLJSONScanner::scanPlainStringConstant(std::string_view& string)
{
    if (current_ == end_ || *current_ != '"')
        return false;
    const char* at = reinterpret_cast<const char*>(current_ + 1);
    const char* end = reinterpret_cast<const char*>(end_);
    bool ascii;
    const char* stop = pf::findJsonStringDelimiter(at, end, ascii);
    // An unterminated string, a stop at anything other than '"', or non-ASCII text that is not
    // well-formed UTF-8 makes this decline, leaving the cursor at the opening quote.
    if (stop == end || *stop != '"' || !(ascii || pf::isWellFormedUtf8(at, stop)))
        return false;
    string = std::string_view(at, static_cast<size_t>(stop - at));
    current_ = reinterpret_cast<const std::uint8_t*>(stop + 1);
    return true;
}

bool LMLJSONScanner::scanJSONStringConstant_error(std::string* string, pf::Error* error)
{
    std::uint32_t begin = scanLocation();
    skipWhitespace();
    if (!scanCharacter('"'))
        return failAt(begin, error, -11, kErrorTexts[11]);
    std::string text;
    // From here on, a failure leaves the caller's string empty, because its contents were swapped
    // into text.
    if (string)
        text.swap(*string); // reuses the caller's buffer
    text.clear();
    StringBuilder builder(text);
    while (!scanCharacter('"')) {
        int next = currentCharacter();
        // A nonnegative byte other than a backslash starts a nonempty run, so each pass advances;
        // a closing quote has already been taken by the loop condition.
        if (next >= 0 && next != '\\') {
            scanNotQuoteCharactersIntoString(&builder.text());
            continue;
        }
        // Reaching the end of data, or finding a backslash as the last byte, means the string
        // never closes, which gives -10.
        if (!scanCharacter('\\') || isAtEnd())
            return failAt(begin, error, -10, kErrorTexts[10]);
        int escape = scanCharacter();
        switch (escape) {
        case 'b': builder.appendUnit(u'\b'); break;
        case 'f': builder.appendUnit(u'\f'); break;
        case 'n': builder.appendUnit(u'\n'); break;
        case 'r': builder.appendUnit(u'\r'); break;
        case 't': builder.appendUnit(u'\t'); break;
        case 'u': {
            char16_t unit = 0;
            for (int i = 0; i < 4; ++i) {
                int d = LMLText::hexDigitValue(scanCharacter());
                if (d < 0)
                    return failAt(begin, error, -12, kErrorTexts[12]);
                unit = static_cast<char16_t>(unit * 16 + d);
            }
            builder.appendUnit(unit);
            break;
        }
        default: // the double quote, the backslash, the slash and every unknown escape: the byte itself
            builder.appendUnit(static_cast<char16_t>(escape));
            break;
        }
    }
    // builder.text() turns a trailing unpaired high surrogate into U+FFFD before the result is
    // moved out.
    if (string)
        *string = std::move(builder.text());
    return true;
}

bool LMLJSONScanner::scanJSONNumberConstant_error(pf::Value* number, pf::Error*)
{
    // run keeps where the number starts, so its exact text can be parsed again after scanNumber
    // moves the cursor.
    const std::uint8_t* run = current_;
    if (!scanNumber(number))
        return false;
    if (keepsExactNumbers_ && number) {
        // The double stands for the number unless it reads back as another one (or as none).
        std::optional<pf::Decimal> exact = pf::Decimal::parse(std::string_view(reinterpret_cast<const char*>(run), static_cast<size_t>(current_ - run)));
        // Example: 12345678901234567891 reads back from its double as a different decimal, so the
        // exact decimal replaces it. A number whose double reads back equal stays a double, and
        // text Decimal cannot parse keeps the double.
        if (exact && pf::Decimal::fromDouble(number->doubleValue()) != exact)
            *number = pf::Value(std::move(*exact));
    }
    return true;
}
