/*
 * Tests the pf property-list writer and reader in both XML and binary forms. Values must
 * round-trip with their kinds, key order, dates and special reals intact. Writing something a
 * property list cannot hold must fail with a Cocoa-domain write error. Malformed or hostile input
 * must fail with a read-corrupt error instead of crashing or hanging. The helpers at the top do
 * the shared work: roundTrip writes a value and reads it back, nested builds deep arrays, and
 * expectReadError checks how a failure looks. BinaryPlistBuilder supplies the hand-made binary
 * fixtures.
 */
#include "platform/foundation/PropertyList.h"

#include "tests/platform/foundation/BinaryPlistBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using pf::Data;
using pf::Error;
using pf::PropertyList;
using pf::PropertyListFormat;
using pf::Value;

namespace {

// Each round-trip loop walks this table, so a format added here is covered by every one of those
// tests.
const PropertyListFormat kFormats[] = { PropertyListFormat::XML, PropertyListFormat::Binary };

const char* nameOf(PropertyListFormat f) { return f == PropertyListFormat::XML ? "XML" : "binary"; }

// Writes the value, reads the bytes back and checks that the reader detected the format it was
// written in. If the write fails it returns a null Value, so the caller's equality check fails as
// well instead of dereferencing an empty result.
Value roundTrip(const Value& v, PropertyListFormat format)
{
    Error error;
    auto bytes = PropertyList::dataWithPropertyList(v, format, &error);
    EXPECT_TRUE(bytes) << nameOf(format) << ": " << error.localizedDescription();
    if (!bytes)
        return Value();
    PropertyListFormat detected {};
    Value back = PropertyList::propertyListWithData(*bytes, &error, &detected);
    EXPECT_EQ(detected, format);
    EXPECT_FALSE(back.isNull()) << nameOf(format) << ": " << error.localizedDescription();
    return back;
}

// Returns the given depth of single-element arrays around 1: nested(1) is [1] and nested(3) is
// [[[1]]]. Any level count below 2 still yields [1], because the loop never runs.
Value nested(int levels)
{
    Value v = Value::makeArray({ 1 });
    for (int i = 1; i < levels; ++i)
        v = Value::makeArray({ v });
    return v;
}

// A read failure must return a null Value with the Cocoa domain, kReadCorruptError and a message
// containing "couldn't be read". The what text names the case in the failure output.
void expectReadError(const Data& bytes, const std::string& what)
{
    Error error;
    Value v = PropertyList::propertyListWithData(bytes, &error);
    EXPECT_TRUE(v.isNull()) << what;
    EXPECT_EQ(error.domain, pf::kCocoaErrorDomain) << what;
    EXPECT_EQ(error.code, PropertyList::kReadCorruptError) << what;
    EXPECT_NE(error.localizedDescription().find("couldn't be read"), std::string::npos) << what << ": " << error.localizedDescription();
}

} // namespace

TEST(PropertyList, EveryKindRoundTripsInBothForms)
{
    // Covers each value kind at its edges: both ends of signed 64-bit, values only an unsigned
    // integer can hold, empty string, data and containers, a character outside the basic plane,
    // XML-special characters, and a date before the reference date.
    const Value tree = Value::makeDictionary({
        { "true", true },
        { "false", false },
        { "zero", 0 },
        { "negative", -1 },
        { "int64Min", std::numeric_limits<long long>::min() },
        { "int64Max", std::numeric_limits<long long>::max() },
        { "aboveInt64", 9223372036854775808ull },
        { "uint64Max", std::numeric_limits<unsigned long long>::max() },
        { "real", 1.5 },
        { "negativeReal", -0.1 },
        { "hugeReal", 1e300 },
        { "empty", "" },
        { "chinese", "拼音 汉字 — 𠀋" },
        { "markup", "<b>&amp; \"quoted\" 'single'</b>" },
        { "data", Value(Data { 0, 1, 2, 0xFE, 0xFF }) },
        { "emptyData", Value(Data {}) },
        { "date", Value(pf::Date(1765562400.0)) },
        { "beforeReferenceDate", Value(pf::Date::fromReferenceDate(-86400.0 * 365)) },
        { "emptyArray", Value(pf::Array {}) },
        { "emptyDictionary", Value(pf::Dictionary {}) },
        { "nested", Value::makeArray({ Value::makeDictionary({ { "k", Value::makeArray({ 1, "two", 3.0 }) } }), Value::makeArray({}) }) },
    });
    for (PropertyListFormat format : kFormats) {
        Value back = roundTrip(tree, format);
        EXPECT_EQ(back, tree) << nameOf(format);
        EXPECT_EQ(back.dictionary().keys(), tree.dictionary().keys()) << "keys keep their order";
        // Kinds, not only values, must survive: equality compares numbers across kinds.
        EXPECT_EQ(back["uint64Max"].type(), Value::Type::UInt) << nameOf(format);
        // This is one past the signed 64-bit maximum, so it must come back unsigned rather than
        // wrap to a negative number.
        EXPECT_EQ(back["aboveInt64"].uint64Value(), 9223372036854775808ull) << nameOf(format);
        EXPECT_EQ(back["negative"].type(), Value::Type::Int) << nameOf(format);
        EXPECT_EQ(back["int64Min"].type(), Value::Type::Int) << nameOf(format);
        EXPECT_EQ(back["real"].type(), Value::Type::Double) << nameOf(format);
        EXPECT_EQ(back["true"].type(), Value::Type::Bool) << nameOf(format);
        EXPECT_EQ(back["date"].type(), Value::Type::Date) << nameOf(format);
        EXPECT_EQ(back["emptyData"].type(), Value::Type::Data) << nameOf(format);
    }
}

TEST(PropertyList, ScalarRootsRoundTripAndSpecialRealsSurvive)
{
    for (PropertyListFormat format : kFormats) {
        for (const Value& v : { Value("只有一个字符串"), Value(42), Value(std::numeric_limits<unsigned long long>::max()), Value(false) })
            EXPECT_EQ(roundTrip(v, format), v) << nameOf(format) << " " << v.description();
        // NaN never compares equal to itself, so it is checked with isnan while the infinities are
        // compared directly.
        Value reals = roundTrip(Value::makeArray({ INFINITY, -INFINITY, NAN }), format);
        EXPECT_EQ(reals[0].doubleValue(), INFINITY) << nameOf(format);
        EXPECT_EQ(reals[1].doubleValue(), -INFINITY) << nameOf(format);
        EXPECT_TRUE(std::isnan(reals[2].doubleValue())) << nameOf(format);
    }
}

TEST(PropertyList, DecimalsAreWrittenAsReals)
{
    for (PropertyListFormat format : kFormats) {
        // A decimal is written as a real and so comes back as a Double. 2.25 is exact in binary,
        // so plain equality holds.
        Value back = roundTrip(Value(*pf::Decimal::parse("2.25")), format);
        EXPECT_EQ(back.type(), Value::Type::Double);
        EXPECT_EQ(back.doubleValue(), 2.25);
    }
}

TEST(PropertyList, DatesKeepMicrosecondsInBinaryAndWholeSecondsInXML)
{
    const pf::Date dates[] = { pf::Date(1765562400.25), pf::Date::fromReferenceDate(-100000.75), pf::Date::fromReferenceDate(2.5) };
    for (pf::Date d : dates) {
        EXPECT_NEAR(roundTrip(Value(d), PropertyListFormat::Binary).date().timeIntervalSince1970(), d.timeIntervalSince1970(), 1e-6);
        // XML keeps only whole seconds since the reference date, truncated toward zero: -100000.75
        // reads back as -100000 and 2.5 as 2. Binary keeps the fraction to within a microsecond.
        EXPECT_EQ(roundTrip(Value(d), PropertyListFormat::XML).date(), pf::Date::fromReferenceDate(std::trunc(d.timeIntervalSinceReferenceDate())))
            << std::fixed << d.timeIntervalSince1970();
    }
}

TEST(PropertyList, ReadsIntegerTextAsTheRightKind)
{
    // The reader picks the kind from the value. -5 fits Int, 18446744073709551615 fits only UInt,
    // and 9223372036854775807 is the largest value that still fits the signed kind.
    const char* xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>"
                      "<integer>-5</integer><integer>18446744073709551615</integer><integer>9223372036854775807</integer>"
                      "</array></plist>";
    Value v = PropertyList::propertyListWithData(pf::dataFromString(xml));
    ASSERT_TRUE(v.isArray());
    EXPECT_EQ(v[0].type(), Value::Type::Int);
    EXPECT_EQ(v[0].int64Value(), -5);
    EXPECT_EQ(v[1].type(), Value::Type::UInt);
    EXPECT_EQ(v[1].uint64Value(), std::numeric_limits<unsigned long long>::max());
    EXPECT_EQ(v[2].int64Value(), std::numeric_limits<long long>::max());
}

TEST(PropertyList, WritingWhatAPropertyListCannotHoldFails)
{
    struct Case {
        const char* what;
        Value value;
    } cases[] = {
        { "null root", Value() },
        { "null in an array", Value::makeArray({ 1, Value() }) },
        { "null in a dictionary", Value::makeDictionary({ { "a", Value::makeDictionary({ { "b", Value() } }) } }) },
        { "invalid UTF-8", Value(std::string("ab\xff")) },
        { "lone surrogate encoded", Value(std::string("\xed\xa0\x80")) },
        { "NUL in a string", Value(std::string("a\0b", 3)) },
        { "invalid key", Value::makeDictionary({ { std::string("k\xc0\xaf"), 1 } }) },
        { "date after 2069", Value(pf::Date::fromReferenceDate(3e9)) },
        { "date that is not a number", Value(pf::Date(NAN)) },
        { "nesting too deep", nested(PropertyList::kMaximumDepth + 2) },
    };
    for (const auto& c : cases) {
        for (PropertyListFormat format : kFormats) {
            Error error;
            EXPECT_FALSE(PropertyList::dataWithPropertyList(c.value, format, &error)) << c.what;
            EXPECT_EQ(error.domain, pf::kCocoaErrorDomain) << c.what;
            EXPECT_EQ(error.code, PropertyList::kWriteInvalidError) << c.what;
            EXPECT_NE(error.localizedDescription().find("couldn't be written"), std::string::npos) << c.what;
        }
        // Only the non-container cases are also put to problemWithScalar. Nulls inside arrays or
        // dictionaries and the too-deep nesting are checked through the writer alone.
        if (!c.value.isArray() && !c.value.isDictionary()) {
            EXPECT_TRUE(PropertyList::problemWithScalar(c.value)) << c.what;
        }
    }
    // These must be accepted: control characters other than NUL, the empty string, the reference
    // date itself and an ordinary real. A result of nullopt means no problem was found.
    for (const Value& held : { Value(std::string("a\x1c\t\x7f")), Value(""), Value(pf::Date::fromReferenceDate(0)), Value(1.5) })
        EXPECT_EQ(PropertyList::problemWithScalar(held), std::nullopt) << held.description();
}

TEST(PropertyList, NestingUpToTheLimitRoundTrips)
{
    // Exactly kMaximumDepth levels must round-trip, whereas the write-failure case with two levels
    // more must be rejected.
    Value deep = nested(PropertyList::kMaximumDepth);
    for (PropertyListFormat format : kFormats)
        EXPECT_EQ(roundTrip(deep, format), deep) << nameOf(format);
}

TEST(PropertyList, MalformedInputGivesAClearError)
{
    using pf::test::BinaryPlistBuilder;
    // The patched cases start from this valid binary file, so each failure comes from the one byte
    // changed.
    Data valid = *PropertyList::dataWithPropertyList(Value::makeDictionary({ { "coinTotal", "120" }, { "list", Value::makeArray({ 1, 2 }) } }),
                                                     PropertyListFormat::Binary);
    // Copies the valid file and replaces the byte fromEnd places before its end; fromEnd 1 is the
    // last byte.
    auto patched = [&](size_t fromEnd, std::uint8_t byte) {
        Data d = valid;
        d[d.size() - fromEnd] = byte;
        return d;
    };
    // 100000 opening array tags and no closing ones: the reader must give up at its depth limit
    // rather than go that deep.
    std::string deepXML = "<plist>";
    for (int i = 0; i < 100000; ++i)
        deepXML += "<array>";
    std::string strayClosingTagsThenDeep;
    for (int i = 0; i < 1000; ++i)
        strayClosingTagsThenDeep += "</array>";
    // "<plist>" and "<array>" are both 7 characters, so this appends the plist tag and 1200 array
    // openings after 1000 unmatched closes. A depth count lowered by those closes would see only
    // 200 net levels.
    strayClosingTagsThenDeep += deepXML.substr(0, 7 + 7 * 1200);

    // The builder cases each hit a single check: offsets or references beyond the file, cycles
    // direct and through a second object, counts or strings running past the end, NULs in strings,
    // unknown kinds and bad integer sizes. chain exceeds the depth limit, and fanOut shares
    // references whose paths multiply level by level.
    struct Case {
        const char* what;
        Data bytes;
    } cases[] = {
        { "empty", Data {} },
        { "garbage", pf::dataFromString("\x01\x02 this is not a property list \xff") },
        { "header only", pf::dataFromString("bplist00") },
        { "wrong magic", [&] { Data d = valid; d[6] = '9'; return d; }() },
        { "truncated by one byte", Data(valid.begin(), valid.end() - 1) },
        { "truncated to half", Data(valid.begin(), valid.begin() + long(valid.size() / 2)) },
        { "offset table out of range", patched(1, 0xF0) },
        { "top object out of range", patched(9, 0x7F) },
        { "no objects", [&] { Data d = valid; for (int i = 24; i > 16; --i) d[d.size() - i] = 0; return d; }() },
        { "bad reference size", patched(25, 3) },
        { "object offset out of range", BinaryPlistBuilder().object({ 0x10, 0x01 }).withOffsetOverride(0, 0x7FFF).build() },
        { "reference out of range", BinaryPlistBuilder().object({ 0xA1, 0x05 }).build() },
        { "reference cycle", BinaryPlistBuilder().object({ 0xA1, 0x00 }).build() },
        { "two-object cycle", BinaryPlistBuilder().object({ 0xA1, 0x01 }).object({ 0xA1, 0x00 }).build() },
        { "key that is not a string", BinaryPlistBuilder().object({ 0xD1, 0x01, 0x01 }).object({ 0x10, 0x01 }).build() },
        { "count past the end", BinaryPlistBuilder().object({ 0x5F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }).build() },
        { "string past the end", BinaryPlistBuilder().object({ 0x5E, 'a', 'b' }).build() },
        { "ASCII string holding a NUL", BinaryPlistBuilder().object({ 0x53, 'a', 0, 'b' }).build() },
        { "UTF-16 string holding a NUL", BinaryPlistBuilder().object({ 0x62, 0x6C, 0x49, 0, 0 }).build() },
        { "object of unknown kind", BinaryPlistBuilder().object({ 0x70 }).build() },
        { "integer of bad size", BinaryPlistBuilder().object({ 0x17, 0, 0 }).build() },
        { "binary nested too deeply", BinaryPlistBuilder::chain(PropertyList::kMaximumDepth + 10) },
        { "shared references expanding to billions", BinaryPlistBuilder::fanOut(16, 30) },
        { "XML nested too deeply", pf::dataFromString(deepXML) },
        { "XML nested too deeply after stray closing tags", pf::dataFromString(strayClosingTagsThenDeep) },
        { "XML string holding a NUL byte", [] { Data d = pf::dataFromString("<plist><string>a_b</string></plist>"); d[16] = 0; return d; }() },
        { "unclosed XML", pf::dataFromString("<plist><dict><key>a</key><string>b</string>") },
        { "XML with a stray value", pf::dataFromString("<plist><dict><string>no key</string></dict></plist>") },
        { "XML with mismatched tags", pf::dataFromString("<plist><array><string>a</array></plist>") },
    };
    // Every case, binary or XML, must fail the same way through expectReadError.
    for (const auto& c : cases)
        expectReadError(c.bytes, c.what);
}

TEST(PropertyList, SharedReferencesWithinTheLimitsAreRead)
{
    // Nine levels, each array holding its child twice: 2^9 paths to the last object.
    Value v = PropertyList::propertyListWithData(pf::test::BinaryPlistBuilder::fanOut(2, 10));
    ASSERT_TRUE(v.isArray());
    // Descends through element 1 until it reaches a non-array. Finding the value 1 there shows
    // that the shared references were resolved, not rejected as cycles.
    Value leaf = v;
    while (leaf.isArray())
        leaf = leaf[1];
    EXPECT_EQ(leaf, Value(1));
}

TEST(PropertyList, InvalidUTF8InAFileIsReplaced)
{
    // The 0xFF byte is invalid UTF-8. The reader replaces it with U+FFFD, encoded EF BF BD, where
    // the writer would refuse such a string.
    Data bytes = pf::test::BinaryPlistBuilder().object({ 0x53, 'a', 0xFF, 'b' }).build();
    Value v = PropertyList::propertyListWithData(bytes);
    ASSERT_TRUE(v.isString());
    EXPECT_EQ(v.string(), "a\xEF\xBF\xBD" "b");
}

// The binary form sizes its offsets to the file: 1, 2, 3 (past 64 KiB) or 4 bytes (past 16 MiB).
TEST(PropertyList, BinaryFilesOfEverySizeReadBack)
{
    for (size_t size : { size_t(10), size_t(300), size_t(70000), size_t(1) << 20, (size_t(16) << 20) + 10 }) {
        // Each size gives a data blob of that many 'd' bytes next to a small entry, so the file
        // grows past each offset-width boundary.
        pf::Value tree = pf::Value::makeDictionary({ { "data", pf::Data(size, 'd') }, { "n", 1 } });
        auto bytes = pf::PropertyList::dataWithPropertyList(tree, pf::PropertyListFormat::Binary);
        ASSERT_TRUE(bytes) << size;
        pf::Error error;
        EXPECT_EQ(pf::PropertyList::propertyListWithData(*bytes, &error), tree) << size << ": " << error.localizedDescription();
    }
}
