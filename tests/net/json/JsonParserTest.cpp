/*
 * Tests the JSON reading path from several sides. The facade parser, the direct tree reader, and a
 * stream parser wired through an adapter to an accumulator are given the same texts, and their
 * trees or errors must agree. Further tests pin down number kinds at the digit and 64-bit limits,
 * escapes and UTF-8 checks, the exact wording of each error, the depth limit, truncated input, nil
 * input and error objects. Stream tests cover chunked feeding, error and completion states,
 * multiple documents, a destroyed delegate and the adapter's skipping of levels.
 */
#include "net/json/JsonParser.h"
#include "net/json/JsonStreamParser.h"
#include "net/json/JsonStreamParserAccumulator.h"
#include "net/json/JsonStreamParserAdapter.h"
#include "net/json/JsonTreeReader.h"
#include "net/json/NSString_JsonParsing.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using pf::Decimal;
using pf::Value;

namespace {

// Result of one facade call. The value is empty on failure, and the error is read after the call
// even on success, so a reused parser can still report an older error next to a value.
struct Outcome {
    std::optional<Value> value;
    std::string error;
};

// Builds a new parser for each call, so no error carries over between cases; the default depth of
// 32 is the limit named in the depth error texts below.
Outcome parse(std::string_view text, std::uint32_t maxDepth = 32)
{
    JsonParser parser;
    parser.setMaxDepth(maxDepth);
    Outcome outcome;
    outcome.value = parser.objectWithString(text);
    outcome.error = parser.error();
    return outcome;
}

// Only for text known to be a valid decimal, since the parse result is dereferenced without a
// check.
Value decimal(const char* text) { return Value(*Decimal::parse(text)); }

// Builds depth containers with nothing inside; nested(3) gives "[[[]]]", so nested(32) sits
// exactly at the default limit and nested(33) is one past it.
std::string nested(int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); }

// A stream parser and tree builder fed by hand, as the facade wires them.
struct StreamRig {
    // Holds the last value the adapter delivered; the tests read it after a document completes.
    std::shared_ptr<JsonStreamParserAccumulator> accumulator = std::make_shared<JsonStreamParserAccumulator>();
    std::shared_ptr<JsonStreamParserAdapter> adapter = std::make_shared<JsonStreamParserAdapter>();
    JsonStreamParser parser;
    // The rig's own shared pointers keep the adapter and accumulator alive for as long as the
    // parser can call them.
    StreamRig()
    {
        // Chain order: the parser reports tokens to the adapter, and the adapter hands finished
        // values to the accumulator.
        adapter->setDelegate(accumulator);
        parser.setDelegate(adapter);
    }
    // Can be called again and again with more bytes; each call returns the parser's status after
    // those bytes.
    JsonStreamParser::Status feed(std::string_view bytes)
    {
        return parser.parse(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
};

// Equal and of the same kinds all through (== alone finds 5 and 5.0 equal).
bool sameTree(const Value& a, const Value& b)
{
    // The kind is checked first because 5 as UInt and 5.0 as Decimal compare equal with ==;
    // children are then checked the same way.
    if (a.type() != b.type() || !(a == b))
        return false;
    if (a.isArray()) {
        // The indexing relies on a == b having already matched the two arrays' lengths.
        for (size_t i = 0; i < a.count(); ++i)
            if (!sameTree(a[i], b[i]))
                return false;
    }
    if (a.isDictionary()) {
        // Keys are compared as ordered lists, so the two trees must also keep the document's key
        // order.
        if (a.dictionary().keys() != b.dictionary().keys())
            return false;
        for (const auto& [key, value] : a.dictionary())
            if (!sameTree(value, b[key]))
                return false;
    }
    return true;
}

} // namespace

// Whole documents are read straight into the tree, and any document the direct reader does not
// take goes to the stream parser: either way the tree, or the error, is the stream parser's.
TEST(JsonParser, TheDirectReaderGivesTheStreamParsersTree)
{
    struct Case {
        std::string text;
        // True only for well formed documents within depth 32; "[-.5]" is false here, yet the
        // facade accepts it, as the number test below shows.
        bool readDirectly; // well formed, so the direct reader takes it
    };
    const Case cases[] = {
        { R"( {"a":[1,-2,0,18446744073709551615,-9223372036854775808,123456789012345678,1234567890123456789,0.5,-12.50,1e2,2E-3,-0.0,0.000]} )", true },
        { R"({"s":"plain","e":"q\"b\\s\/\b\f\n\r\t","u":"\u00e9\u4e2d\ud83d\ude00","utf8":"汉字 ✓","k":"","empty":[],"o":{}})", true },
        { R"({"dup":1,"x":true,"dup":{"inner":null},"y":false})", true },
        { "\t\r\n [ [ ] , { } , \"a\" ]  \n", true },
        { nested(32), true },
        { nested(33), false },
        { R"([-.5])", false },
        { R"([1,])", false },
        { R"({"a" 1})", false },
        { R"({"a":1,})", false },
        { R"([01])", false },
        { R"([1.])", false },
        { R"([1e])", false },
        { R"([tru])", false },
        { R"([true false])", false },
        { R"(["\ud800"])", false },
        { R"(["\udc00"])", false },
        { R"(["\x"])", false },
        { "[\"tab\there\"]", false },
        { "[\"\xc3\x28\"]", false },
        { "[\"\xed\xa0\x80\"]", false },
        { R"([1] x)", false },
        { R"("top")", false },
        { R"(12)", false },
        { "", false },
        { R"([1)", false },
        { R"({"a":)", false },
    };
    for (const Case& c : cases) {
        // The direct reader gets the same depth of 32 and returns nothing for any text it does not
        // take.
        std::optional<Value> direct = JsonTreeReader(32).read(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size());
        EXPECT_EQ(direct.has_value(), c.readDirectly) << c.text;
        StreamRig rig;
        rig.parser.setMaxDepth(32);
        // The whole text goes in one feed; any status other than Complete, including still
        // waiting, counts as not complete.
        const bool complete = rig.feed(c.text) == JsonStreamParser::JsonStreamParserComplete;
        Outcome outcome = parse(c.text);
        // The facade succeeds exactly when the stream parser completes.
        EXPECT_EQ(outcome.value.has_value(), complete) << c.text;
        if (direct) {
            // A document the direct reader takes must also complete in the stream parser, with the
            // same tree kind for kind.
            ASSERT_TRUE(complete) << c.text;
            EXPECT_TRUE(sameTree(*direct, rig.accumulator->value())) << c.text;
        }
        if (complete && outcome.value) {
            EXPECT_TRUE(sameTree(*outcome.value, rig.accumulator->value())) << c.text;
        } else if (!complete) {
            // "[1" leaves the stream parser waiting with no error of its own, and in that case the
            // facade reports "Unexpected end of input"; otherwise the two texts must match.
            EXPECT_EQ(outcome.error, rig.parser.error().empty() ? "Unexpected end of input" : rig.parser.error()) << c.text;
        }
    }
}

TEST(JsonParser, BuildsTheValueTreeWithEveryKind)
{
    // Leading and trailing spaces around the object are allowed.
    Outcome o = parse(R"( {"s":"text","i":42,"n":-7,"d":1.25,"t":true,"f":false,"z":null,"a":[1,"two",{}],"o":{"k":[]}} )");
    ASSERT_TRUE(o.value) << o.error;
    const Value& v = *o.value;
    EXPECT_EQ(v["s"], Value("text"));
    // Small non-negative integers come back as UInt, and negative ones as Int, not as a single
    // signed kind.
    EXPECT_EQ(v["i"].type(), Value::Type::UInt);
    EXPECT_EQ(v["i"].uint64Value(), 42u);
    EXPECT_EQ(v["n"].type(), Value::Type::Int);
    EXPECT_EQ(v["n"].int64Value(), -7);
    EXPECT_EQ(v["d"].type(), Value::Type::Decimal);
    EXPECT_EQ(v["d"], decimal("1.25"));
    EXPECT_EQ(v["t"].type(), Value::Type::Bool);
    EXPECT_TRUE(v["t"].boolValue());
    EXPECT_EQ(v["f"], Value(false));
    EXPECT_TRUE(v["z"].isNull());
    // A null member is still present as a key, not dropped.
    EXPECT_TRUE(v.dictionary().contains("z"));
    EXPECT_EQ(v["a"], Value::makeArray({ 1u, "two", Value(pf::Dictionary {}) }));
    EXPECT_TRUE(v["o"]["k"].isArray());
    // Keys come back in the order written, not sorted.
    EXPECT_EQ(v.dictionary().keys(), (std::vector<std::string> { "s", "i", "n", "d", "t", "f", "z", "a", "o" }));
    // A number never equals a string.
    EXPECT_NE(v["i"], Value("42"));
}

TEST(JsonParser, RepeatedKeyKeepsTheLastValue)
{
    // The repeated key "a" is stored once, with its last value 3, so the count is 2.
    Outcome o = parse(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(o.value);
    EXPECT_EQ((*o.value)["a"], Value(3));
    EXPECT_EQ(o.value->count(), 2u);
}

TEST(JsonParser, NumberKindsAtThe64BitAnd19DigitBoundaries)
{
    // The cases show the rule: integers of up to 18 digits become UInt or Int, 19 or more digits
    // become Decimal even when they fit in 64 bits, and any fraction or exponent makes a Decimal.
    struct Case {
        const char* text;
        Value::Type type;
        const char* expected; // decimal text of the value
    };
    const Case cases[] = {
        { "0", Value::Type::UInt, "0" },
        { "-0", Value::Type::Int, "0" },
        { "123456789012345678", Value::Type::UInt, "123456789012345678" }, // 18 digits
        { "-123456789012345678", Value::Type::Int, "-123456789012345678" },
        { "1234567890123456789", Value::Type::Decimal, "1234567890123456789" }, // 19 digits
        { "9223372036854775807", Value::Type::Decimal, "9223372036854775807" },
        { "9223372036854775808", Value::Type::Decimal, "9223372036854775808" },
        { "18446744073709551615", Value::Type::Decimal, "18446744073709551615" },
        { "18446744073709551616", Value::Type::Decimal, "18446744073709551616" },
        { "-9223372036854775808", Value::Type::Decimal, "-9223372036854775808" },
        { "-9223372036854775809", Value::Type::Decimal, "-9223372036854775809" },
        { "123456789012345678901234567890", Value::Type::Decimal, "123456789012345678901234567890" },
        { "0.123456789012345678", Value::Type::Decimal, "0.123456789012345678" }, // the leading 0 counts: 19
        { "1.5e2", Value::Type::Decimal, "150" },
        { "1.5E+2", Value::Type::Decimal, "150" },
        { "25e-2", Value::Type::Decimal, "0.25" },
        { "-.5", Value::Type::Decimal, "-0.5" },
        { "-.1234567890123456789", Value::Type::Decimal, "-0.1234567890123456789" },
        { "1e40000", Value::Type::Decimal, "1E+40000" }, // beyond a 16-bit exponent, kept exactly
        { "1.0", Value::Type::Decimal, "1" },
    };
    // Each number is wrapped in an array, because a bare top-level number is an error.
    for (const Case& c : cases) {
        Outcome o = parse(std::string("[") + c.text + "]");
        ASSERT_TRUE(o.value) << c.text << ": " << o.error;
        const Value& n = (*o.value)[0];
        EXPECT_EQ(n.type(), c.type) << c.text;
        // Values are compared as decimals, so "1.0" and "1" are equal while the kind is checked
        // separately.
        EXPECT_EQ(n.decimalValue(), *Decimal::parse(c.expected)) << c.text;
    }
    // 1.5e2 is stored normalised as digits "15" with exponent 1, that is 15 × 10^1 = 150.
    Outcome o = parse("[1.5e2]");
    const Decimal& d = (*o.value)[0].decimalValue();
    EXPECT_EQ(d.digits(), "15");
    EXPECT_EQ(d.exponent(), 1);
    // The largest 64-bit value has 20 digits, so it is kept as a Decimal, but it still converts to
    // all ones as uint64.
    EXPECT_EQ(parse("[18446744073709551615]").value->array()[0].decimalValue().toUInt64(), ~0ull);
}

TEST(JsonParser, StringsEscapesAndUnicode)
{
    struct Case {
        const char* json;
        std::string expected;
    };
    const Case cases[] = {
        { R"(["plain"])", "plain" },
        { R"([""])", "" },
        { R"(["a\"b\\c\/d\b\f\n\r\t"])", "a\"b\\c/d\b\f\n\r\t" },
        { R"(["\u0041\u00e9\u4e2d"])", "A\xC3\xA9\xE4\xB8\xAD" },
        { R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80" },
        { R"(["x\u0000y"])", std::string("x\0y", 3) },
        { "[\"\xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9\"]", "\xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9" },
        { "[\"\x7F\"]", "\x7F" },
    };
    for (const Case& c : cases) {
        Outcome o = parse(c.json);
        ASSERT_TRUE(o.value) << c.json << ": " << o.error;
        EXPECT_EQ((*o.value)[0].string(), c.expected) << c.json;
    }
}

TEST(JsonParser, BadDocumentsGiveTheirExactError)
{
    struct Case {
        std::string json;
        std::string error;
    };
    // A bare "1" ends as end of input because a number waits for the byte that ends it, while "1 "
    // ends the number and is then rejected as a top-level token.
    const Case cases[] = {
        { "", "Unexpected end of input" },
        { "   ", "Unexpected end of input" },
        { "[", "Unexpected end of input" },
        { "[1", "Unexpected end of input" },
        { R"({"a":)", "Unexpected end of input" },
        { R"(["abc)", "Unexpected end of input" },
        { R"(["\)", "Unexpected end of input" },
        { R"(["\u12)", "Unexpected end of input" },
        { R"(["\ud83d"])", "Unexpected end of input" }, // fewer than six bytes after the high half
        { "1", "Unexpected end of input" },
        { "1 ", "Token 'number' not expected before outer-most array or object" },
        { R"("s")", "Token 'string' not expected before outer-most array or object" },
        { "true", "Token 'boolean' not expected before outer-most array or object" },
        { "null", "Token 'null' not expected before outer-most array or object" },
        { "]", "Token 'end of array' not expected before outer-most array or object" },
        { "[1,]", "Token 'end of array' not expected as array value" },
        { R"({"a":1,})", "Token 'end of object' not expected in place of object key" },
        { "[1] [2]", "Token 'start of array' not expected after outer-most array or object" },
        { "[1] 5 ", "Token 'number' not expected after outer-most array or object" },
        { R"({"a"})", "Token 'end of object' not expected after object key" },
        { R"({"a":})", "Token 'end of object' not expected as object value" },
        { R"({"a" 1})", "Token 'number' not expected after object key" },
        { R"({1:2})", "Token 'number' not expected at beginning of object" },
        { R"({"a":1 "b":2})", "Token 'string' not expected after object value" },
        { "[1 2]", "Token 'number' not expected after array value" },
        { "[,1]", "Token 'value separator' not expected at array start" },
        { "[:]", "Token 'key-value separator' not expected at array start" },
        { "[}", "Token 'end of object' not expected at array start" },
        { "[1,,2]", "Token 'value separator' not expected as array value" },
        { "[1]x", "Illegal start of token [x]" },
        { "[+1]", "Leading + is illegal in number" },
        { "[.5]", "Illegal start of token [.]" },
        { "\x0B[]", "Illegal start of token [\x0B]" },
        { std::string("[\0]", 3), std::string("Illegal start of token [\0]", 26) },
        { "[\xC3\xA9]", "Illegal start of token [\xEF\xBF\xBD]" },
        { "[tru]", "Expected 'true' after initial 't'" },
        { "[nul1]", "Expected 'null' after initial 'n'" },
        { "[fals]]", "Expected 'false' after initial 'f'" },
        { "[01]", "Leading zero is illegal in number" },
        { "[-01]", "Leading zero is illegal in number" },
        { "[1.]", "No digits after decimal point" },
        { "[1.e5]", "No digits after decimal point" },
        { "[1e]", "No digits in exponent" },
        { "[1e+]", "No digits in exponent" },
        { "[-]", "No digits after initial minus" },
        { "[-x]", "No digits after initial minus" },
        { "[\"a\tb\"]", "Unescaped control character [0x09]" },
        { "[\"\x1F\"]", "Unescaped control character [0x1F]" },
        { std::string("[\"a\0\"]", 5), "Unescaped control character [0x00]" },
        { "[\"\\x\"]", "Illegal escape character" },
        { "[\"\\u12G4\"]", "Invalid hex quad" },
        { R"(["\ude00"])", "Invalid high character in surrogate pair" },
        { R"(["\ud83dabcdef"])", "Missing low character in surrogate pair" },
        { R"(["\ud83d\u0041"])", "Invalid low character in surrogate pair" },
        { R"(["\ud83d\ud83d"])", "Invalid low character in surrogate pair" },
        { R"(["\ud83d\uXYZW"])", "Missing low character in surrogate pair" },
        { "[\"\xC3\"]", "Broken Unicode encoding" },
        { "[\"\xC0\xAF\"]", "Broken Unicode encoding" },          // overlong
        { "[\"\xED\xA0\x80\"]", "Broken Unicode encoding" },      // an encoded surrogate
        { "[\"\xF4\x90\x80\x80\"]", "Broken Unicode encoding" },  // above U+10FFFF
        { "[\"\xFF\"]", "Broken Unicode encoding" },
        { nested(33), "Input depth exceeds max depth of 32" },
    };
    for (const Case& c : cases) {
        // Every case must fail, and with exactly this text.
        Outcome o = parse(c.json);
        EXPECT_FALSE(o.value) << c.json;
        EXPECT_EQ(o.error, c.error) << c.json;
    }
}

TEST(JsonParser, TrailingNumberWaitsForItsNextByte)
{
    // The trailing 5 has no byte after it, so it never becomes a token and the array is returned;
    // "[1] 5 " in the error table fails because the space completes it.
    Outcome o = parse("[1] 5");
    ASSERT_TRUE(o.value) << o.error;
    EXPECT_EQ(*o.value, Value::makeArray({ 1 }));
}

TEST(JsonParser, DepthLimit)
{
    // The depth limit is inclusive: 32 levels pass and 33 fail, and raising the limit to 33 lets
    // them through.
    EXPECT_TRUE(parse(nested(32)).value);
    EXPECT_EQ(parse(nested(33)).error, "Input depth exceeds max depth of 32");
    EXPECT_TRUE(parse(nested(33), 33).value);
    EXPECT_EQ(parse(nested(3), 2).error, "Input depth exceeds max depth of 2");
    // A mix of objects and arrays counts every container.
    std::string mixed;
    // Each step opens an object and an array, so 16 steps make 32 containers, exactly the limit.
    for (int i = 0; i < 16; ++i)
        mixed += R"({"k":[)";
    for (int i = 0; i < 16; ++i)
        mixed += "]}";
    EXPECT_TRUE(parse(mixed).value) << parse(mixed).error;
    // One more outer array brings it to 33 and trips the limit.
    EXPECT_EQ(parse("[" + mixed + "]").error, "Input depth exceeds max depth of 32");
}

TEST(JsonParser, HundredMegabytesOfBracketsFailAtTheDepthLimit)
{
    // 100 << 20 is 104,857,600 opening brackets.
    std::string brackets(100u << 20, '[');
    Outcome o = parse(brackets);
    EXPECT_FALSE(o.value);
    // The error is the depth error, not "Unexpected end of input", although the text never closes.
    EXPECT_EQ(o.error, "Input depth exceeds max depth of 32");
}

TEST(JsonParser, EveryTruncationOfADocumentFailsCleanly)
{
    const std::string doc = R"({"a":[1,-2.5e3,"x\u00e9\ud83d\ude00",true,false,null],"b":{"c":"\u4e2d"},"d":12345678901234567890})";
    ASSERT_TRUE(parse(doc).value);
    // Every proper prefix, from the empty string up to one byte short, including cuts inside
    // escapes, surrogate pairs, literals and numbers, must fail as end of input and never with a
    // token error.
    for (size_t n = 0; n < doc.size(); ++n) {
        Outcome o = parse(doc.substr(0, n));
        EXPECT_FALSE(o.value) << n;
        EXPECT_EQ(o.error, "Unexpected end of input") << doc.substr(0, n);
    }
}

TEST(JsonParser, NilInputAndErrorObjects)
{
    JsonParser parser;
    // A null pointer is reported as nil input, which differs from empty input.
    EXPECT_FALSE(parser.objectWithData(static_cast<const pf::Data*>(nullptr)));
    EXPECT_EQ(parser.error(), "Input was 'nil'");
    EXPECT_FALSE(parser.objectWithString(static_cast<const std::string*>(nullptr)));
    EXPECT_EQ(parser.error(), "Input was 'nil'");
    EXPECT_FALSE(parser.objectWithString(std::string_view()));
    // Empty text is handled as a document that ended at once.
    EXPECT_EQ(parser.error(), "Unexpected end of input") << "empty text is not nil";

    // The error stays after a later success.
    EXPECT_TRUE(parser.objectWithString("[]"));
    // A success does not clear the previous error text.
    EXPECT_EQ(parser.error(), "Unexpected end of input");

    pf::Error error;
    // The error object carries the parser's domain, code 0, and the error text as its description.
    EXPECT_FALSE(parser.objectWithString_error("[1,]", &error));
    EXPECT_EQ(error.domain, "org.tovinsgar.JsonParser.ErrorDomain");
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.localizedDescription(), "Token 'end of array' not expected as array value");
    // A null error pointer is accepted; the call just fails.
    EXPECT_FALSE(parser.objectWithString_error("[1,]", nullptr));

    // The byte-data entry point gives the same tree as the string one.
    pf::Data bytes = pf::dataFromString(R"({"x":[]})");
    auto value = parser.objectWithData(&bytes);
    ASSERT_TRUE(value);
    EXPECT_TRUE((*value)["x"].isArray());
}

TEST(JsonParser, JSONValueGivesTheTreeOrNothing)
{
    // The string helper returns the tree, with 2 kept as a number that does not equal the string
    // "2".
    auto value = NSString_JsonParsing::JSONValue(R"({"t":"l","n":2})");
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["n"], Value(2));
    EXPECT_NE((*value)["n"], Value("2"));
    LogCapture log;
    // On failure it returns nothing and writes one message, prefixed with the helper's name, to
    // the log captured here.
    EXPECT_FALSE(NSString_JsonParsing::JSONValue("[1,]"));
    EXPECT_EQ(log.messages(), std::vector<std::string> { "-JSONValue failed. Error is: Token 'end of array' not expected as array value" })
        << "the failure goes to the console log, with its time and process";
}

TEST(JsonStreamParser, GivesTheSameTreeWhateverTheChunking)
{
    // The document has an escaped quote, a surrogate pair, an exponent and a 23-digit number, so
    // small chunks split escapes, characters and numbers across feeds.
    const std::string doc = R"( {"key":["va\"lue",12345,-0.5,1e2,true,false,null,"\ud83d\ude00\u4e2d",{"n":12345678901234567890123}],"e":{}} )";
    auto whole = parse(doc);
    ASSERT_TRUE(whole.value) << whole.error;
    for (size_t chunk = 1; chunk <= 7; ++chunk) {
        StreamRig rig;
        JsonStreamParser::Status status = JsonStreamParser::JsonStreamParserWaitingForData;
        for (size_t i = 0; i < doc.size(); i += chunk) {
            status = rig.feed(std::string_view(doc).substr(i, chunk));
            // No single chunk may put the parser in error; only the last one needs to complete it.
            ASSERT_NE(status, JsonStreamParser::JsonStreamParserError) << rig.parser.error();
        }
        EXPECT_EQ(status, JsonStreamParser::JsonStreamParserComplete) << chunk;
        // Each chunk size from 1 to 7 must give the same tree as the facade's single call.
        EXPECT_EQ(rig.accumulator->value(), *whole.value) << chunk;
    }
}

TEST(JsonStreamParser, StaysInErrorAndRejectsTokensAfterCompletion)
{
    StreamRig rig;
    // After "[1," the parser waits, with one state on its stack for the open array.
    EXPECT_EQ(rig.feed("[1,"), JsonStreamParser::JsonStreamParserWaitingForData);
    EXPECT_EQ(rig.parser.stateStack().size(), 1u);
    // A closing bracket right after a comma is an error, and later input such as "2]" still
    // returns error.
    EXPECT_EQ(rig.feed("]"), JsonStreamParser::JsonStreamParserError);
    EXPECT_EQ(rig.feed("2]"), JsonStreamParser::JsonStreamParserError);
    EXPECT_EQ(rig.parser.state(), JsonStreamParserStateError::sharedInstance());

    StreamRig done;
    EXPECT_EQ(done.feed("{}"), JsonStreamParser::JsonStreamParserComplete);
    EXPECT_EQ(done.parser.state(), JsonStreamParserStateComplete::sharedInstance());
    // A completed parser rejects a second document unless multiple documents are turned on.
    EXPECT_EQ(done.feed("[]"), JsonStreamParser::JsonStreamParserError);
    EXPECT_EQ(done.parser.error(), "Token 'start of array' not expected after outer-most array or object");
}

TEST(JsonStreamParser, MultipleDocumentsAreEachDelivered)
{
    StreamRig rig;
    rig.parser.setSupportMultipleDocuments(true);
    // With multiple documents, each finished document is delivered at once and the status goes
    // back to waiting rather than complete.
    EXPECT_EQ(rig.feed("[1]"), JsonStreamParser::JsonStreamParserWaitingForData);
    EXPECT_EQ(rig.accumulator->value(), Value::makeArray({ 1 }));
    EXPECT_EQ(rig.feed(R"( {"a":2} )"), JsonStreamParser::JsonStreamParserWaitingForData);
    // The accumulator now holds only the latest document.
    EXPECT_EQ(rig.accumulator->value(), Value::makeDictionary({ { "a", 2 } }));
}

TEST(JsonStreamParser, GoneDelegateIsNotTold)
{
    JsonStreamParser parser;
    {
        // The adapter is destroyed at the end of this block, so the parser's delegate is gone
        // before parsing starts.
        auto adapter = std::make_shared<JsonStreamParserAdapter>();
        parser.setDelegate(adapter);
    }
    const char doc[] = R"({"a":[1,2]})";
    // Parsing still completes, with nothing delivered.
    EXPECT_EQ(parser.parse(reinterpret_cast<const std::uint8_t*>(doc), sizeof doc - 1), JsonStreamParser::JsonStreamParserComplete);
}

TEST(JsonStreamParser, StateNamesAndTokenNames)
{
    EXPECT_STREQ(JsonStreamParserStateObjectStart::sharedInstance()->name(), "at beginning of object");
    EXPECT_TRUE(JsonStreamParserStateObjectStart::sharedInstance()->needKey());
    EXPECT_TRUE(JsonStreamParserStateObjectNeedKey::sharedInstance()->needKey());
    EXPECT_FALSE(JsonStreamParserStateArrayStart::sharedInstance()->needKey());
    // The base state has no shared instance; only concrete states do.
    EXPECT_EQ(JsonStreamParserState::sharedInstance(), nullptr);
    EXPECT_STREQ(JsonStreamParser::tokenName(JsonTokenFalse), "boolean");
    EXPECT_STREQ(JsonStreamParser::tokenName(JsonTokenKeyValueSeparator), "key-value separator");
}

TEST(JsonStreamParserAdapter, SkippedLevelsDeliverTheirChildren)
{
    StreamRig rig;
    // Skipping one level means the outer array is not delivered itself; its children are delivered
    // one by one instead.
    rig.adapter->setLevelsToSkip(1);
    std::vector<Value> delivered;
    struct Collector : JsonStreamParserAdapterDelegate {
        std::vector<Value>* out;
        void parser_foundArray(JsonStreamParser&, Value v) override { out->push_back(std::move(v)); }
        void parser_foundObject(JsonStreamParser&, Value v) override { out->push_back(std::move(v)); }
    };
    auto collector = std::make_shared<Collector>();
    collector->out = &delivered;
    // Replacing the adapter's delegate means the rig's accumulator receives nothing here.
    rig.adapter->setDelegate(collector);
    EXPECT_EQ(rig.feed(R"([[1],{"a":2}])"), JsonStreamParser::JsonStreamParserComplete);
    // Exactly two values arrive, in document order: the inner array and then the inner object.
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0], Value::makeArray({ 1 }));
    EXPECT_EQ(delivered[1], Value::makeDictionary({ { "a", 2 } }));
}
