/*
 * Checks the JSON writer by building Value trees, writing them through a JsonWriter that the
 * write() helper sets up, and comparing the exact bytes or the error text the writer records. The
 * tests cover compact and indented layout, key sorting, how numbers and strings are formatted,
 * depth and type failures, and the wrapper that logs failures. They also parse the output back
 * with JsonParser and check that JsonStreamWriter, feeding a JsonStreamWriterAccumulator, produces
 * the same bytes. Every helper call makes a fresh writer, so options and errors never carry from
 * one case to the next.
 */
#include "net/json/JsonParser.h"
#include "net/json/JsonStreamWriter.h"
#include "net/json/JsonStreamWriterAccumulator.h"
#include "net/json/JsonWriter.h"
#include "net/json/NSObject_JsonWriting.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using pf::Decimal;
using pf::Value;

namespace {

// Both results of one write: text is empty when the write fails, and error is read even after a
// success, where the Failures test expects it to be empty.
struct Outcome {
    std::optional<std::string> text;
    std::string error;
};

// Sets every option on a new writer before writing, so cases never share settings. The default
// maxDepth of 32 is the limit that the Failures test probes: nested(32) passes and nested(33)
// fails.
Outcome write(const Value& value, bool sortKeys = false, bool humanReadable = false, std::uint32_t maxDepth = 32)
{
    JsonWriter writer;
    writer.setSortKeys(sortKeys);
    writer.setHumanReadable(humanReadable);
    writer.setMaxDepth(maxDepth);
    Outcome outcome;
    outcome.text = writer.stringWithObject(value);
    outcome.error = writer.error();
    return outcome;
}

// The value in an array, written compactly: the text between the brackets.
std::string element(const Value& value)
{
    // A scalar is rejected at top level (see Failures), so the value is wrapped in a one-element
    // array. The substring then drops the first and last characters, the brackets: "[0.5]" gives
    // "0.5".
    Outcome o = write(Value::makeArray({ value }));
    EXPECT_TRUE(o.text) << o.error;
    // If the write failed, the EXPECT above has already reported the error, and returning ""
    // avoids dereferencing an empty optional.
    return o.text ? o.text->substr(1, o.text->size() - 2) : "";
}

// Depth 1 is [], and each loop pass wraps it once more, so nested(3) is [[[]]]. Any depth below 2
// still gives [].
Value nested(int depth)
{
    Value v = Value(pf::Array {});
    for (int i = 1; i < depth; ++i)
        v = Value::makeArray({ v });
    return v;
}

// A stream writer writing into an accumulator, as the facade wires them.
struct StreamRig {
    // The accumulator is handed to the writer as its delegate in the constructor, and the rig
    // keeps its own handle to read the collected bytes.
    std::shared_ptr<JsonStreamWriterAccumulator> accumulator = std::make_shared<JsonStreamWriterAccumulator>();
    JsonStreamWriter writer;
    StreamRig() { writer.setDelegate(accumulator); }
    std::string text() const { return pf::stringFromData(accumulator->data()); }
};

} // namespace

// Keys keep their insertion order b, a, c unless sortKeys is set. Signed, unsigned, bool, null and
// string values mix in one array, and empty containers print as [] and {}.
TEST(JsonWriter, CompactOutputByteForByte)
{
    Value doc = Value::makeDictionary({
        { "b", Value::makeArray({ 1, -2, 3u, true, false, Value(), "s" }) },
        { "a", Value::makeDictionary({ { "x", Value(pf::Array {}) }, { "y", Value(pf::Dictionary {}) } }) },
        { "c", 0.5 },
    });
    EXPECT_EQ(*write(doc).text, R"({"b":[1,-2,3,true,false,null,"s"],"a":{"x":[],"y":{}},"c":0.5})");
    EXPECT_EQ(*write(doc, true).text, R"({"a":{"x":[],"y":{}},"b":[1,-2,3,true,false,null,"s"],"c":0.5})");
}

// Readable mode indents two spaces per level, writes ": " after each key and puts every element on
// its own line. An empty container prints its opening bracket, a newline, then its closing bracket
// at the parent's indent.
TEST(JsonWriter, HumanReadableLayoutByteForByte)
{
    EXPECT_EQ(*write(Value::makeDictionary({ { "a", Value::makeArray({ 1, 2 }) } }), false, true).text,
        "{\n  \"a\": [\n    1,\n    2\n  ]\n}");
    Value doc = Value::makeDictionary({
        { "z", Value(pf::Dictionary {}) },
        { "m", Value::makeArray({ Value(pf::Array {}), Value::makeDictionary({ { "k", "v" }, { "j", Value() } }) }) },
    });
    // Sorting applies at every level: j comes before k inside the nested dictionary even though it
    // was inserted second.
    EXPECT_EQ(*write(doc, true, true).text,
        "{\n"
        "  \"m\": [\n"
        "    [\n"
        "    ],\n"
        "    {\n"
        "      \"j\": null,\n"
        "      \"k\": \"v\"\n"
        "    }\n"
        "  ],\n"
        "  \"z\": {\n"
        "  }\n"
        "}");
    EXPECT_EQ(*write(Value(pf::Dictionary {}), false, true).text, "{\n}");
}

TEST(JsonWriter, SortedKeysFollowUTF16Order)
{
    // U+FF5E sorts after U+1F600 in UTF-16 (0xFF5E > 0xD83D) though its UTF-8 bytes sort before.
    Value doc = Value::makeDictionary({ { "\xEF\xBD\x9E", 1 }, { "\xF0\x9F\x98\x80", 2 }, { "b", 3 }, { "B", 4 }, { "ab", 5 }, { "a", 6 } });
    // Uppercase B sorts before every lowercase key, and a prefix sorts before a longer key that
    // starts with it (a before ab).
    EXPECT_EQ(*write(doc, true).text, "{\"B\":4,\"a\":6,\"ab\":5,\"b\":3,\"\xF0\x9F\x98\x80\":2,\"\xEF\xBD\x9E\":1}");
}

// Doubles are printed with 17 significant digits and trailing zeros dropped, so 1.0 gives 1 while
// 0.1 shows its binary error. The 64-bit integer extremes print exactly, and Decimal values keep
// all their digits.
TEST(JsonWriter, NumbersAsTheirKindPrintsThem)
{
    struct Case {
        Value value;
        const char* text;
    };
    const Case cases[] = {
        { Value(1.0), "1" },
        { Value(0.1), "0.10000000000000001" },
        { Value(-1.1), "-1.1000000000000001" },
        { Value(1e300), "1.0000000000000001e+300" },
        { Value(std::numeric_limits<long long>::min()), "-9223372036854775808" },
        { Value(~0ull), "18446744073709551615" },
        { Value(*Decimal::parse("12345678901234567890.5")), "12345678901234567890.5" },
        { Value(*Decimal::parse("-0.25")), "-0.25" },
        { Value(true), "true" },
        { Value(false), "false" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(element(c.value), c.text);
}

TEST(JsonWriter, StringEscapes)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        { "a/b", R"("a/b")" },
        { "caf\xC3\xA9 \xE4\xB8\xAD", "\"caf\xC3\xA9 \xE4\xB8\xAD\"" },
        { "\t\n\r\b\f", R"("\t\n\r\b\f")" },
        { std::string("\x00\x01\x07\x0B\x0E\x1F\x7F", 7), "\"\\u0000\\u0001\\u0007\\u000b\\u000e\\u001f\x7F\"" },
        { "say \"hi\" \\ bye", R"("say \"hi\" \\ bye")" },
        // Bytes that are not UTF-8 become U+FFFD, so the output stays readable JSON.
        { "a\xFF" "b\xC3", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(element(Value(c.in)), c.out) << c.in;
}

TEST(JsonWriter, LongStringsAreEscapedWhole)
{
    // Long enough to be escaped in several slices, with three-byte characters across the seams.
    std::string text;
    // Every seventh piece is quote, three-byte character, newline, so escapes appear throughout
    // the 20000 pieces.
    for (int i = 0; i < 20000; ++i)
        text += i % 7 == 0 ? "\"\xE4\xB8\xAD\n" : "a\xE4\xB8\xAD";
    // A lone invalid byte at the very end must still be replaced, even in the last slice.
    text += "\xFF";
    Outcome o = write(Value::makeArray({ text }));
    ASSERT_TRUE(o.text) << o.error;
    JsonParser parser;
    auto back = parser.objectWithString(*o.text);
    ASSERT_TRUE(back) << parser.error();
    // The parsed string must equal the input with only its final byte turned into the three bytes
    // of U+FFFD. This shows that no slice boundary split or dropped a character.
    EXPECT_EQ((*back)[0].string(), text.substr(0, text.size() - 1) + "\xEF\xBF\xBD");
}

TEST(JsonWriter, Failures)
{
    struct Case {
        Value value;
        const char* error;
    };
    // Only an array or a dictionary is accepted at top level. Excess depth, non-finite doubles,
    // Data and Date each fail with their own message, and the text is then empty.
    const Case cases[] = {
        { Value("text"), "Not valid type for JSON" },
        { Value(5), "Not valid type for JSON" },
        { Value(), "Not valid type for JSON" },
        { nested(33), "Nested too deep" },
        { Value::makeArray({ std::numeric_limits<double>::infinity() }), "+Infinity is not a valid number in JSON" },
        { Value::makeArray({ -std::numeric_limits<double>::infinity() }), "-Infinity is not a valid number in JSON" },
        { Value::makeArray({ std::nan("") }), "NaN is not a valid number in JSON" },
        { Value::makeDictionary({ { "d", Value(pf::Data { 1, 2 }) } }), "JSON serialisation not supported for Data" },
        { Value::makeArray({ Value(pf::Date(0)) }), "JSON serialisation not supported for Date" },
    };
    for (const Case& c : cases) {
        Outcome o = write(c.value);
        EXPECT_FALSE(o.text) << c.error;
        EXPECT_EQ(o.error, c.error);
    }
    EXPECT_TRUE(write(nested(32)).text);
    // A maxDepth of 0 removes the depth limit.
    EXPECT_TRUE(write(nested(33), false, false, 0).text) << "0 means no limit";

    JsonWriter writer;
    pf::Error error;
    // The error variant reports the same message inside a pf::Error that carries the writer's
    // error domain and code 0.
    EXPECT_FALSE(writer.stringWithObject_error(Value("x"), &error));
    EXPECT_EQ(error.domain, "org.tovinsgar.JsonWriter.ErrorDomain");
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.localizedDescription(), "Not valid type for JSON");
    // A success on the same writer right after a failure leaves error() empty.
    EXPECT_TRUE(writer.stringWithObject(Value::makeArray({})));
    EXPECT_EQ(writer.error(), "") << "each write starts with a clear error";
}

// JSONRepresentation returns the compact text on success. On failure it returns nothing and logs
// one line that starts with the method's name.
TEST(JsonWriter, JSONRepresentationLogsFailures)
{
    EXPECT_EQ(NSObject_JsonWriting::JSONRepresentation(Value::makeDictionary({ { "a", 1 } })), R"({"a":1})");
    LogCapture log;
    EXPECT_FALSE(NSObject_JsonWriting::JSONRepresentation(Value(1)));
    EXPECT_EQ(log.messages(), std::vector<std::string> { "-JSONRepresentation failed. Error is: Not valid type for JSON" })
        << "the failure goes to the console log, with its time and process";
}

TEST(JsonWriter, ParserReadsBackWhatTheWriterWrote)
{
    Value doc = Value::makeDictionary({
        { "text", "line\nbreak \"quoted\" \xE4\xB8\xAD\xF0\x9F\x98\x80 \x01" },
        { "numbers", Value::makeArray({ 0u, 42u, -42, Value(*Decimal::parse("1.5")), Value(*Decimal::parse("123456789012345678901234")) }) },
        { "flags", Value::makeArray({ true, false, Value() }) },
        { "nested", Value::makeDictionary({ { "deeper", Value::makeArray({ Value::makeDictionary({}) }) } }) },
    });
    // Both layouts must parse back to an equal value, and the keys() check confirms the insertion
    // order survives as well.
    for (bool readable : { false, true }) {
        Outcome o = write(doc, false, readable);
        ASSERT_TRUE(o.text) << o.error;
        JsonParser parser;
        auto back = parser.objectWithString(*o.text);
        ASSERT_TRUE(back) << parser.error();
        EXPECT_EQ(*back, doc);
        EXPECT_EQ(back->dictionary().keys(), doc.dictionary().keys());
    }
}

// Formatting must match whether a document comes through the facade as a Value or goes straight to
// the stream writer.
TEST(JsonWriter, WritesTheSameBytesAsTheStreamWriter)
{
    // Numbers as the reader keeps them (decimals inline, with trailing zeros and far exponents),
    // doubles at the edges of "%.17g", strings needing each kind of escape, every nesting kind.
    JsonParser parser;
    auto read = parser.objectWithString(R"([1.50, 0.000, -0.0, 1e5, -1.5e-60, 100e40, 12345678901234567890123.25,
        9007199254740993, -12, 0.1e-3, 2E+300, "\u0000\"\\\t\u00e9\ud83d\ude00", [], {}, [[{"a": [null]}]]])");
    ASSERT_TRUE(read) << parser.error();
    pf::Array values = read->array();
    // These doubles are built directly rather than parsed, so they reach the writer as doubles,
    // not as Decimals.
    for (double d : { 1e21, 1e17, 1e16, 5e-324, -0.0, 123456789.125, 0.30000000000000004, -1e-5 })
        values.push_back(Value(d));
    // Mixes byte runs that are not valid UTF-8, so both writers must substitute in the same way.
    values.push_back(Value(std::string("a\xFF\xF0\x90\x80\x80\x80\xED\xA0\x80z", 12)));
    values.push_back(Value::makeDictionary({ { "z", 1 }, { "\xF0\x9F\x98\x80", Value::makeArray({ "x", Value() }) }, { "a", Value(pf::Dictionary {}) } }));
    const Value doc = Value::makeDictionary({ { "all", Value(values) }, { "b", false } });
    // All four option combinations are checked, each with a fresh rig, so bytes never accumulate
    // across passes.
    for (bool sortKeys : { false, true }) {
        for (bool readable : { false, true }) {
            StreamRig rig;
            rig.writer.setSortKeys(sortKeys);
            rig.writer.setHumanReadable(readable);
            // The stream writer is given the dictionary itself rather than a Value, and must still
            // match the facade byte for byte.
            ASSERT_TRUE(rig.writer.writeObject(doc.dictionary())) << rig.writer.error();
            Outcome o = write(doc, sortKeys, readable);
            ASSERT_TRUE(o.text) << o.error;
            EXPECT_EQ(*o.text, rig.text()) << "sorted " << sortKeys << ", readable " << readable;
        }
    }
}

// The stream writer tracks the open containers: inside an object every value needs a string key
// first, closing the wrong kind fails, and once the top container closes every later write fails
// without adding bytes.
TEST(JsonStreamWriter, ChecksTheStructure)
{
    {
        StreamRig rig;
        EXPECT_TRUE(rig.writer.writeObjectOpen());
        // A number where a key is expected fails and writes nothing, so the object can continue
        // with a valid key.
        EXPECT_FALSE(rig.writer.writeNumber(Value(1)));
        EXPECT_EQ(rig.writer.error(), "JSON object key must be string");
        EXPECT_FALSE(rig.writer.writeArrayClose());
        EXPECT_TRUE(rig.writer.writeString("k"));
        EXPECT_TRUE(rig.writer.writeNull());
        EXPECT_TRUE(rig.writer.writeString("k2"));
        EXPECT_TRUE(rig.writer.writeBool(true));
        EXPECT_TRUE(rig.writer.writeObjectClose());
        EXPECT_EQ(rig.text(), R"({"k":null,"k2":true})");
        EXPECT_FALSE(rig.writer.writeArrayOpen());
        EXPECT_EQ(rig.writer.error(), "Stream is closed");
        EXPECT_FALSE(rig.writer.writeString("x"));
        EXPECT_EQ(rig.text(), R"({"k":null,"k2":true})");
    }
    {
        StreamRig rig;
        // With nothing open, a close fails and the output stays empty.
        EXPECT_FALSE(rig.writer.writeArrayClose());
        EXPECT_EQ(rig.writer.error(), "No open container to close");
        EXPECT_EQ(rig.text(), "");
    }
}
