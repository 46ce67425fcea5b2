/*
 * Tests the JSON toolkit that turns bytes into pf::Value trees and back, together with the
 * scanner, deserializer and serializer beneath it. read() runs one of the three toolkit readers
 * with a sentinel error and a LogCapture. Each Outcome therefore records the value, whether the
 * error out-parameter was written, and any logged text. The table tests tell four results apart: a
 * value, no value, a scanner error code, and a thrown failure that the toolkit catches and logs
 * while the error stays as it was. Other tests cover exact-decimal reading, error texts, UTF-16
 * and UTF-32 input, nesting limits, and compact writing with its failures.
 */
#include "offerwall/SharedLibrary/Tool/LMLJSONDataSerializer.h"
#include "offerwall/SharedLibrary/Tool/LMLJSONDeserializer.h"
#include "offerwall/SharedLibrary/Tool/LMLJSONScanner.h"
#include "offerwall/SharedLibrary/Tool/LMLJSONToolkit.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pf {
// Lets gtest print a failing Value by its description instead of as raw bytes.
inline void PrintTo(const Value& value, std::ostream* os) { *os << value.description(); }
}

namespace {

using pf::Value;

enum class Reader { Object, Dictionary, Array };

struct Outcome {
    std::optional<Value> value;
    std::optional<pf::Error> error;
    std::string log;
};

Outcome read(Reader reader, const pf::Data* data)
{
    Outcome outcome;
    // Sentinel: only a reader that writes the out-parameter changes the domain from "unset", which
    // tells a reported error from a caught throw.
    pf::Error error { "unset", 99, Value() };
    // Collects log messages only while this call runs.
    LogCapture log;
    switch (reader) {
    case Reader::Object: outcome.value = LMLJSONToolkit::objectWithJSONData_error(data, &error); break;
    case Reader::Dictionary: outcome.value = LMLJSONToolkit::dictionaryWithJSONData_error(data, &error); break;
    case Reader::Array: outcome.value = LMLJSONToolkit::arrayWithJSONData_error(data, &error); break;
    }
    for (const std::string& message : log.messages())
        outcome.log += message + "\n";
    if (error.domain != "unset")
        outcome.error = error;
    return outcome;
}

Outcome read(Reader reader, std::string_view text)
{
    pf::Data data = pf::dataFromString(text);
    return read(reader, &data);
}

// What a document should give: a value, nothing (null), a scanner error code, or a failure that the
// toolkit catches and logs.
struct Expect {
    enum Kind { Gives, GivesNothing, Fails, Throws } kind;
    Value value {};
    long code = 0;
};
Expect gives(Value v) { return { Expect::Gives, std::move(v) }; }
Expect givesNothing() { return { Expect::GivesNothing }; }
Expect fails(long code) { return { Expect::Fails, Value(), code }; }
Expect throws() { return { Expect::Throws }; }

TEST(LMLJSONToolkit, ReadsDocumentsWithItsLeniencies)
{
    struct Case {
        Reader reader;
        const char* document;
        Expect expect;
    };
    const Value a1 = Value::makeDictionary({ { "a", 1.0 } });
    // The leniencies covered are these. A null value drops its key, and a missing value leaves an
    // empty dictionary. A later duplicate key wins, and a later null removes the earlier value.
    // One trailing comma is allowed. Numbers stop at the first byte that cannot continue them:
    // "12-3" gives 12 and a lone "-" gives 0. Invalid UTF-8, including surrogate bytes and
    // truncated sequences, throws. Error codes come from the outermost container being scanned.
    const Case cases[] = {
        { Reader::Dictionary, R"(xx{"a":1})", gives(a1) }, // text before the brace is skipped
        { Reader::Dictionary, R"({"a":1} trailing [)", gives(a1) }, // and after it ignored
        { Reader::Dictionary, R"([{"a":1}])", gives(a1) }, // the first dictionary anywhere
        { Reader::Array, R"({"a":[1]})", gives(Value::makeArray({ 1.0 })) },
        { Reader::Object, R"( {"a":{"b":[true,false,"x",-1.5e2]}})",
            gives(Value::makeDictionary({ { "a", Value::makeDictionary({ { "b", Value::makeArray({ true, false, "x", -150.0 }) } }) } })) },
        { Reader::Dictionary, R"({"a":null,"b":2})", gives(Value::makeDictionary({ { "b", 2.0 } })) },
        { Reader::Dictionary, R"({"a":})", gives(Value(pf::Dictionary())) },
        { Reader::Dictionary, R"({"a":1,"a":2})", gives(Value::makeDictionary({ { "a", 2.0 } })) },
        { Reader::Dictionary, R"({"a":1,"a":null})", gives(Value(pf::Dictionary())) },
        { Reader::Array, "[1,2,]", gives(Value::makeArray({ 1.0, 2.0 })) }, // one trailing comma
        { Reader::Dictionary, R"({"a":1,})", gives(a1) },
        { Reader::Array, "[ ]", gives(Value(pf::Array())) },
        { Reader::Array, "[1,null]", throws() }, // an array cannot hold "no value"
        { Reader::Array, "[1,x]", throws() },
        { Reader::Object, R"("a\qb")", gives("aqb") }, // unknown escapes stand for themselves
        { Reader::Object, R"("\u00e9\u00E9")", gives("\u00e9\u00e9") },
        { Reader::Object, R"("\ud83d\ude00")", gives("\U0001F600") }, // a surrogate pair is one character
        { Reader::Object, R"("\ud83dx\ude00")", gives("\ufffdx\ufffd") }, // lone surrogates are kept as U+FFFD
        { Reader::Object, R"("a\/b\"\\\b\f\n\r\t")", gives("a/b\"\\\b\f\n\r\t") },
        { Reader::Object, "\"raw\ttab \u8def\u6469\"", gives("raw\ttab \u8def\u6469") },
        { Reader::Object, "\"\\\u00e9\"", throws() }, // an escaped lead byte leaves an invalid UTF-8 run
        { Reader::Object, "\"\xff\"", throws() },
        { Reader::Object, "{\"\u8def\":[\"\u6469 \U0001F600\",\"\"],\"\":\"a\"}",
            gives(Value::makeDictionary({ { "\u8def", Value::makeArray({ "\u6469 \U0001F600", "" }) }, { "", "a" } })) },
        { Reader::Object, "{\"\xed\xa0\x80\":1}", throws() }, // a surrogate's bytes are no UTF-8, in a key too
        { Reader::Object, "[\"a\xe8\xb7\"]", throws() },
        { Reader::Object, "[123456789012345,1234567890123456,-0.25,7.5e1,12-3,-]",
            gives(Value::makeArray({ 123456789012345.0, 1234567890123456.0, -0.25, 75.0, 12.0, 0.0 })) },
        { Reader::Object, R"("\u00G9")", fails(-12) },
        { Reader::Dictionary, R"({"a":"\u00G9"})", fails(-4) }, // the outermost container names the failure
        { Reader::Object, R"({"a":[1 2]})", fails(-4) },
        { Reader::Dictionary, "{1:2}", fails(-2) },
        { Reader::Dictionary, R"({"a" 1})", fails(-3) },
        { Reader::Dictionary, R"({"a":1 "b":2})", fails(-5) },
        { Reader::Dictionary, R"({'a':1})", fails(-2) },
        { Reader::Dictionary, R"({"a":1)", fails(-5) },
        { Reader::Dictionary, "[1]", fails(-1) },
        { Reader::Array, "[1 2]", fails(-9) },
        { Reader::Array, "[1", fails(-9) },
        { Reader::Array, "[", fails(-9) },
        { Reader::Array, "{}", fails(-7) },
        { Reader::Object, "'single'", fails(-11) }, // an apostrophe starts a string that then fails
        { Reader::Object, "\"unterminated", fails(-10) },
        { Reader::Object, "\"ends in escape\\", fails(-10) },
        { Reader::Object, "7", gives(7.0) },
        { Reader::Object, "1-2", gives(1.0) }, // a number is read as far as it makes sense
        { Reader::Object, "true", gives(true) },
        { Reader::Object, "false", gives(false) },
        { Reader::Object, "null", givesNothing() },
        { Reader::Object, "trux", givesNothing() },
        { Reader::Object, "+1", givesNothing() },
        { Reader::Object, "   ", givesNothing() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        Outcome o = read(c.reader, c.document);
        switch (c.expect.kind) {
        case Expect::Gives:
            // ASSERT returns from the whole test, so a case without a value stops the cases after
            // it.
            ASSERT_TRUE(o.value);
            EXPECT_EQ(*o.value, c.expect.value);
            EXPECT_FALSE(o.error);
            break;
        case Expect::GivesNothing:
            EXPECT_FALSE(o.value);
            EXPECT_FALSE(o.error);
            break;
        case Expect::Fails:
            EXPECT_FALSE(o.value);
            ASSERT_TRUE(o.error);
            EXPECT_EQ(o.error->domain, "LMLJSONScannerErrorDomain");
            EXPECT_EQ(o.error->code, c.expect.code);
            break;
        case Expect::Throws:
            EXPECT_FALSE(o.value);
            EXPECT_FALSE(o.error); // the error out-parameter stays untouched
            // rfind at position 0 checks the prefix: a caught failure logs exactly one line,
            // starting with "<ERROR>: ".
            EXPECT_EQ(o.log.rfind("<ERROR>: ", 0), 0u) << o.log;
            EXPECT_EQ(std::count(o.log.begin(), o.log.end(), '\n'), 1);
            break;
        }
        // Only a caught failure writes to the log.
        if (c.expect.kind != Expect::Throws) {
            EXPECT_EQ(o.log, "");
        }
    }
}

TEST(LMLJSONToolkit, NumbersAreDoublesAndBooleansStayBooleans)
{
    // 12345678901234567890 is beyond the int64 range and is still a Double.
    Outcome o = read(Reader::Array, "[7, true, 12345678901234567890]");
    ASSERT_TRUE(o.value);
    EXPECT_EQ((*o.value)[0].type(), Value::Type::Double);
    EXPECT_EQ((*o.value)[0].intValue(), 7);
    EXPECT_EQ((*o.value)[1].type(), Value::Type::Bool);
    EXPECT_EQ((*o.value)[2].type(), Value::Type::Double);
}

// Read with exact numbers, a number no double holds exactly is the decimal the text writes, in all
// its digits; every other number is the double it always was.
TEST(LMLJSONToolkit, ExactNumbersKeepWhatADoubleCannotHold)
{
    // 9007199254740992 is 2^53 and fits a double, so it stays a Double. 9007199254740993 does not
    // fit and becomes a Decimal. 1e400 overflows a double and is written back as "1E+400".
    struct Case {
        const char* text;
        Value::Type type;
        const char* asText;
    } cases[] = {
        { "7", Value::Type::Double, "7" },
        { "9002.0", Value::Type::Double, "9002" },
        { "0.1", Value::Type::Double, "0.1" },
        { "-2.5e3", Value::Type::Double, "-2500" },
        { "9007199254740992", Value::Type::Double, "9007199254740992" },
        { "9007199254740993", Value::Type::Decimal, "9007199254740993" },
        { "123456789012345678901234567890", Value::Type::Decimal, "123456789012345678901234567890" },
        { "123456789012345678901234567891", Value::Type::Decimal, "123456789012345678901234567891" },
        { "0.30000000000000000001", Value::Type::Decimal, "0.30000000000000000001" },
        { "1e400", Value::Type::Decimal, "1E+400" },
        { "-2e400", Value::Type::Decimal, "-2E+400" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each number is the value of "n" in a one-key dictionary, so both readers see the same
        // document.
        pf::Data data = pf::dataFromString(std::string("{\"n\": ") + c.text + "}");
        pf::Error error;
        std::optional<Value> exact = LMLJSONToolkit::dictionaryWithExactNumbersFromJSONData_error(&data, &error);
        ASSERT_TRUE(exact);
        EXPECT_EQ((*exact)["n"].type(), c.type);
        EXPECT_EQ((*exact)["n"].stringValue(), c.asText);
        // The plain reader, given the same bytes, still gives a Double.
        std::optional<Value> plain = LMLJSONToolkit::dictionaryWithJSONData_error(&data, &error);
        ASSERT_TRUE(plain);
        EXPECT_EQ((*plain)["n"].type(), Value::Type::Double) << "the plain reader keeps doubles";
    }
}

TEST(LMLJSONToolkit, ErrorTextsNameWhatFailed)
{
    struct Case {
        Reader reader;
        const char* document;
        const char* text;
    };
    // Each message names the kind of container or constant being scanned, then the step that
    // failed, as localizedDescription returns it.
    const Case cases[] = {
        { Reader::Dictionary, "x", "Could not scan dictionary. Dictionary that does not start with '{' character." },
        { Reader::Dictionary, "{1}", "Could not scan dictionary. Failed to scan a key." },
        { Reader::Dictionary, R"({"a"})", "Could not scan dictionary. Key was not terminated with a ':' character." },
        { Reader::Dictionary, R"({"a":"\u")", "Could not scan dictionary. Failed to scan a value." },
        { Reader::Dictionary, R"({"a":1;})", "Could not scan dictionary. Key value pairs not delimited with a ',' character." },
        { Reader::Array, "x", "Could not scan array. Array not started by a '{' character." },
        { Reader::Array, R"(["\u"])", "Could not scan array. Could not scan a value." },
        { Reader::Array, "[1;]", "Could not scan array. Array not terminated by a ']' character." },
        { Reader::Object, "'", "Could not scan string constant. String not started by a '\"' character." },
        { Reader::Object, R"("\uabc")", "Could not scan string constant. Unicode character could not be decoded." },
    };
    for (const Case& c : cases) {
        Outcome o = read(c.reader, c.document);
        ASSERT_TRUE(o.error) << c.document;
        EXPECT_EQ(o.error->localizedDescription(), c.text) << c.document;
    }
}

TEST(LMLJSONToolkit, EmptyOrMissingDataIsTheDeserializersOwnError)
{
    const pf::Data empty;
    for (Reader reader : { Reader::Object, Reader::Dictionary, Reader::Array }) {
        // Null data and empty data are reported the same way.
        for (const pf::Data* data : { static_cast<const pf::Data*>(nullptr), &empty }) {
            Outcome o = read(reader, data);
            EXPECT_FALSE(o.value);
            ASSERT_TRUE(o.error);
            EXPECT_EQ(o.error->domain, "LMLJSONDeserializerErrorDomain");
            EXPECT_EQ(o.error->code, -1);
            // Unlike scanner errors, this error carries no userInfo.
            EXPECT_TRUE(o.error->userInfo.isNull());
        }
    }
}

TEST(LMLJSONToolkit, ReadsUtf16AndUtf32Data)
{
    const std::u16string text16 = u"{\"a\":[1,\"\u8def\"]}";
    const std::u32string text32 = U"{\"a\":[1,\"\u8def\"]}";
    const Value expected = Value::makeDictionary({ { "a", Value::makeArray({ 1.0, "\u8def" }) } });
    // Writes each code unit as width bytes in the chosen byte order. The character U+8DEF is a
    // single unit in both UTF-16 and UTF-32, so no surrogate pairs arise.
    auto encode = [](const auto& text, int width, bool bigEndian) {
        pf::Data data;
        for (auto ch : text)
            for (int i = 0; i < width; ++i) {
                int shift = 8 * (bigEndian ? width - 1 - i : i);
                data.push_back(static_cast<std::uint8_t>(std::uint32_t(ch) >> shift));
            }
        return data;
    };
    // No byte-order mark is written, yet all four encodings give the same dictionary.
    for (const pf::Data& data : { encode(text16, 2, false), encode(text16, 2, true), encode(text32, 4, false), encode(text32, 4, true) }) {
        Outcome o = read(Reader::Dictionary, &data);
        ASSERT_TRUE(o.value);
        EXPECT_EQ(*o.value, expected);
    }
    const pf::Data le = encode(text16, 2, false);
    // In little-endian UTF-16, '{' and '"' are 7B 00 and 22 00.
    EXPECT_EQ(std::vector<std::uint8_t>(le.begin(), le.begin() + 4), (std::vector<std::uint8_t> { 0x7B, 0x00, 0x22, 0x00 }));
}

TEST(LMLJSONToolkit, NestingHasALimit)
{
    // nested(2) gives "[[1]]".
    auto nested = [](int levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); };
    // Exactly kMaxNesting levels read; one more fails with code -8.
    EXPECT_TRUE(read(Reader::Array, nested(LMLJSONScanner::kMaxNesting)).value);
    Outcome tooDeep = read(Reader::Array, nested(LMLJSONScanner::kMaxNesting + 1));
    EXPECT_FALSE(tooDeep.value);
    ASSERT_TRUE(tooDeep.error);
    EXPECT_EQ(tooDeep.error->code, -8);
    // 200000 unclosed brackets stop at the nesting limit, long before the end of the text, and
    // give no value.
    Outcome hostile = read(Reader::Object, std::string(100000, '[') + std::string(100000, '{'));
    EXPECT_FALSE(hostile.value);
}

TEST(LMLJSONScanner, FailingScansPutTheLocationBack)
{
    LMLJSONScanner scanner;
    scanner.setData(std::make_shared<const pf::Data>(pf::dataFromString(R"(  {"a":1 "b":2})")));
    pf::Value value;
    pf::Error error;
    EXPECT_FALSE(scanner.scanJSONDictionary_error(&value, &error));
    EXPECT_EQ(error.code, -5);
    // A failed scan puts the location back to where it began, 0, not to the failure point or past
    // the leading spaces.
    EXPECT_EQ(scanner.scanLocation(), 0u);
    EXPECT_FALSE(scanner.strictEscapeCodes());
    // The lower classes let the failure through; only the toolkit catches it.
    auto data = pf::dataFromString("[null]");
    // The same "[null]" that the toolkit logs throws here, because nothing catches it.
    EXPECT_THROW(LMLJSONDeserializer::deserializer()->deserializeAsArray_error(&data, nullptr), std::runtime_error);
}

TEST(LMLJSONToolkit, WritesCompactJsonInDictionaryOrder)
{
    struct Case {
        Value value;
        const char* json;
    };
    // '/' is escaped as "\/". The control byte 0x01 and non-ASCII text are written raw. Data is
    // written as its bytes in a string. Dictionary keys keep insertion order, b before a.
    const Case cases[] = {
        { Value("a/b"), R"("a\/b")" },
        { Value(true), "true" },
        { Value(false), "false" },
        { Value(), "null" },
        { Value(pf::Array()), "[]" },
        { Value(pf::Dictionary()), "{}" },
        { Value(7.0), "7" },
        { Value(1.5), "1.5" },
        { Value(-42), "-42" },
        { Value(*pf::Decimal::parse("12345678901234567890.5")), "12345678901234567890.5" },
        { Value("\\\"/\b\f\n\r\t\x01\u8def\u6469"), "\"\\\\\\\"\\/\\b\\f\\n\\r\\t\x01\u8def\u6469\"" },
        { Value(pf::dataFromString("bytes")), R"("bytes")" },
        { Value::makeDictionary({ { "b", 1 }, { "a", Value::makeArray({ true, Value(), "x" }) } }), R"({"b":1,"a":[true,null,"x"]})" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LMLJSONToolkit::serializeObject(c.value), c.json);
        // The array and dictionary entry points give the same text as serializeObject.
        if (c.value.isArray()) {
            EXPECT_EQ(LMLJSONToolkit::serializeArray(c.value.array()), c.json);
        }
        if (c.value.isDictionary()) {
            EXPECT_EQ(LMLJSONToolkit::serializeDictionary(c.value.dictionary()), c.json);
        }
    }
}

TEST(LMLJSONToolkit, UnwritableValuesAreLoggedAndGiveNothing)
{
    struct Case {
        Value value;
        const char* log;
    };
    // A Date cannot be written. Data whose bytes are not valid UTF-8 fails, and the log shows it
    // in hex.
    const Case cases[] = {
        { Value(pf::Date(0)), "<ERROR>: Cannot serialize data of type 'Date'" },
        { Value::makeArray({ Value(pf::Data { 0xFF, 0xFE }) }), "<ERROR>: Could not serialize object '<fffe>'" },
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(LMLJSONToolkit::serializeObject(c.value));
        // Each failure logs exactly one message.
        EXPECT_EQ(log.messages(), std::vector<std::string> { c.log }) << "through the console log";
    }
    // The serializer itself throws; only the toolkit turns the throw into a log line.
    EXPECT_THROW(LMLJSONDataSerializer::serializer()->serializeObject(Value(pf::Date(0))), std::runtime_error);
    Value deep = Value::makeArray({});
    // Starting from one empty array, kMaxNesting + 1 wraps give kMaxNesting + 2 levels, one past
    // the limit.
    for (int i = 0; i < LMLJSONDataSerializer::kMaxNesting + 1; ++i)
        deep = Value::makeArray({ deep });
    LogCapture log;
    EXPECT_FALSE(LMLJSONToolkit::serializeObject(deep));
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("nested"), std::string::npos);
}

} // namespace
