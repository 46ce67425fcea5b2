#include "platform/foundation/ValueTreeBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using pf::Decimal;
using pf::Value;
using pf::ValueTreeBuilder;

namespace {

const std::string kLong(64, 'x'); // a string held outside the value

// {"name": <long>, "list": [1, <long>, {"deep": [true]}], "big": <decimal kept whole>} made by a
// builder, the way a reader makes it.
Value buildSample(ValueTreeBuilder& builder)
{
    std::vector<Value> elements;
    std::vector<pf::Dictionary::Entry> members;
    elements.emplace_back(true);
    Value deepList = builder.array(elements, 0);
    members.emplace_back("deep", std::move(deepList));
    Value deep = builder.dictionary(members, 0);
    elements.emplace_back(1);
    elements.emplace_back(kLong);
    elements.push_back(std::move(deep));
    Value list = builder.array(elements, 0);
    members.emplace_back("name", kLong);
    members.emplace_back("list", std::move(list));
    members.emplace_back("big", *Decimal::parse("123456789012345678901234567890.5"));
    return builder.dictionary(members, 0);
}

Value heapSample()
{
    return Value::makeDictionary({ { "name", kLong },
        { "list", Value::makeArray({ 1, kLong, Value::makeDictionary({ { "deep", Value::makeArray({ true }) } }) }) },
        { "big", *Decimal::parse("123456789012345678901234567890.5") } });
}

} // namespace

// A tree from the builder is an ordinary value: it compares, copies and changes as one made on the
// heap, and its parts live on after the tree and the builder are gone (the arena with them).
TEST(ValueTreeBuilder, TreesReadCopyAndChangeAsAnyValue)
{
    Value part;
    Value changed;
    {
        ValueTreeBuilder builder;
        Value tree = buildSample(builder);
        builder.finish();
        EXPECT_EQ(tree, heapSample());
        EXPECT_EQ(tree["list"][2]["deep"][0], Value(true));
        EXPECT_EQ(tree["big"].decimalValue().toString(), "123456789012345678901234567890.5");
        part = tree["list"];

        changed = tree;
        changed.mutableDictionary()["name"] = "short";
        changed.mutableDictionary()["list"].mutableArray().push_back(2);
        changed.mutableDictionary()["list"].mutableArray()[2].mutableDictionary().erase("deep");
        EXPECT_EQ(tree, heapSample()) << "a change copies the arena's container first";
        pf::Array copied = tree["list"].array();
        copied.emplace_back("more");
        EXPECT_EQ(copied.size(), 4u);
        EXPECT_EQ(tree["list"].count(), 3u);
    }
    EXPECT_EQ(part, heapSample()["list"]);
    EXPECT_EQ(changed["name"], Value("short"));
    EXPECT_EQ(changed["list"], Value::makeArray({ 1, kLong, Value::makeDictionary({}), 2 }));
}

// Containers placed in the tree that were made elsewhere (on the heap, by another builder) are held
// by it and let go with it; a key given again lets go of its first value. The sanitizer build sees
// any leak or double free.
TEST(ValueTreeBuilder, HoldsAndLetsGoOfWhatCameFromElsewhere)
{
    ValueTreeBuilder other;
    std::vector<Value> otherElements { Value(kLong) };
    Value foreign = other.array(otherElements, 0);
    other.finish();

    Value tree;
    {
        ValueTreeBuilder builder;
        std::vector<Value> elements { Value(1) };
        Value replaced = builder.array(elements, 0);
        std::vector<pf::Dictionary::Entry> members;
        members.emplace_back("heap", Value::makeArray({ kLong }));
        members.emplace_back("foreign", foreign);
        members.emplace_back("twice", std::move(replaced));
        members.emplace_back("twice", kLong);
        tree = builder.dictionary(members, 0);
    }
    EXPECT_EQ(tree.dictionary().keys(), (std::vector<std::string> { "heap", "foreign", "twice" }));
    EXPECT_EQ(tree["twice"], Value(kLong));
    EXPECT_EQ(tree["foreign"], foreign);
    foreign = Value();
    Value keptForeign = tree["foreign"];
    tree = Value();
    EXPECT_EQ(keptForeign[0], Value(kLong));
}

// A read that fails leaves containers on the reader's stacks: let go before or after the builder
// ends the tree, they free the arena; a tree of many containers and a large array spans chunks, and
// a dictionary large enough for an index finds each key.
TEST(ValueTreeBuilder, PartialAndLargeTreesFreeTheirArena)
{
    // 0: the stack is cleared after the builder ends the tree, 1: before, 2: all of it is adopted
    // into one array (a copy of a container among them) that outlives the builder.
    for (int mode : { 0, 1, 2 }) {
        Value kept;
        {
            ValueTreeBuilder builder;
            std::vector<Value> elements { Value(kLong) };
            Value first = builder.array(elements, 0);
            elements.push_back(first);
            elements.push_back(std::move(first));
            Value outer = builder.array(elements, 1);
            elements.push_back(std::move(outer));
            if (mode == 1)
                elements.clear();
            if (mode == 2)
                kept = builder.array(elements, 0);
            builder.finish();
            elements.clear();
        }
        if (mode == 2) {
            EXPECT_EQ(kept, Value::makeArray({ Value::makeArray({ kLong }), Value::makeArray({ Value::makeArray({ kLong }) }) }));
        }
    }

    ValueTreeBuilder builder;
    std::vector<Value> rows;
    std::vector<Value> elements;
    std::vector<pf::Dictionary::Entry> members;
    for (int i = 0; i < 20000; ++i) {
        elements.emplace_back(i);
        elements.emplace_back(kLong);
        members.emplace_back("row" + std::to_string(i % 16) + std::string(i % 2 ? 20 : 0, 'k'), builder.array(elements, 0));
        if (members.size() == 16)
            rows.push_back(builder.dictionary(members, 0));
    }
    for (int i = 0; i < 100000; ++i)
        elements.emplace_back(i);
    rows.push_back(builder.array(elements, 0));
    Value tree = builder.array(rows, 0);
    builder.finish();
    ASSERT_EQ(tree.count(), 1251u);
    EXPECT_EQ(tree[1249]["row15" + std::string(20, 'k')][0], Value(19999));
    EXPECT_EQ(tree[0].count(), 16u);
    EXPECT_EQ(tree[1250][99999], Value(99999));
}

// Copies of one tree's parts are made and let go on several threads at once, the last one freeing
// the arena (the thread sanitizer build checks the counting).
TEST(ValueTreeBuilder, PartsCrossThreads)
{
    Value tree;
    {
        ValueTreeBuilder builder;
        tree = buildSample(builder);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        Value mine = tree["list"];
        threads.emplace_back([mine = std::move(mine)]() mutable {
            for (int i = 0; i < 1000; ++i) {
                Value copy = mine[2];
                EXPECT_EQ(copy["deep"][0], Value(true));
            }
            mine = Value();
        });
    }
    tree = Value();
    for (auto& thread : threads)
        thread.join();
}
