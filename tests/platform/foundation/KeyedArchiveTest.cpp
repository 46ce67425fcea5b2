/*
 * Tests the keyed archiver and unarchiver. A value tree is written as a binary property list
 * holding $archiver, $version, $top and an $objects table whose entries refer to each other by
 * UID. It is read back only if every class it names is in the caller's allowed set. RawArchive and
 * the small builders below assemble such tables node by node through the plist C API, so that
 * malformed archives can be fed to the unarchiver. A failed read must report kReadCorruptError,
 * and a failed write kWriteInvalidError.
 */
#include "platform/foundation/KeyedArchive.h"

#include "platform/foundation/PlistNode.h"
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using pf::ArchivedObject;
using pf::Data;
using pf::Error;
using pf::KeyedArchiver;
using pf::KeyedUnarchiver;
using pf::PlistNode;
using pf::Value;

namespace {

// The classes the shared identifier record needs: its dictionary and its date. Its strings pass
// without being named.
const std::set<std::string> kRecordClasses { "NSDictionary", "NSDate" };

// The date's half second checks that fractional seconds survive a round trip.
Value sharedIdentifierRecord()
{
    return Value::makeDictionary({
        { "SharedUDID", "0123456789abcdef0123456789abcdef01234567" },
        { "SharedUDID_appUID", "6F9619FF-8B86-D011-B42D-00C04FC964FF" },
        { "SharedUDID_slot", "org.SharedUDID.slot.0" },
        { "SharedUDID_createdTS", Value(pf::Date(1765562400.5)) },
    });
}

// Thin wrapper so that tests can leave out the error out-parameter.
std::optional<Value> unarchive(const Data& data, const std::set<std::string>& allowed, Error* error = nullptr)
{
    return KeyedUnarchiver::unarchiveObjectWithData(data, allowed, error);
}

// Builds archives by hand, object by object, to make the damaged ones no archiver would write.
// Objects are numbered from 1 ("$null" is 0); the root refers to object 1 unless told otherwise.
struct RawArchive {
    std::vector<std::function<plist_t()>> objects;
    // A UID pointing at the first built object, index 1, because index 0 holds firstObject.
    std::function<plist_t()> root = [] { return plist_new_uid(1); };
    const char* archiver = "NSKeyedArchiver";
    std::uint64_t version = 100000;
    const char* firstObject = "$null";

    // Builds the $objects list in order, so objects[i] gets UID i + 1. Every builder runs again on
    // each build and makes fresh nodes. release hands the list and the top dictionary to the
    // parent that now owns them. The serialized result is dereferenced directly, so building must
    // succeed.
    Data build() const
    {
        PlistNode list(plist_new_array());
        plist_array_append_item(list.get(), plist_new_string(firstObject));
        for (const auto& make : objects)
            plist_array_append_item(list.get(), make());
        PlistNode top(plist_new_dict());
        plist_dict_set_item(top.get(), "root", root());
        PlistNode archive(plist_new_dict());
        plist_dict_set_item(archive.get(), "$archiver", plist_new_string(archiver));
        plist_dict_set_item(archive.get(), "$version", plist_new_uint(version));
        plist_dict_set_item(archive.get(), "$top", top.release());
        plist_dict_set_item(archive.get(), "$objects", list.release());
        return *archive.serialize(pf::PropertyListFormat::Binary, nullptr);
    }
};

// Sets only $classname with no $classes list, unlike the entries the archiver writes, so the
// reader must accept a bare class name.
plist_t classEntry(const char* name)
{
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, "$classname", plist_new_string(name));
    return entry;
}

plist_t uidList(std::initializer_list<std::uint64_t> uids)
{
    plist_t list = plist_new_array();
    for (auto u : uids)
        plist_array_append_item(list, plist_new_uid(u));
    return list;
}

// An object of the class at classUID, with the given entries.
std::function<plist_t()> object(std::uint64_t classUID, std::vector<std::pair<const char*, std::function<plist_t()>>> entries)
{
    // Entries are captured by copy, so the builder can run again; each run makes a new dictionary
    // with $class set first.
    return [=] {
        plist_t node = plist_new_dict();
        plist_dict_set_item(node, "$class", plist_new_uid(classUID));
        for (const auto& [key, make] : entries)
            plist_dict_set_item(node, key, make());
        return node;
    };
}

std::function<plist_t()> array(std::uint64_t classUID, std::initializer_list<std::uint64_t> items)
{
    // Copied because the initializer_list's backing array ends with this call, while the builder
    // runs later.
    std::vector<std::uint64_t> copy(items);
    return object(classUID, { { "NS.objects", [copy] {
                                   plist_t list = plist_new_array();
                                   for (auto u : copy)
                                       plist_array_append_item(list, plist_new_uid(u));
                                   return list;
                               } } });
}

std::function<plist_t()> string(const char* s)
{
    // Captures only the pointer, so s must outlive the builder; every caller passes a string
    // literal.
    return [s] { return plist_new_string(s); };
}

std::function<plist_t()> named(const char* className)
{
    return [className] { return classEntry(className); };
}

} // namespace

TEST(KeyedArchive, RecordRoundTripsInThePlatformLayout)
{
    Value record = sharedIdentifierRecord();
    Error error;
    auto data = KeyedArchiver::archivedDataWithRootObject(record, &error);
    // In the written layout, object 0 is $null, the root dictionary keeps its four keys and four
    // values as UID lists, and its $class UID leads to the class entry.
    ASSERT_TRUE(data) << error.localizedDescription();

    pf::PropertyListFormat format {};
    Value layout = pf::PropertyList::propertyListWithData(*data, &error, &format);
    EXPECT_EQ(format, pf::PropertyListFormat::Binary);
    EXPECT_EQ(layout["$archiver"], Value("NSKeyedArchiver"));
    EXPECT_EQ(layout["$version"], Value(100000));
    EXPECT_EQ(layout["$objects"][0], Value("$null"));
    // Once the plist is read back as a Value, a UID appears as a dictionary holding CF$UID.
    const Value& rootUID = layout["$top"]["root"]["CF$UID"];
    ASSERT_TRUE(rootUID.isInteger());
    const Value& rootObject = layout["$objects"][size_t(rootUID.uint64Value())];
    EXPECT_EQ(rootObject["NS.keys"].count(), 4u);
    EXPECT_EQ(rootObject["NS.objects"].count(), 4u);
    const Value& classEntryValue = layout["$objects"][size_t(rootObject["$class"]["CF$UID"].uint64Value())];
    EXPECT_EQ(classEntryValue["$classname"], Value("NSDictionary"));
    // The written class entry lists the class name followed by its ancestor.
    EXPECT_EQ(classEntryValue["$classes"], Value::makeArray({ "NSDictionary", "NSObject" }));

    auto back = unarchive(*data, kRecordClasses, &error);
    ASSERT_TRUE(back) << error.localizedDescription();
    EXPECT_EQ(*back, record);
    // Keys keep their order through the round trip, not just the same set.
    EXPECT_EQ(back->dictionary().keys(), record.dictionary().keys());
}

TEST(KeyedArchive, EveryValueKindAndCustomObjectsRoundTrip)
{
    ArchivedObject inner { "PelodrinSlot", { { "index", 7 }, { "name", "org.SharedUDID.slot.7" } } };
    ArchivedObject outer { "PelodrinRecord",
                           {
                               { "slot", inner.toValue() },
                               { "count", std::numeric_limits<unsigned long long>::max() },
                               { "ratio", 0.25 },
                               { "enabled", true },
                               { "$dollar", "a field whose name starts with $" },
                               { "tags", Value::makeArray({ "甲", "乙", Value(), Value::makeArray({}) }) },
                               { "missing", Value() },
                           } };
    Value tree = Value::makeArray({
        outer.toValue(),
        -5,
        "拼音",
        "拼音", // the same string twice is stored once
        Value(Data { 0, 0xFF }),
        Value(Data {}),
        Value(pf::Dictionary {}),
        Value::makeDictionary({ { "nested", Value::makeDictionary({ { "deeper", Value(pf::Date(0.0)) } }) } }),
    });
    // The two custom class names are added to the plain property list classes.
    auto allowed = KeyedUnarchiver::propertyListClasses();
    allowed.insert({ "PelodrinRecord", "PelodrinSlot" });
    Error error;
    auto data = KeyedArchiver::archivedDataWithRootObject(tree, &error);
    ASSERT_TRUE(data) << error.localizedDescription();
    auto back = unarchive(*data, allowed, &error);
    ASSERT_TRUE(back) << error.localizedDescription();
    EXPECT_EQ(*back, tree);
    auto decoded = ArchivedObject::fromValue((*back)[0]);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->className, "PelodrinRecord");
    // The largest unsigned 64-bit value keeps its unsigned type through the round trip.
    EXPECT_EQ(decoded->fields.get("count").type(), Value::Type::UInt);
    EXPECT_EQ(ArchivedObject::fromValue(decoded->fields.get("slot"))->fields.get("index"), Value(7));

    // Null, string and integer roots decode even when no classes are allowed at all.
    for (const Value& root : { Value(), Value("just a string"), Value(3) }) {
        auto single = unarchive(*KeyedArchiver::archivedDataWithRootObject(root), {});
        ASSERT_TRUE(single) << root.description();
        EXPECT_EQ(*single, root);
    }
}

TEST(KeyedArchive, RefusesClassesTheCallerDidNotName)
{
    ArchivedObject custom { "PelodrinRecord", { { "value", 1 } } };
    struct Case {
        const char* what;
        Value root;
        std::set<std::string> allowed;
        const char* refused;
    } cases[] = {
        { "a date inside an allowed dictionary", sharedIdentifierRecord(), { "NSDictionary" }, "NSDate" },
        { "a dictionary at the root", sharedIdentifierRecord(), { "NSDate" }, "NSDictionary" },
        { "an array when only custom objects are allowed", Value::makeArray({ custom.toValue() }), { "PelodrinRecord" }, "NSArray" },
        { "a custom class", Value::makeArray({ custom.toValue() }), KeyedUnarchiver::propertyListClasses(), "PelodrinRecord" },
    };
    for (const auto& c : cases) {
        Error error;
        // Each archive is well formed, so the refusal can only come from the class check. A nested
        // date is refused even inside an allowed dictionary, and a root array is refused even when
        // its custom element is allowed.
        EXPECT_FALSE(unarchive(*KeyedArchiver::archivedDataWithRootObject(c.root), c.allowed, &error)) << c.what;
        EXPECT_EQ(error.code, KeyedUnarchiver::kReadCorruptError) << c.what;
        // The message quotes the name of the refused class.
        EXPECT_NE(error.localizedDescription().find(std::string("\"") + c.refused + "\""), std::string::npos)
            << c.what << ": " << error.localizedDescription();
    }
}

TEST(KeyedArchive, ArchivingWhatAnArchiveCannotHoldFails)
{
    // Starting from an empty array and wrapping it kMaximumDepth + 2 more times goes past the
    // depth limit.
    Value tooDeep = Value::makeArray({});
    for (int i = 0; i < pf::PropertyList::kMaximumDepth + 2; ++i)
        tooDeep = Value::makeArray({ tooDeep });
    // Text that is not valid UTF-8, as a value or as a key made of a lone lead byte, cannot be
    // written. Neither can an object with an empty class name or a tree deeper than the limit.
    const Value cases[] = {
        Value(std::string("\xff")),
        Value::makeDictionary({ { std::string("\xc3"), 1 } }),
        ArchivedObject { "", {} }.toValue(),
        tooDeep,
    };
    for (const Value& v : cases) {
        Error error;
        EXPECT_FALSE(KeyedArchiver::archivedDataWithRootObject(v, &error));
        EXPECT_EQ(error.code, pf::PropertyList::kWriteInvalidError);
    }
}

TEST(KeyedArchive, DamagedArchivesGiveAClearError)
{
    auto withObjects = [](std::vector<std::function<plist_t()>> objects) {
        RawArchive a;
        a.objects = std::move(objects);
        return a;
    };
    // Worked example: chain(2) gives root UID 2, arrays at 2 and 3 pointing to 3 and 4, and the
    // string at 4. Every array uses the class entry at 1.
    auto chain = [&](int levels) {
        // object 1 is the class; objects 2.. each an array holding the next; the last a string.
        RawArchive a;
        a.root = [] { return plist_new_uid(2); };
        a.objects.push_back(named("NSArray"));
        for (int i = 0; i < levels; ++i)
            a.objects.push_back(array(1, { std::uint64_t(i + 3) }));
        a.objects.push_back(string("bottom"));
        return a;
    };
    // A sound archive, cut short for the truncated case.
    Data valid = *KeyedArchiver::archivedDataWithRootObject(sharedIdentifierRecord());

    // The cases damage the envelope (format, archiver name, version, first object, root) and the
    // references (out of range, UID 0 of $null, cycles of one or two arrays). Others damage class
    // entries and container shapes: non-list or non-UID elements, key and value counts that
    // differ, and keys that are not strings or are reserved. The rest cover a date given as text,
    // custom fields that hold lists or are named $class (stored as $$class), bare UIDs or arrays
    // as objects, and nesting past the limit.
    struct Case {
        const char* what;
        Data bytes;
    } cases[] = {
        { "garbage", pf::dataFromString("not an archive at all") },
        { "truncated", Data(valid.begin(), valid.end() - 10) },
        { "a property list that is not a dictionary", *pf::PropertyList::dataWithPropertyList(Value::makeArray({ 1 }), pf::PropertyListFormat::Binary) },
        { "another archiver", [&] { auto a = withObjects({ string("x") }); a.archiver = "SomethingElse"; return a.build(); }() },
        { "another version", [&] { auto a = withObjects({ string("x") }); a.version = 7; return a.build(); }() },
        { "objects not starting with $null", [&] { auto a = withObjects({ string("x") }); a.firstObject = "x"; return a.build(); }() },
        { "root that is not a UID", [&] { auto a = withObjects({ string("x") }); a.root = [] { return plist_new_uint(1); }; return a.build(); }() },
        { "root UID out of range", [&] { auto a = withObjects({ string("x") }); a.root = [] { return plist_new_uid(99); }; return a.build(); }() },
        { "element UID out of range", withObjects({ array(2, { 50 }), named("NSArray") }).build() },
        { "array containing itself", withObjects({ array(2, { 1 }), named("NSArray") }).build() },
        { "two arrays containing each other", withObjects({ array(3, { 2 }), array(3, { 1 }), named("NSArray") }).build() },
        { "class UID out of range", withObjects({ array(40, {}) }).build() },
        { "class UID of $null", withObjects({ array(0, {}) }).build() },
        { "class entry without a name", withObjects({ array(2, {}), [] { return plist_new_dict(); } }).build() },
        { "class entry that is a string", withObjects({ array(2, {}), string("NSArray") }).build() },
        { "object without a class", withObjects({ [] { return plist_new_dict(); } }).build() },
        { "elements that are not a list", withObjects({ object(2, { { "NS.objects", string("x") } }), named("NSArray") }).build() },
        { "element that is not a UID", withObjects({ object(2, { { "NS.objects", [] { plist_t l = plist_new_array(); plist_array_append_item(l, plist_new_uint(1)); return l; } } }), named("NSArray") }).build() },
        { "keys and values of different counts", withObjects({ object(2, { { "NS.keys", [] { return uidList({ 3 }); } }, { "NS.objects", [] { return uidList({}); } } }), named("NSDictionary"), string("k") }).build() },
        { "key that is not a string", withObjects({ object(2, { { "NS.keys", [] { return uidList({ 3 }); } }, { "NS.objects", [] { return uidList({ 3 }); } } }), named("NSDictionary"), [] { return plist_new_uint(5); } }).build() },
        { "dictionary with the reserved key $class", withObjects({ object(2, { { "NS.keys", [] { return uidList({ 3 }); } }, { "NS.objects", [] { return uidList({ 3 }); } } }), named("NSDictionary"), string("$class") }).build() },
        { "date whose time is text", withObjects({ object(2, { { "NS.time", string("yesterday") } }), named("NSDate") }).build() },
        { "custom field holding a list in place", withObjects({ object(2, { { "list", [] { return plist_new_array(); } } }), named("PelodrinRecord") }).build() },
        { "custom field named $class", withObjects({ object(2, { { "$$class", string("x") } }), named("PelodrinRecord") }).build() },
        { "object that is a bare UID", withObjects({ [] { return plist_new_uid(1); } }).build() },
        { "object that is a bare array", withObjects({ [] { return plist_new_array(); } }).build() },
        { "nesting deeper than the limit", chain(pf::PropertyList::kMaximumDepth + 5).build() },
    };
    // PelodrinRecord is allowed so that the custom-object cases fail because of their damage, not
    // because of the class check.
    auto allowed = KeyedUnarchiver::propertyListClasses();
    allowed.insert("PelodrinRecord");
    for (const auto& c : cases) {
        Error error;
        EXPECT_FALSE(unarchive(c.bytes, allowed, &error)) << c.what;
        EXPECT_EQ(error.domain, pf::kCocoaErrorDomain) << c.what;
        EXPECT_EQ(error.code, KeyedUnarchiver::kReadCorruptError) << c.what;
        // Every kind of damage is reported the same way: kCocoaErrorDomain, the read-corrupt code,
        // and a message mentioning a keyed archive.
        EXPECT_NE(error.localizedDescription().find("keyed archive"), std::string::npos) << c.what << ": " << error.localizedDescription();
    }
    // The hand-made layout itself is sound: the same chain within the limit decodes.
    auto shallow = unarchive(chain(10).build(), allowed);
    ASSERT_TRUE(shallow);
    // chain(10) nests ten arrays, so ten subscripts reach the string.
    EXPECT_EQ((*shallow)[0][0][0][0][0][0][0][0][0][0], Value("bottom"));
}

TEST(KeyedArchive, SharedObjectsAreDecodedOnce)
{
    // Sixty levels of arrays, each holding the next twice: 2^60 paths, one object per level.
    RawArchive a;
    a.root = [] { return plist_new_uid(2); };
    a.objects.push_back(named("NSArray"));
    const int levels = 60;
    for (int i = 0; i < levels; ++i)
        a.objects.push_back(array(1, { std::uint64_t(i + 3), std::uint64_t(i + 3) }));
    a.objects.push_back(string("leaf"));
    Error error;
    // Decoding every path separately would take about 2^60 steps, so this only finishes if each
    // object is decoded once and then shared.
    auto v = unarchive(a.build(), { "NSArray" }, &error);
    ASSERT_TRUE(v) << error.localizedDescription();
    Value leaf = *v;
    for (int i = 0; i < levels; ++i)
        leaf = leaf[1];
    EXPECT_EQ(leaf, Value("leaf"));
}
