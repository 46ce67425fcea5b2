/*
 * Tests the kit's JSON parser, its writer and the TallyJSON front that forwards to both. Each
 * parser case feeds a document and compares the result with a value built by hand, where numbers
 * are exact decimals. Each failure is checked through the parser's error trace, which lists errors
 * innermost first, each outer error wrapping the one before it. The tests also check the error
 * codes, the error domain, and the depth limit of 512 with its switch-off value of 0. The writer
 * cases compare output byte for byte in compact and human-readable form, with sorted and unsorted
 * keys.
 */
#include "analytics/TallyJSON.h"
#include "analytics/TallyJsonParser.h"
#include "analytics/TallyJsonWriter.h"

#include <gtest/gtest.h>

namespace pf {
// gtest finds PrintTo by argument-dependent lookup, so it must sit in namespace pf to make failure
// messages show a Value through description() rather than raw bytes.
inline void PrintTo(const Value& value, std::ostream* os) { *os << value.description(); }
}

namespace {

using pf::Value;

// Expected numbers are built from text so that they are exact decimals like the parser's output,
// not doubles that could differ in their last digits.
Value decimal(const char* text) { return Value(*pf::Decimal::parse(text)); }

// Keeps the trace's order, innermost first; an absent trace gives an empty list.
std::vector<std::string> descriptions(const std::optional<std::vector<pf::Error>>& trace)
{
    std::vector<std::string> out;
    for (const pf::Error& e : trace.value_or(std::vector<pf::Error> {}))
        out.push_back(e.localizedDescription());
    return out;
}

// Every document here must parse to its value and leave no error trace behind.
TEST(TallyJsonParser, ReadsDocuments)
{
    struct Case {
        const char* document;
        Value value;
    };
    // Cases cover duplicate keys, where the later value wins ("a":2), and numbers too long for
    // 64-bit integers, which stay exact. Malformed UTF-8 turns each offending byte into U+FFFD, so
    // the two bytes of an overlong sequence give two replacement characters.
    const Case cases[] = {
        { "{}", Value(pf::Dictionary()) },
        { " [ ] ", Value(pf::Array()) },
        { R"({"a":[1,-2.5,1e3,true,false,null,"x"],"b":{}})",
            Value::makeDictionary({ { "a", Value::makeArray({ decimal("1"), decimal("-2.5"), decimal("1e3"), true, false, Value(), "x" }) },
                { "b", Value(pf::Dictionary()) } }) },
        { "[1 2]", Value::makeArray({ decimal("1"), decimal("2") }) }, // a missing comma is accepted
        { R"({"a":1 "b":2})", Value::makeDictionary({ { "a", decimal("1") }, { "b", decimal("2") } }) },
        { R"({"a":1,"a":2})", Value::makeDictionary({ { "a", decimal("2") } }) },
        { "[12345678901234567890123, -0, 0.1e-2, 1E+2]",
            Value::makeArray({ decimal("12345678901234567890123"), decimal("-0"), decimal("0.001"), decimal("100") }) },
        { R"(["\"\\\/\b\f\n\r\t\u00e9\u00E9\ud83d\ude00\udbff\udfff"])", Value::makeArray({ "\"\\/\b\f\n\r\t\u00e9\u00e9\U0001F600\U0010FFFF" }) },
        { "[\"\u8def\u6469\"]", Value::makeArray({ "\u8def\u6469" }) },
        { "[\"\xff\"]", Value::makeArray({ "\ufffd" }) }, // bytes that are not UTF-8 read as U+FFFD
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
    for (const Case& c : cases) {
        TallyJsonParser parser;
        std::optional<Value> value = parser.objectWithString(c.document);
        // back() is the outermost error, because traces list the innermost error first.
        ASSERT_TRUE(value) << c.document << ": " << descriptions(parser.errorTrace()).back();
        EXPECT_EQ(*value, c.value) << c.document;
        // A successful parse leaves no trace, so a trace seen later always belongs to the last
        // failed call.
        EXPECT_FALSE(parser.errorTrace());
    }
    // Numbers are exact decimals.
    TallyJsonParser parser;
    // Even a small integer comes back as Decimal, not as an integer or a double type.
    EXPECT_EQ((*parser.objectWithString("[3]"))[0].type(), Value::Type::Decimal);
    // The view's length of 11 takes in the NUL and the bytes after it, yet the parse still
    // succeeds instead of reporting "Garbage after JSON".
    EXPECT_EQ(parser.objectWithString(std::string_view("[1]\0garbage", 11)), Value::makeArray({ decimal("1") })); // the text ends at NUL
}

// Each bad document fails with a trace; code and domain are checked on the outermost error only.
TEST(TallyJsonParser, RefusesWithCodesAndTexts)
{
    struct Case {
        const char* document;
        long code;
        std::vector<std::string> trace; // innermost first
    };
    // Worked example: for "[-]" the number scanner reports "No digits after initial minus", then
    // the array parser wraps it with "Expected value while parsing array", so the outermost code
    // is 3. Empty or blank input gives 11. An unterminated string shows "Unescaped control
    // character '0x0'", because the string's terminating NUL is met as a character.
    const Case cases[] = {
        { "3", 4, { "Valid fragment, but not JSON" } },
        { "", 11, { "Unexpected end of string" } },
        { "  ", 11, { "Unexpected end of string" } },
        { "[1,]", 9, { "Trailing comma disallowed in array" } },
        { R"({"a":1 , })", 9, { "Trailing comma disallowed in object" } },
        { "[1] x", 10, { "Garbage after JSON" } },
        { "[truex]", 3, { "Unrecognised leading character", "Expected value while parsing array" } },
        { "[+1]", 3, { "Leading + disallowed in number", "Expected value while parsing array" } },
        { "[-]", 3, { "No digits after initial minus", "Expected value while parsing array" } },
        { "[01]", 3, { "Leading 0 disallowed in number", "Expected value while parsing array" } },
        { "[1.]", 3, { "No digits after decimal point", "Expected value while parsing array" } },
        { "[1e]", 3, { "No digits after exponent", "Expected value while parsing array" } },
        { "[tru]", 3, { "Expected 'true'", "Expected value while parsing array" } },
        { "[fals]", 3, { "Expected 'false'", "Expected value while parsing array" } },
        { "[nul]", 3, { "Expected 'null'", "Expected value while parsing array" } },
        { "[?]", 3, { "Unrecognised leading character", "Expected value while parsing array" } },
        { "[1", 11, { "End of input while parsing array" } },
        { R"({"a":1)", 11, { "End of input while parsing object" } },
        { "{1:2}", 3, { "Object key string expected" } },
        { R"({"a\q":2})", 3, { "Illegal escape sequence '0x71'", "Object key string expected" } },
        { R"({"a" 2})", 3, { "Expected ':' separating key and value" } },
        { R"({"k":})", 3, { "Unrecognised leading character", "Object value expected for key: k" } },
        { R"({"k\"\u00e9":})", 3, { "Unrecognised leading character", "Object value expected for key: k\"\u00e9" } },
        { R"({"a":{"b\n":[1]},"k":[)", 3, { "End of input while parsing array", "Object value expected for key: k" } },
        { "[\"abc", 3, { "Unescaped control character '0x0'", "Expected value while parsing array" } },
        { "[\"a\tb\"]", 3, { "Unescaped control character '0x9'", "Expected value while parsing array" } },
        { "[\"a\\n", 3, { "Unexpected EOF while parsing string", "Expected value while parsing array" } },
        { "[\"a\\", 3, { "Illegal escape sequence '0x0'", "Expected value while parsing array" } },
        { R"(["\u12"])", 3, { "Missing hex digit in quad", "Missing hex quad", "Broken unicode character", "Expected value while parsing array" } },
        { R"(["\ud800x"])", 3, { "Missing low character in surrogate pair", "Broken unicode character", "Expected value while parsing array" } },
        { R"(["\ud800\u12"])", 3,
            { "Missing hex digit in quad", "Missing low character in surrogate pair", "Broken unicode character", "Expected value while parsing array" } },
        { R"(["\ud800\u0041"])", 3, { "Invalid low surrogate char", "Broken unicode character", "Expected value while parsing array" } },
        { R"(["\udc00"])", 3, { "Invalid high character in surrogate pair", "Broken unicode character", "Expected value while parsing array" } },
    };
    for (const Case& c : cases) {
        // Labels any failure in this iteration with the document that caused it.
        SCOPED_TRACE(c.document);
        TallyJsonParser parser;
        EXPECT_FALSE(parser.objectWithString(c.document));
        std::optional<std::vector<pf::Error>> trace = parser.errorTrace();
        ASSERT_TRUE(trace);
        EXPECT_EQ(descriptions(trace), c.trace);
        // The outermost code can differ from the inner one: for "[-]" it is 3 here, while the
        // wrapped error's code is 2.
        EXPECT_EQ(trace->back().code, c.code);
        EXPECT_EQ(trace->back().domain, "org.tovinsgar.JSON.ErrorDomain");
    }
}

// The innermost error carries no underlying error; each later error stores the one before it in
// its userInfo.
TEST(TallyJsonParser, EachErrorWrapsThePreviousOne)
{
    TallyJsonParser parser;
    EXPECT_FALSE(parser.objectWithString("[-]"));
    std::vector<pf::Error> trace = *parser.errorTrace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_TRUE(trace[0].userInfo[pf::Error::kUnderlyingErrorKey].isNull());
    // The wrapped error sits in userInfo as a Value dictionary with "code" and "userInfo" fields,
    // not as an Error object.
    const Value& underlying = trace[1].userInfo[pf::Error::kUnderlyingErrorKey];
    EXPECT_EQ(underlying["code"], Value(2));
    EXPECT_EQ(underlying["userInfo"][pf::Error::kLocalizedDescriptionKey], Value("No digits after initial minus"));
    // The next call starts a fresh trace.
    EXPECT_TRUE(parser.objectWithString("[]"));
    EXPECT_FALSE(parser.errorTrace());
}

// fragmentWithString accepts bare scalars, which objectWithString refuses with code 4. A nullopt
// input is the nil case and gets code 12.
TEST(TallyJsonParser, FragmentsNilAndNesting)
{
    TallyJsonParser parser;
    EXPECT_EQ(parser.fragmentWithString("3"), decimal("3"));
    EXPECT_EQ(parser.fragmentWithString(" \"s\" "), Value("s"));
    EXPECT_EQ(parser.fragmentWithString("null"), Value());
    EXPECT_FALSE(parser.objectWithString(std::nullopt));
    EXPECT_EQ(descriptions(parser.errorTrace()), std::vector<std::string> { "Input was 'nil'" });
    EXPECT_EQ(parser.errorTrace()->back().code, 12);

    // nested(n) gives n opening brackets and n closing ones, that is n levels. 512 levels pass and
    // 513 fail, which matches the default limit of 512.
    auto nested = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_TRUE(parser.objectWithString(nested(512)));
    EXPECT_FALSE(parser.objectWithString(nested(513)));
    // front() is the innermost error: the depth failure ("Nested too deep", code 7) is raised
    // first and then wrapped by the array errors.
    EXPECT_EQ(parser.errorTrace()->front().code, 7);
    EXPECT_EQ(parser.errorTrace()->front().localizedDescription(), "Nested too deep");
    parser.setMaxDepth(0); // no limit of the caller's, but never deeper than the stack allows
    EXPECT_TRUE(parser.objectWithString(nested(2000)));
    // Even with the caller's limit switched off, 100000 levels still fail, and with the same depth
    // code 7.
    EXPECT_FALSE(parser.objectWithString(nested(100000)));
    EXPECT_EQ(parser.errorTrace()->front().code, 7);
}

// Human-readable output indents by two spaces and separates keys from values with " : ". Without
// sortKeys, keys keep their insertion order.
TEST(TallyJsonWriter, WritesByteForByte)
{
    // Keys are inserted as b, a, c, so unsorted output shows insertion order and sorted output
    // differs from it.
    const Value sample = Value::makeDictionary({ { "b", 1 }, { "a", Value::makeArray({ true, Value(), 2.5, "x" }) }, { "c", Value(pf::Dictionary()) } });
    struct Case {
        bool humanReadable, sortKeys;
        Value value;
        const char* json;
    };
    const Case cases[] = {
        { false, false, sample, R"({"b":1,"a":[true,null,2.5,"x"],"c":{}})" },
        { false, true, sample, R"({"a":[true,null,2.5,"x"],"b":1,"c":{}})" },
        { true, true, sample, "{\n  \"a\" : [\n    true,\n    null,\n    2.5,\n    \"x\"\n  ],\n  \"b\" : 1,\n  \"c\" : {}\n}" },
        { true, false, Value(pf::Array()), "[]" },
        { false, false, Value::makeArray({ "\x01\"\\/\b\t\n\f\r\x1f\u00e9\u8def" }), "[\"\\u0001\\\"\\\\/\\b\\t\\n\\f\\r\\u001f\u00e9\u8def\"]" },
        { false, false, Value::makeArray({ decimal("12345678901234567890.25"), -3, 7u }), "[12345678901234567890.25,-3,7]" },
        { false, true, Value::makeDictionary({ { "\U0001F600", 1 }, { "\uff01", 2 } }), "{\"\U0001F600\":1,\"\uff01\":2}" }, // UTF-16 order
    };
    for (const Case& c : cases) {
        TallyJsonWriter writer;
        writer.setHumanReadable(c.humanReadable);
        writer.setSortKeys(c.sortKeys);
        EXPECT_EQ(writer.stringWithObject(c.value), c.json);
    }
}

// Objects must have an array or dictionary at the top, while fragments may be scalars. Unsupported
// values give a two-level trace whose outer code is 1.
TEST(TallyJsonWriter, RefusesWithCodesAndTexts)
{
    TallyJsonWriter writer;
    EXPECT_FALSE(writer.stringWithObject(Value("scalar")));
    EXPECT_EQ(descriptions(writer.errorTrace()), std::vector<std::string> { "Not valid type for JSON" });
    EXPECT_EQ(writer.errorTrace()->back().code, 4);
    EXPECT_EQ(writer.stringWithFragment(Value("scalar")), "\"scalar\"");

    EXPECT_FALSE(writer.stringWithObject(Value::makeDictionary({ { "when", Value(pf::Date(0)) } })));
    EXPECT_EQ(descriptions(writer.errorTrace()),
        (std::vector<std::string> { "JSON serialisation not supported for Date", "Unsupported value for key when in object" }));
    EXPECT_EQ(writer.errorTrace()->back().code, 1);

    // The empty array is one level, and 512 wraps around it make 513, one over the default limit.
    Value deep = Value(pf::Array());
    for (int i = 0; i < 512; ++i)
        deep = Value::makeArray({ deep });
    EXPECT_FALSE(writer.stringWithObject(deep)); // 513 levels
    EXPECT_EQ(writer.errorTrace()->front().localizedDescription(), "Nested too deep");
    writer.setMaxDepth(0);
    // Turning the limit off does not stop the depth count, since each level still adds two spaces
    // of indentation.
    writer.setHumanReadable(true); // depth is still counted for the indentation
    EXPECT_EQ(writer.stringWithObject(Value::makeArray({ Value::makeArray({ 1 }) })), "[\n  [\n    1\n  ]\n]");
}

// TallyJSON holds its own parser and writer, and its errorTrace is that of the component whose
// call failed.
TEST(TallyJSON, ForwardsAndKeepsTheFailingComponentsTrace)
{
    TallyJSON json;
    // The front and its writer both start with a depth limit of 512.
    EXPECT_EQ(json.maxDepth(), 512u);
    EXPECT_EQ(json.jsonWriter().maxDepth(), 512u);
    pf::Error error;
    // The error out-parameter receives the outermost error of the trace.
    EXPECT_FALSE(json.objectWithString_error("[-]", &error));
    EXPECT_EQ(error.localizedDescription(), "Expected value while parsing array");
    EXPECT_EQ(descriptions(json.errorTrace()), descriptions(json.jsonParser().errorTrace()));
    EXPECT_EQ(json.fragmentWithString_error("3", &error), decimal("3"));
    // Unlike fragmentWithString_error just above, objectWithString refuses a bare scalar.
    EXPECT_FALSE(json.objectWithString("3"));
    // The call succeeds here, so a null error pointer is not needed.
    EXPECT_EQ(json.objectWithString_allowScalar_error("[1]", false, nullptr), Value::makeArray({ decimal("1") }));

    // A top-level integer is refused with code 4, just as the writer refuses it on its own.
    EXPECT_FALSE(json.stringWithObject_error(Value(1), &error));
    EXPECT_EQ(error.code, 4);
    EXPECT_EQ(json.stringWithFragment_error(Value(1), &error), "1");
    // These setters forward to the writer, so its sortKeys reads true afterwards.
    json.setSortKeys(true);
    json.setHumanReadable(true);
    EXPECT_TRUE(json.jsonWriter().sortKeys());
    EXPECT_EQ(json.stringWithObject(Value::makeDictionary({ { "b", 1 }, { "a", 2 } })), "{\n  \"a\" : 2,\n  \"b\" : 1\n}");
    // setMaxDepth forwards to the parser; with a limit of 1, "[[]]" (two levels) is refused.
    json.setMaxDepth(1);
    EXPECT_EQ(json.jsonParser().maxDepth(), 1u);
    EXPECT_FALSE(json.objectWithString("[[]]"));
}

} // namespace
