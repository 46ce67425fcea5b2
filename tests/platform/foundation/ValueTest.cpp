/*
 * Checks pf::Value, pf::Dictionary and pf::Decimal through what they do. Numbers compare by value
 * across kinds, while text, null and numbers stay apart. Containers compare deeply, dictionaries
 * keep insertion order and find every key, lenient string reads clamp or keep low bits, and
 * Decimal parses and prints exactly. For dictionaries, a Model (a vector of key and value pairs)
 * stands beside each one, and expectHolds compares the two after every build, copy, assignment and
 * change, so copy on write is checked from both sides. Dictionaries are also built from a shared
 * entry stack, by takeEntries or a ValueTreeBuilder, which must pop only their own entries.
 */
#include "platform/foundation/Value.h"
#include "platform/foundation/ValueTreeBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <string>
#include <vector>

using pf::Decimal;
using pf::Value;

TEST(Value, NumbersCompareByValueAcrossKindsButNeverEqualStrings)
{
    // Cross-kind equality goes by numeric value: signed and unsigned, int and double, true and 1,
    // and a Decimal and a double all meet when the numbers match.
    EXPECT_EQ(Value(2), Value(2u));
    EXPECT_EQ(Value(2), Value(2.0));
    EXPECT_EQ(Value(true), Value(1));
    EXPECT_EQ(Value(*Decimal::parse("2.50")), Value(2.5));
    EXPECT_EQ(Value(-1), Value(*Decimal::parse("-1")));
    // -1 and ~0ull share a bit pattern, but one is negative and the other is 2^64 - 1, so
    // comparison must look at sign as well as bits.
    EXPECT_NE(Value(-1), Value(~0ull)); // same bits, different numbers
    // A number never equals its text, checked in both orders so neither side's comparison decides
    // alone.
    EXPECT_NE(Value(2), Value("2"));
    EXPECT_NE(Value("2"), Value(2));
    EXPECT_NE(Value(0), Value());
    EXPECT_NE(Value(""), Value());
    // These two 20-digit decimals differ only in their last digit, which a double (about 17
    // significant digits) cannot hold, so they must not be compared through double.
    EXPECT_NE(Value(*Decimal::parse("12345678901234567890")), Value(*Decimal::parse("12345678901234567891")));
}

TEST(Value, ContainersCompareDeeplyAndDictionariesIgnoreOrder)
{
    Value a = Value::makeDictionary({ { "x", 1 }, { "y", Value::makeArray({ "a", 2.5, Value() }) } });
    // The same entries in another order, with x given as unsigned 1, so equality must ignore both
    // key order and integer kind.
    Value b = Value::makeDictionary({ { "y", Value::makeArray({ "a", 2.5, Value() }) }, { "x", 1u } });
    EXPECT_EQ(a, b);
    // Only b's nested element is replaced, through writable access two levels down; a must still
    // hold null at that place.
    b.mutableDictionary()["y"].mutableArray()[2] = Value(0);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a["y"][2].isNull()) << "copy on write must leave the first tree alone";
    // Subscripting a missing key or index yields null, and subscripting that null keeps yielding
    // null instead of failing.
    EXPECT_TRUE(a["missing"]["deeper"][3].isNull());
}

TEST(Value, DictionaryKeepsInsertionOrder)
{
    pf::Dictionary d;
    d.set("b", 1);
    d.set("a", 2);
    d.set("c", 3);
    // Setting an existing key replaces its value where it stands: a keeps the place it first took,
    // ahead of c.
    d.set("a", 4);
    d.erase("b");
    EXPECT_EQ(d.keys(), (std::vector<std::string> { "a", "c" }));
    EXPECT_EQ(d.get("a"), Value(4));
}

TEST(Value, LenientReadsFollowThePlatform)
{
    struct Case {
        const char* text;
        long long integer;
        bool boolean;
    } cases[] = {
        { "  42abc", 42, true }, { "-7", -7, true }, { "abc", 0, false }, { "", 0, false },
        { "+3", 3, true }, { "YES", 0, true }, { "no", 0, false }, { "0009", 9, true },
        { "99999999999999999999", INT64_MAX, true }, { "-99999999999999999999", INT64_MIN, true },
    };
    // int64Value reads a leading integer after spaces and stops at the first non-digit, so "
    // 42abc" gives 42. Overflow clamps to INT64_MAX or INT64_MIN. boolValue is true for "YES"
    // although its number reads 0.
    for (auto& c : cases) {
        EXPECT_EQ(Value(c.text).int64Value(), c.integer) << c.text;
        EXPECT_EQ(Value(c.text).boolValue(), c.boolean) << c.text;
    }
    EXPECT_EQ(Value(30).stringValue(), "30");
    EXPECT_EQ(Value(1.5).stringValue(), "1.5");
    // true prints as 1, not as a word.
    EXPECT_EQ(Value(true).stringValue(), "1");
    // 4294967297 is 2^32 + 1, so keeping the low 32 bits leaves 1.
    EXPECT_EQ(Value(4294967297ll).intValue(), 1) << "intValue keeps the low 32 bits";
}

TEST(Value, AStringReadAsA32BitNumberStopsAtTheLimits)
{
    // A stored balance of "3000000000" must not read as a negative number.
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        { "42", 42 }, { " -7 coins", -7 }, { "abc", 0 }, { "2147483647", INT32_MAX }, { "2147483648", INT32_MAX },
        { "3000000000", INT32_MAX }, { "4294967297", INT32_MAX }, { "99999999999999999999", INT32_MAX },
        { "-2147483648", INT32_MIN }, { "-2147483649", INT32_MIN }, { "-99999999999999999999", INT32_MIN },
    };
    // Text clamps to the int32 range instead of wrapping: "3000000000" reads INT32_MAX and
    // "-2147483649" reads INT32_MIN.
    for (auto& c : cases)
        EXPECT_EQ(Value(c.text).intValue(), c.value) << c.text;
    // Numbers keep their low 32 bits, as before.
    EXPECT_EQ(Value(3000000000ll).intValue(), -1294967296);
    // 3000000000 - 4294967296 = -1294967296. A double of the same value takes its low 32 bits the
    // same way, unlike the text path above.
    EXPECT_EQ(Value(3000000000.0).intValue(), -1294967296);
}

TEST(Value, DescriptionsReadLikeTheConsole)
{
    Value v = Value::makeDictionary({ { "ac", "passLevel" }, { "list", Value::makeArray({ 1, "two words" }) }, { "n", Value() } });
    // Dictionaries print in braces with four-space indents and "key = value;", arrays in
    // parentheses with commas, and null as <null>. "two words" is quoted but passLevel is not.
    EXPECT_EQ(v.description(), "{\n    ac = passLevel;\n    list = (\n        1,\n        \"two words\"\n    );\n    n = <null>;\n}");
    EXPECT_EQ(Value("plain text").description(), "plain text");
    // Data prints as hex bytes in groups of four inside angle brackets.
    EXPECT_EQ(Value(pf::Data { 1, 2, 3, 4, 5 }).description(), "<01020304 05>");
}

TEST(Decimal, ParsesAndPrintsExactly)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        { "0", "0" }, { "-0", "0" }, { "1.50", "1.5" }, { "100", "100" }, { "1e2", "100" },
        { "12345678901234567890123", "12345678901234567890123" }, { "0.001", "0.001" },
        { "-2.5e-3", "-0.0025" }, { "1e400", "1E+400" }, { "3E-60", "3E-60" },
    };
    // Each input must parse and print in one fixed form: fractional trailing zeros and the sign of
    // zero are dropped, small exponents are written out, and very large or small ones stay in E
    // notation, so 1e400 prints as 1E+400.
    for (auto& c : cases) {
        auto d = Decimal::parse(c.in);
        ASSERT_TRUE(d) << c.in;
        EXPECT_EQ(d->toString(), c.out) << c.in;
    }
    // Refused: empty text, a bare sign, a point with no digit on one side, an exponent with no
    // digits, hex, and trailing space.
    for (const char* bad : { "", "-", "1.", ".5", "1e", "1e+", "0x10", "1 " })
        EXPECT_FALSE(Decimal::parse(bad)) << bad;
    EXPECT_LT(*Decimal::parse("-3"), *Decimal::parse("-2.5"));
    EXPECT_GT(*Decimal::parse("10"), *Decimal::parse("9.99"));
    // UINT64_MAX (2^64 - 1) converts, while the next number up gives an empty optional.
    EXPECT_EQ(Decimal::parse("18446744073709551615")->toUInt64(), UINT64_MAX);
    EXPECT_FALSE(Decimal::parse("18446744073709551616")->toUInt64());
    EXPECT_EQ(Decimal::parse("-9223372036854775808")->toInt64(), INT64_MIN);
    // An exponent too large for int64 still parses, but the value cannot convert to an integer.
    EXPECT_FALSE(Decimal::parse("1e99999999999999999999")->toInt64());
    EXPECT_DOUBLE_EQ(Decimal::parse("0.1")->toDouble(), 0.1);
}

TEST(Value, LargeDictionariesFindEveryKeyAfterGrowthAndErasure)
{
    pf::Dictionary d;
    for (int i = 0; i < 40; ++i)
        d.set("k" + std::to_string(i), i);
    // Every third key from k0 to k39 is erased, 14 in all, leaving holes among the survivors.
    for (int i = 0; i < 40; i += 3)
        EXPECT_TRUE(d.erase("k" + std::to_string(i)));
    // A second erase of a key already gone reports false.
    EXPECT_FALSE(d.erase("k0"));
    for (int i = 0; i < 40; ++i) {
        const Value* v = d.find("k" + std::to_string(i));
        if (i % 3 == 0)
            EXPECT_EQ(v, nullptr) << i;
        else
            ASSERT_TRUE(v && *v == Value(i)) << i;
    }
    // Assigning through operator[] to an existing key keeps its place. k1 is first because k0 was
    // erased.
    d["k1"] = Value("changed");
    EXPECT_EQ(d.get("k1"), Value("changed"));
    EXPECT_EQ(d.keys().front(), "k1");
}

namespace {

// Distinct keys that are hard to tell apart: a shared first eight bytes, a zero byte inside,
// lengths from 0 up, long enough to be held outside the string.
std::string awkwardKey(int i)
{
    // i % 4 picks a key shape. Case 2 gives the empty key only for i == 2 and bare digits
    // otherwise.
    switch (i % 4) {
    case 0: return "sharedprefix" + std::to_string(i);
    // The two-argument constructor keeps the zero byte, which a plain literal would end the string
    // at.
    case 1: return std::string("k\0", 2) + std::to_string(i);
    case 2: return i == 2 ? std::string() : std::to_string(i);
    default: return std::string(20, 'L') + std::to_string(i);
    }
}

using Model = std::vector<std::pair<std::string, int>>;

// The dictionary holds the model's entries in its order, finds each of them, and finds no other.
void expectHolds(const pf::Dictionary& d, const Model& model, const std::string& where)
{
    ASSERT_EQ(d.size(), model.size()) << where;
    std::vector<std::string> keys;
    for (const auto& [key, value] : model) {
        keys.push_back(key);
        const Value* found = d.find(key);
        ASSERT_TRUE(found) << where << ": key " << key;
        EXPECT_EQ(*found, Value(value)) << where << ": key " << key;
    }
    EXPECT_EQ(d.keys(), keys) << where;
    // Probe keys that share prefixes with stored ones, including a bare "sharedprefix" and "k".
    // Each must be absent unless the model holds it.
    for (const std::string& missing : { awkwardKey(1000), awkwardKey(1001), awkwardKey(1003), std::string("sharedprefix"), std::string("k") }) {
        if (std::find(keys.begin(), keys.end(), missing) == keys.end()) {
            EXPECT_EQ(d.find(missing), nullptr) << where << ": key " << missing;
        }
    }
}

void changeModel(Model& model, const std::string& added, int value, size_t erased)
{
    model.emplace_back(added, value);
    // The append comes first, so erased indexes the model as it stood before the new key was
    // added.
    model.erase(model.begin() + std::ptrdiff_t(erased));
}

} // namespace

// Lookups answer the same whichever way a dictionary was made (set one by one, taken from a
// reader's stack with keys given again, made in a tree's arena), below, at and past the size from
// which it keeps an index; and a copy, changed, or assigned and changed, leaves the original as it
// was, both finding every key.
TEST(Value, DictionaryLookupsHoldAcrossWaysSizesCopiesAndChanges)
{
    enum class Way { Set, Take, TakeWithRepeats, Tree };
    for (Way way : { Way::Set, Way::Take, Way::TakeWithRepeats, Way::Tree }) {
        for (int size : { 0, 1, 2, 7, 11, 12, 13, 40 }) {
            const std::string where = "way " + std::to_string(int(way)) + ", size " + std::to_string(size);
            Model model;
            // The stack starts with one unrelated entry, and each taker is given start index 1, so
            // it must take only the entries above it and leave "below" in place.
            std::vector<pf::Dictionary::Entry> stack { { "below", Value(-1) } };
            for (int i = 0; i < size; ++i) {
                model.emplace_back(awkwardKey(i), i);
                stack.emplace_back(awkwardKey(i), Value(i));
            }
            if (way == Way::TakeWithRepeats) {
                // A key given again keeps its place and takes the last value.
                for (int i = 0; i < size; i += 2) {
                    model[size_t(i)].second = 100 + i;
                    // Repeats are pushed after all the originals; the model keeps its order and
                    // only updates the values.
                    stack.emplace_back(awkwardKey(i), Value(100 + i));
                }
            }
            pf::ValueTreeBuilder builder;
            Value holder;
            pf::Dictionary made;
            switch (way) {
            case Way::Set:
                for (const auto& [key, value] : model)
                    made.set(key, value);
                break;
            case Way::Take:
            case Way::TakeWithRepeats: made = pf::Dictionary::takeEntries(stack, 1); break;
            case Way::Tree: holder = builder.dictionary(stack, 1); break;
            }
            // finish is called for every way, though only Way::Tree used the builder.
            builder.finish();
            if (way != Way::Set) {
                ASSERT_EQ(stack.size(), 1u) << where;
                EXPECT_EQ(stack[0].first, "below") << where;
            }
            const pf::Dictionary& d = way == Way::Tree ? holder.dictionary() : made;
            expectHolds(d, model, where);

            if (size == 0)
                continue;
            const Model original = model;
            pf::Dictionary copy = d;
            // awkwardKey(0) is the first key in the model, so the change model adds 1000 at the
            // end and erases index 0.
            copy.set(awkwardKey(1000), 1000);
            EXPECT_TRUE(copy.erase(awkwardKey(0)));
            Model changed = original;
            changeModel(changed, awkwardKey(1000), 1000, 0);
            expectHolds(copy, changed, where + ", copy changed");
            expectHolds(d, original, where + ", original of the copy");

            // assigned starts with an entry of its own, which the assignment must replace.
            pf::Dictionary assigned { { "before", 1 } };
            assigned = copy;
            assigned[awkwardKey(1001)] = 1001;
            // For size 1, awkwardKey(0) is the only key and it is already gone from copy, so only
            // then may the erase fail.
            EXPECT_TRUE(assigned.erase(awkwardKey(size - 1)) || size == 1);
            Model assignedModel = changed;
            assignedModel.emplace_back(awkwardKey(1001), 1001);
            if (size > 1)
                assignedModel.erase(assignedModel.end() - 3);
            expectHolds(assigned, assignedModel, where + ", assigned and changed");
            expectHolds(copy, changed, where + ", copy after the assignment");

            // holder is null for every way but Tree, so a Value is made from d there. For Tree it
            // shares the builder's dictionary, which the set below must not change.
            Value shared = holder.isNull() ? Value(d) : holder;
            shared.mutableDictionary().set(awkwardKey(1003), 1003);
            Model sharedModel = original;
            sharedModel.emplace_back(awkwardKey(1003), 1003);
            expectHolds(shared.dictionary(), sharedModel, where + ", value changed");
            expectHolds(d, original, where + ", original of the value");
            // Subscripting the Value must agree with the dictionary's find for every key.
            for (const auto& [key, value] : sharedModel)
                EXPECT_EQ(shared[key], Value(value)) << where << ": key " << key;
        }
    }
}

TEST(Value, DecimalsKeepEveryDigitWhateverTheirSize)
{
    // 1e-30000 and 1e40000 lie far outside a double's range, and the last text has more digits
    // than a double keeps, so the Value must keep the whole Decimal.
    for (const char* text : { "0.5", "-12.25", "1234567890123456789", "9999999999999999999", "12345678901234567890",
             "1e-30000", "1e40000", "-0.000000000000000000000000000001", "3.14159265358979323846264338327950288" }) {
        Value v(*Decimal::parse(text));
        EXPECT_EQ(v.decimalValue(), *Decimal::parse(text)) << text;
        EXPECT_EQ(v, Value(*Decimal::parse(text))) << text;
    }
    EXPECT_EQ(Value(*Decimal::parse("12.5")).doubleValue(), 12.5);
    EXPECT_EQ(Value(*Decimal::parse("-7e2")).int64Value(), -700);
    // 0.1 reads true, so boolValue tests for nonzero rather than truncating to an integer first.
    EXPECT_TRUE(Value(*Decimal::parse("0.1")).boolValue());
    EXPECT_FALSE(Value(*Decimal::parse("0.0")).boolValue());
}

// A plain number's text read without making a Decimal gives the same value, digits, sign and
// exponent as Decimal::parse; what Decimal::parse refuses is refused.
TEST(Value, DecimalTextReadsAsDecimalParseReadsIt)
{
    // The list includes texts that parse refuses ("1.", ".5", "-.5", "1.5x", "", "-", "abc"),
    // which decimalWithText must refuse too.
    for (const char* text : { "0", "-0", "-0.0", "7", "-12.50", "0.005", "100", "1234567890.123456789", "9999999999999999999",
             "18446744073709551615", "12345678901234567890.5", "1e3", "-2.5E-7", "1.", ".5", "-.5", "00012", "1.5x", "", "-", "abc" }) {
        std::optional<Value> read = Value::decimalWithText(text);
        std::optional<Decimal> parsed = Decimal::parse(text);
        ASSERT_EQ(read.has_value(), parsed.has_value()) << text;
        if (!parsed)
            continue;
        EXPECT_EQ(read->type(), Value::Type::Decimal) << text;
        EXPECT_EQ(read->decimalValue().toString(), parsed->toString()) << text;
        EXPECT_EQ(*read, Value(*parsed)) << text;
        bool negative[2] = {}, inlined[2] = {};
        std::uint64_t mantissa[2] = {};
        std::int64_t exponent[2] = {};
        // inlineDecimalParts reports whether sign, 64-bit mantissa and exponent hold the value,
        // and fills them. The text reader and the Decimal route must agree on all four.
        inlined[0] = read->inlineDecimalParts(negative[0], mantissa[0], exponent[0]);
        inlined[1] = Value(*parsed).inlineDecimalParts(negative[1], mantissa[1], exponent[1]);
        EXPECT_EQ(inlined[0], inlined[1]) << text;
        EXPECT_EQ(negative[0], negative[1]) << text;
        EXPECT_EQ(mantissa[0], mantissa[1]) << text;
        EXPECT_EQ(exponent[0], exponent[1]) << text;
    }
    // -1250 × 10^-2 = -12.5.
    EXPECT_EQ(Value::decimalFromParts(true, 1250, -2), Value(*Decimal::parse("-12.5")));
    // An exponent of 40000 still builds a value equal to the parsed Decimal.
    EXPECT_EQ(Value::decimalFromParts(false, 5, 40000).decimalValue(), *Decimal::parse("5e40000"));
}

// Strings live in the value itself and containers in a shared box: copies, moves and assignments
// from inside a value's own tree leave every other value as it was.
TEST(Value, CopiesMovesAndAssignmentsKeepValuesApart)
{
    const std::string longText(100, 'x');
    Value text(longText);
    Value copy = text;
    Value moved = std::move(copy);
    EXPECT_EQ(moved.string(), longText);
    EXPECT_TRUE(copy.isNull()); // NOLINT(bugprone-use-after-move): a moved-from value is null
    const Value& same = text;
    // Self-assignment through a reference must keep the text.
    text = same;
    EXPECT_EQ(text.string(), longText);

    Value tree = Value::makeDictionary({ { "inner", Value::makeDictionary({ { "leaf", longText } }) }, { "list", Value::makeArray({ 1, "two" }) } });
    Value shared = tree;
    // The right side lives inside the left side's own tree, yet the result must equal the inner
    // dictionary while shared keeps the full tree.
    tree = tree["inner"]; // a value assigned from inside its own tree
    EXPECT_EQ(tree, Value::makeDictionary({ { "leaf", longText } }));
    EXPECT_EQ(shared["inner"]["leaf"].string(), longText);
    Value list = shared["list"];
    list.mutableArray().push_back(3);
    EXPECT_EQ(list.count(), 3u);
    EXPECT_EQ(shared["list"].count(), 2u) << "a shared box is copied before it is changed";
    // shared takes a value moved out of a slot of its own dictionary.
    shared = std::move(shared.mutableDictionary()["list"]);
    EXPECT_EQ(shared, Value::makeArray({ 1, "two" }));
    Value big(*Decimal::parse("123456789012345678901234567890"));
    Value bigCopy = big;
    // Replacing big with text must leave the copy's decimal digits whole.
    big = Value("now a string");
    EXPECT_EQ(bigCopy.decimalValue().toString(), "123456789012345678901234567890");
}

// Readers gather the members of nested objects on one stack; each object takes its own, a key
// given twice keeping its first place and its last value.
TEST(Value, DictionaryTakesItsEntriesFromTheStack)
{
    std::vector<pf::Dictionary::Entry> stack = { { "outer", 1 }, { "a", 1 }, { "b", "two" }, { "a", 3 } };
    // Entries from index 1 up are taken. "a" given twice keeps its first place and takes the value
    // 3.
    pf::Dictionary inner = pf::Dictionary::takeEntries(stack, 1);
    EXPECT_EQ(inner.keys(), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(inner.get("a"), Value(3));
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0].first, "outer");
}
