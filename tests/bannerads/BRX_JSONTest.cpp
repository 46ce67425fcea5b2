/*
 * Tests a JSON reader and writer. It covers which documents are read and into what values, and
 * which are refused with what code and chain of wrapped errors. It also covers fragments, nil
 * input, nesting limits, byte-exact output in compact and readable forms, writer refusals and
 * round trips. Numbers read as decimals, so expected values are built from decimal text. Refusals
 * are checked by domain, code and the chain of texts that chain() collects from the
 * underlying-error entries.
 */
#include "bannerads/BRX_JSON.h"

#include <gtest/gtest.h>

namespace pf {
// Lets gtest print a Value in a failure message by its description; gtest finds it through the
// Value's namespace.
inline void PrintTo(const Value& value, std::ostream* os) { *os << value.description(); }
}

namespace {

using pf::Value;

// The text must parse, since the optional decimal is dereferenced without a check.
Value decimal(const char* text) { return Value(*pf::Decimal::parse(text)); }

// The texts of an error and of the errors it wraps, outermost first.
std::vector<std::string> chain(const pf::Error& error)
{
    std::vector<std::string> out { error.localizedDescription() };
    // Each underlying error is held as a value with its own userInfo, so the walk reads its text
    // and steps inward until that entry is null. For "[truex]" this gives the array's text and
    // then the leading-character one.
    for (Value inner = error.userInfo[pf::Error::kUnderlyingErrorKey]; !inner.isNull(); inner = inner["userInfo"][pf::Error::kUnderlyingErrorKey])
        out.push_back(inner["userInfo"][pf::Error::kLocalizedDescriptionKey].string());
    return out;
}

TEST(BRX_JSON, ReadsDocuments)
{
    struct Case {
        const char* document;
        Value value;
    };
    const Case cases[] = {
        { "{}", Value(pf::Dictionary()) },
        { " \t\n\v\f\r[ ]\r\n", Value(pf::Array()) },
        { R"({"a":[1,-2.5,1e3,true,false,null,"x"],"b":{}})",
            Value::makeDictionary({ { "a", Value::makeArray({ decimal("1"), decimal("-2.5"), decimal("1e3"), true, false, Value(), "x" }) },
                { "b", Value(pf::Dictionary()) } }) },
        { "[1 2]", Value::makeArray({ decimal("1"), decimal("2") }) },
        { R"({"a":1 "b":2})", Value::makeDictionary({ { "a", decimal("1") }, { "b", decimal("2") } }) },
        { R"({"a":1,"a":2})", Value::makeDictionary({ { "a", decimal("2") } }) },
        { "[-0, 0.5e-3, 1E+2, 98765432109876543210]", Value::makeArray({ decimal("0"), decimal("0.0005"), decimal("100"), decimal("98765432109876543210") }) },
        { R"(["\"\\\/\b\f\n\r\t\u0041\ud83d\ude00\udbff\udfff"])", Value::makeArray({ "\"\\/\b\f\n\r\tA\U0001F600\U0010FFFF" }) },
        { "[\"\u8def\u6469\xc3\"]", Value::makeArray({ "\u8def\u6469\ufffd" }) },
        // UTF-8 in keys and values: well-formed (taken as it stands) and malformed (each byte that
        // begins no character, or a cut sequence, read as U+FFFD).
        { "{\"\u8def\":[\"\u6469 \U0001F600 \U0010FFFF\",\"\xc0\xaf\",\"\xed\xa0\x80\",\"a\xe8\xb7\",\"\xf4\x90\x80\x80\"],\"\xe6\x91\":1}",
            Value::makeDictionary({ { "\u8def", Value::makeArray({ "\u6469 \U0001F600 \U0010FFFF", "\ufffd\ufffd", "\ufffd\ufffd\ufffd", "a\ufffd", "\ufffd\ufffd\ufffd\ufffd" }) },
                { "\ufffd", decimal("1") } }) },
        // Numbers around the most digits read as they are scanned.
        { "[9999999999999999999, 18446744073709551615, 99999999999999999999, 1.000000000000000001, 1.0000000000000000001, 0.50, -0, -0.0]",
            Value::makeArray({ decimal("9999999999999999999"), decimal("18446744073709551615"), decimal("99999999999999999999"), decimal("1.000000000000000001"),
                decimal("1.0000000000000000001"), decimal("0.5"), decimal("0"), decimal("0") }) },
        // Plain strings and strings with escapes or other than ASCII, as keys and values, around
        // nested containers.
        { R"({"k\n":{"a":"b\t","c\u00e9":["d","e\"",{"f":"g"}],"h":"i"},"j":"\u8def","l":"m"})",
            Value::makeDictionary({ { "k\n",
                                        Value::makeDictionary({ { "a", "b\t" }, { "c\u00e9", Value::makeArray({ "d", "e\"", Value::makeDictionary({ { "f", "g" } }) }) },
                                            { "h", "i" } }) },
                { "j", "\u8def" }, { "l", "m" } }) },
    };
    // Each case gets a fresh reader so that no state from one document reaches the next.
    for (const Case& c : cases) {
        BRX_JSON json;
        pf::Error error;
        std::optional<Value> value = json.objectWithString_error(c.document, &error);
        // The error's text is printed on failure, so a refused case names its reason.
        ASSERT_TRUE(value) << c.document << ": " << error.localizedDescription();
        EXPECT_EQ(*value, c.value) << c.document;
    }
    BRX_JSON json;
    // Even a small integer inside a document reads as a Decimal value, never as another number
    // type.
    EXPECT_EQ((*json.objectWithString_error("[3]", nullptr))[0].type(), Value::Type::Decimal);
    // The view holds six bytes, with a NUL after the space. Reading stops at the NUL, so the final
    // x is not taken as garbage after the document.
    EXPECT_EQ(json.objectWithString_error(std::string_view("[1] \0x", 6), nullptr), Value::makeArray({ decimal("1") }));
}

TEST(BRX_JSON, RefusesWithCodesTextsAndWrappedErrors)
{
    struct Case {
        const char* document;
        long code;
        std::vector<std::string> chain; // outermost first
    };
    // A bare number or string is a fragment, and reading it as a document is code 4. Empty input
    // is end of input (11), trailing commas are 9 and text after the document is 10. A value that
    // fails inside a container is 3, wrapped by the container's text. An unterminated string
    // reports its end as control character 0x0, while a cut escape reports end of file. Unicode
    // escapes add a "Broken unicode character" layer between the container and the cause.
    const Case cases[] = {
        { "3", 4, { "Valid fragment, but not JSON" } },
        { "\"s\"", 4, { "Valid fragment, but not JSON" } },
        { "", 11, { "Unexpected end of string" } },
        { "[1,]", 9, { "Trailing comma disallowed in array" } },
        { "[1, ]", 9, { "Trailing comma disallowed in array" } },
        { R"({"a":1,})", 9, { "Trailing comma disallowed in object" } },
        { "[1] ]", 10, { "Garbage after JSON" } },
        { "[truex]", 3, { "Expected value while parsing array", "Unrecognised leading character" } },
        { "[+1]", 3, { "Expected value while parsing array", "Leading + disallowed in number" } },
        { "[-]", 3, { "Expected value while parsing array", "No digits after initial minus" } },
        { "[-01]", 3, { "Expected value while parsing array", "Leading 0 disallowed in number" } },
        { "[2.e1]", 3, { "Expected value while parsing array", "No digits after decimal point" } },
        { "[2E+]", 3, { "Expected value while parsing array", "No digits after exponent" } },
        { "[trUe]", 3, { "Expected value while parsing array", "Expected 'true'" } },
        { "[f]", 3, { "Expected value while parsing array", "Expected 'false'" } },
        { "[nil]", 3, { "Expected value while parsing array", "Expected 'null'" } },
        { "[1", 11, { "End of input while parsing array" } },
        { "{", 11, { "End of input while parsing object" } },
        { "{a:1}", 3, { "Object key string expected" } },
        { "{\"a", 3, { "Object key string expected", "Unescaped control character '0x0'" } },
        { R"({"a" 1})", 3, { "Expected ':' separating key and value" } },
        { R"({"key":})", 3, { "Object value expected for key: key", "Unrecognised leading character" } },
        { R"({"k\"\u00e9":})", 3, { "Object value expected for key: k\"\u00e9", "Unrecognised leading character" } },
        { R"(["\q"])", 3, { "Expected value while parsing array", "Illegal escape sequence '0x71'" } },
        { "[\"a\tb\"]", 3, { "Expected value while parsing array", "Unescaped control character '0x9'" } },
        { "[\"abc", 3, { "Expected value while parsing array", "Unescaped control character '0x0'" } },
        { "[\"abc\\t", 3, { "Expected value while parsing array", "Unexpected EOF while parsing string" } },
        { R"(["\u00g0"])", 3, { "Expected value while parsing array", "Broken unicode character", "Missing hex quad" } },
        { R"(["\udc00"])", 3, { "Expected value while parsing array", "Broken unicode character", "Invalid high character in surrogate pair" } },
        { R"(["\ud800"])", 3, { "Expected value while parsing array", "Broken unicode character", "Missing low character in surrogate pair" } },
        { R"(["\ud800\n"])", 3, { "Expected value while parsing array", "Broken unicode character", "Missing low character in surrogate pair" } },
        { R"(["\ud800\u00"])", 3,
            { "Expected value while parsing array", "Broken unicode character", "Missing low character in surrogate pair", "Missing hex digit in quad" } },
        { R"(["\ud800\ud800"])", 3, { "Expected value while parsing array", "Broken unicode character", "Invalid low surrogate char" } },
        { R"({"a":[{"b":-}]})", 3,
            { "Object value expected for key: a", "Expected value while parsing array", "Object value expected for key: b", "No digits after initial minus" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        BRX_JSON json;
        pf::Error error;
        // Every refusal returns no value and fills the error with the reader's own domain.
        EXPECT_FALSE(json.objectWithString_error(c.document, &error));
        EXPECT_EQ(error.domain, "org.tovinsgar.JSON.ErrorDomain");
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(chain(error), c.chain);
        // Passing no error pointer changes nothing in the outcome.
        EXPECT_FALSE(json.objectWithString_error(c.document, nullptr)); // no pointer, no error: still refused
    }
}

TEST(BRX_JSON, FragmentsNilAndNesting)
{
    BRX_JSON json;
    pf::Error error;
    // Fragment reading takes bare values and skips surrounding whitespace.
    EXPECT_EQ(json.fragmentWithString_error(" 3 ", &error), decimal("3"));
    EXPECT_EQ(json.fragmentWithString_error("true", &error), Value(true));
    EXPECT_EQ(json.fragmentWithString_error("null", &error), Value());
    // A nil input is code 12, apart from an empty string, which is code 11.
    EXPECT_FALSE(json.objectWithString_error(std::nullopt, &error));
    EXPECT_EQ(error.code, 12);
    EXPECT_EQ(error.localizedDescription(), "Input was 'nil'");

    // nested(n) is n opening brackets followed by n closing ones, n levels deep.
    auto nested = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_TRUE(json.objectWithString_error(nested(512), &error));
    // The default limit is 512 levels: 512 reads and 513 is refused with "Nested too deep" as the
    // innermost text.
    EXPECT_FALSE(json.objectWithString_error(nested(513), &error));
    EXPECT_EQ(chain(error).back(), "Nested too deep");
    json.setMaxDepth(0);
    // A depth of 0 lifts the caller's limit, so 1000 levels read.
    EXPECT_TRUE(json.objectWithString_error(nested(1000), &error));
    // A million unclosed brackets are still refused with the same text, so a ceiling of the
    // reader's own stays when the caller's limit is gone.
    EXPECT_FALSE(json.objectWithString_error(std::string(1000000, '['), &error)); // never deeper than the stack allows
    EXPECT_EQ(chain(error).back(), "Nested too deep");
}

TEST(BRX_JSON, WritesByteForByte)
{
    // Keys are given in the order b, a, c. Unsorted output keeps that order, and the decimal 2.50
    // writes as 2.5.
    const Value sample = Value::makeDictionary({ { "b", 1 }, { "a", Value::makeArray({ true, Value(), decimal("2.50"), "x" }) }, { "c", Value(pf::Array()) } });
    struct Case {
        bool humanReadable, sortKeys;
        Value value;
        const char* json;
    };
    const Case cases[] = {
        { false, false, sample, R"({"b":1,"a":[true,null,2.5,"x"],"c":[]})" },
        { true, true, Value::makeDictionary({ { "b", 1 }, { "a", 2 } }), "{\n  \"a\" : 2,\n  \"b\" : 1\n}" },
        { true, false, sample, "{\n  \"b\" : 1,\n  \"a\" : [\n    true,\n    null,\n    2.5,\n    \"x\"\n  ],\n  \"c\" : []\n}" },
        { true, false, Value(pf::Dictionary()), "{}" },
        { false, false, Value::makeArray({ "\x01/\"\\\b\t\n\f\r\x7f\u00e9" }), "[\"\\u0001/\\\"\\\\\\b\\t\\n\\f\\r\x7f\u00e9\"]" },
        { false, false, Value::makeArray({ false, 0, 1.25, -7 }), "[false,0,1.25,-7]" },
        { false, false, Value::makeArray({ Value(pf::Data { 0x0a, 0x1b }) }), "[\"<0a1b>\"]" }, // other values as their description
    };
    for (const Case& c : cases) {
        BRX_JSON json;
        json.setHumanReadable(c.humanReadable);
        json.setSortKeys(c.sortKeys);
        pf::Error error;
        EXPECT_EQ(json.stringWithObject_error(c.value, &error), c.json);
    }
    BRX_JSON json;
    pf::Error error;
    // A date fragment is written as its description in quotes.
    std::optional<std::string> date = json.stringWithFragment_error(Value(pf::Date(0)), &error);
    ASSERT_TRUE(date);
    EXPECT_EQ(*date, "\"" + Value(pf::Date(0)).description() + "\"");
}

TEST(BRX_JSON, WriterRefusals)
{
    BRX_JSON json;
    pf::Error error;
    // A string is no container, so writing it as a document is refused with code 4, while writing
    // it as a fragment succeeds.
    EXPECT_FALSE(json.stringWithObject_error(Value("s"), &error));
    EXPECT_EQ(error.code, 4);
    EXPECT_EQ(error.localizedDescription(), "Not valid type for JSON");
    EXPECT_EQ(json.stringWithFragment_error(Value("s"), &error), "\"s\"");

    // The writer has no limit of the caller's, but never recurses deeper than the stack allows.
    Value deep = Value(pf::Array());
    // deep starts as an empty array and is wrapped kNestingCeiling times, so it is one level
    // deeper than the ceiling; the dictionary adds one more.
    for (std::uint32_t i = 0; i < BRX_JSON::kNestingCeiling; ++i)
        deep = Value::makeArray({ deep });
    EXPECT_FALSE(json.stringWithObject_error(Value::makeDictionary({ { "k", deep } }), &error));
    // The failure surfaces at the dictionary as code 1, naming key k. The deeper cause is not kept
    // as an underlying error.
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.localizedDescription(), "Unsupported value for key k in object");
    EXPECT_TRUE(error.userInfo[pf::Error::kUnderlyingErrorKey].isNull()); // the inner error is dropped
}

TEST(BRX_JSON, RoundTrips)
{
    const char* documents[] = {
        R"({"a":[1,2.5,-3e-7,true,false,null,"\u8def\n"],"b":{"c":{}}})",
        "[[],[[]],{}]",
    };
    for (const char* document : documents) {
        BRX_JSON json;
        std::optional<Value> value = json.objectWithString_error(document, nullptr);
        ASSERT_TRUE(value);
        std::optional<std::string> text = json.stringWithObject_error(*value, nullptr);
        ASSERT_TRUE(text);
        // The test compares the parsed values, not the texts, so only the values must survive the
        // round trip.
        EXPECT_EQ(json.objectWithString_error(*text, nullptr), value);
    }
}

} // namespace
