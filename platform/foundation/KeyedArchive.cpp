/*
 * Turns a Value tree into a keyed archive and back. The archive is a binary property list holding
 * "$archiver", "$version", "$top" and a flat "$objects" array, whose entries refer to each other
 * by UID, that is, by index. Encoder appends one entry per encoded value, shares strings and class
 * entries, and makes each container take its slot before its contents. Decoder checks the header,
 * then follows references from the root, decoding each UID once, rejecting cycles and accepting
 * only the caller's allowed classes. Classes it does not know become ArchivedObject dictionaries
 * marked by ArchivedObject::kClassKey, and both directions stop at PropertyList::kMaximumDepth.
 */
#include "platform/foundation/KeyedArchive.h"

#include "platform/foundation/PlistNode.h"
#include "platform/foundation/PropertyList.h"

#include <map>
#include <vector>

namespace pf {

namespace {

// Class names the encoder writes for arrays, dictionaries and dates.
constexpr const char* kArrayClass = "NSArray";
constexpr const char* kDictionaryClass = "NSDictionary";
constexpr const char* kDateClass = "NSDate";

// Keys of an object's own fields may not clash with the archive's "$class": the format escapes
// a leading "$" by doubling it.
std::string escapedFieldName(const std::string& name) { return !name.empty() && name[0] == '$' ? "$" + name : name; }

// The field an object's key names, or nullopt for the archive's own entries ("$class").
std::optional<std::string> unescapedFieldName(const std::string& key)
{
    // Examples: "name" gives "name", "$$x" gives "$x", and "$class" or a lone "$" give nullopt.
    if (key.empty() || key[0] != '$')
        return key;
    if (key.size() > 1 && key[1] == '$')
        return key.substr(1);
    return std::nullopt;
}

// Scalars a keyed object stores in place of a reference (as the platform did for its encoded
// integers, booleans and reals).
bool isInlineScalar(const Value& v)
{
    // Every other kind is stored as a reference to an entry of its own in $objects.
    switch (v.type()) {
    case Value::Type::Bool:
    case Value::Type::Int:
    case Value::Type::UInt:
    case Value::Type::Double:
    case Value::Type::Decimal: return true;
    default: return false;
    }
}

// One encoder makes one archive: archive() hands its $objects array over to the result.
class Encoder {
public:
    // Entry 0 is "$null", so UID 0 stands for a null value everywhere in the archive.
    Encoder() : objects_(plist_new_array()) { plist_array_append_item(objects_.get(), plist_new_string("$null")); }

    std::optional<Data> archive(const Value& root, Error* error)
    {
        // The error pointer is kept so that nested helpers can fill it on failure.
        error_ = error;
        auto rootUID = encode(root, 0);
        if (!rootUID)
            return std::nullopt;
        PlistNode top(plist_new_dict());
        plist_dict_set_item(top.get(), "root", plist_new_uid(*rootUID));
        PlistNode archive(plist_new_dict());
        plist_dict_set_item(archive.get(), "$archiver", plist_new_string(KeyedArchiver::kArchiverName));
        // release() gives the array to the archive dictionary, which owns it from then on.
        plist_dict_set_item(archive.get(), "$objects", objects_.release());
        plist_dict_set_item(archive.get(), "$top", top.release());
        plist_dict_set_item(archive.get(), "$version", plist_new_uint(KeyedArchiver::kVersion));
        return archive.serialize(PropertyListFormat::Binary, error);
    }

private:
    // The UID is the array's size before the append: the first value after "$null" gets 1.
    std::uint64_t append(PlistNode node)
    {
        const std::uint64_t uid = plist_array_get_size(objects_.get());
        plist_array_append_item(objects_.get(), node.release());
        return uid;
    }

    // Containers take their place before their elements, as the platform laid them out.
    std::uint64_t reserve() { return append(PlistNode(plist_new_bool(0))); }
    // Puts the finished container in the slot reserve() held, replacing the placeholder.
    void fill(std::uint64_t uid, PlistNode node) { plist_array_set_item(objects_.get(), node.release(), std::uint32_t(uid)); }

    // Each class name gets one entry, whose $classes chain is the name followed by NSObject. Later
    // objects of that class reuse the cached UID.
    std::uint64_t classUID(const std::string& name)
    {
        if (auto found = classes_.find(name); found != classes_.end())
            return found->second;
        PlistNode entry(plist_new_dict());
        plist_dict_set_item(entry.get(), "$classname", plist_new_string(name.c_str()));
        PlistNode chain(plist_new_array());
        plist_array_append_item(chain.get(), plist_new_string(name.c_str()));
        plist_array_append_item(chain.get(), plist_new_string("NSObject"));
        plist_dict_set_item(entry.get(), "$classes", chain.release());
        return classes_[name] = append(std::move(entry));
    }

    PlistNode objectWithClass(const std::string& className)
    {
        PlistNode node(plist_new_dict());
        plist_dict_set_item(node.get(), "$class", plist_new_uid(classUID(className)));
        return node;
    }

    // Answers nullopt so that encode paths can return it directly.
    std::optional<std::uint64_t> fail(const std::string& message)
    {
        if (error_)
            *error_ = PlistNode::writeError(message);
        return std::nullopt;
    }

    // A list of references to the encoded values.
    std::optional<PlistNode> references(const std::vector<const Value*>& values, int depth)
    {
        // Elements are encoded one level deeper than their container, and the first failure
        // abandons the list.
        PlistNode list(plist_new_array());
        for (const Value* v : values) {
            auto uid = encode(*v, depth + 1);
            if (!uid)
                return std::nullopt;
            plist_array_append_item(list.get(), plist_new_uid(*uid));
        }
        return list;
    }

    std::optional<std::uint64_t> encode(const Value& value, int depth)
    {
        // The root is at depth 0. Each container or object field adds one level.
        if (depth > PropertyList::kMaximumDepth)
            return fail("the tree is nested too deeply");
        switch (value.type()) {
        // Null is the shared "$null" entry.
        case Value::Type::Null: return 0;
        case Value::Type::String: {
            // Equal strings share one entry. Dates and other scalars get a new entry each time.
            if (auto found = strings_.find(value.string()); found != strings_.end())
                return found->second;
            PlistNode node = PlistNode::fromString(value.string(), error_);
            if (!node)
                return std::nullopt;
            return strings_[value.string()] = append(std::move(node));
        }
        case Value::Type::Date: {
            PlistNode node = objectWithClass(kDateClass);
            plist_dict_set_item(node.get(), "NS.time", plist_new_real(value.date().timeIntervalSinceReferenceDate()));
            return append(std::move(node));
        }
        case Value::Type::Array: return encodeArray(value.array(), depth);
        case Value::Type::Dictionary:
            // A dictionary with a string under ArchivedObject::kClassKey is written as an object
            // of that class, not as a plain dictionary.
            if (auto object = ArchivedObject::fromValue(value))
                return encodeObject(*object, depth);
            return encodeDictionary(value.dictionary(), depth);
        default: {
            PlistNode node = PlistNode::fromScalar(value, error_);
            if (!node)
                return std::nullopt;
            return append(std::move(node));
        }
        }
    }

    std::optional<std::uint64_t> encodeArray(const Array& items, int depth)
    {
        // Reserving first gives the array a lower UID than its elements. On failure the
        // placeholder stays, but the whole archive fails too.
        const std::uint64_t uid = reserve();
        std::vector<const Value*> values;
        for (const Value& item : items)
            values.push_back(&item);
        auto list = references(values, depth);
        if (!list)
            return std::nullopt;
        PlistNode node = objectWithClass(kArrayClass);
        plist_dict_set_item(node.get(), "NS.objects", list->release());
        fill(uid, std::move(node));
        return uid;
    }

    std::optional<std::uint64_t> encodeDictionary(const Dictionary& dict, int depth)
    {
        const std::uint64_t uid = reserve();
        std::vector<Value> keyValues;
        std::vector<const Value*> keys, values;
        // The reserve keeps keyValues from reallocating, which would leave the pointers taken into
        // `keys` dangling.
        keyValues.reserve(dict.size());
        for (const auto& [key, item] : dict) {
            keyValues.emplace_back(key);
            keys.push_back(&keyValues.back());
            values.push_back(&item);
        }
        // All keys are encoded before any value, so key strings come before value entries and
        // share entries with equal strings elsewhere.
        auto keyList = references(keys, depth);
        if (!keyList)
            return std::nullopt;
        auto valueList = references(values, depth);
        if (!valueList)
            return std::nullopt;
        PlistNode node = objectWithClass(kDictionaryClass);
        plist_dict_set_item(node.get(), "NS.keys", keyList->release());
        plist_dict_set_item(node.get(), "NS.objects", valueList->release());
        fill(uid, std::move(node));
        return uid;
    }

    std::optional<std::uint64_t> encodeObject(const ArchivedObject& object, int depth)
    {
        if (object.className.empty())
            return fail("an archived object has no class name");
        // fromString is called only to check that the name can be stored; its node is discarded. A
        // failure here comes before any slot is reserved.
        if (!PlistNode::fromString(object.className, error_))
            return std::nullopt;
        const std::uint64_t uid = reserve();
        // The class entry, when new, is appended after the reserved slot, so it gets a higher UID
        // than the object.
        PlistNode node = objectWithClass(object.className);
        for (const auto& [name, field] : object.fields) {
            if (!PlistNode::fromString(name, error_))
                return std::nullopt;
            PlistNode stored;
            // Inline scalars sit in the object's dictionary itself; every other field is encoded
            // on its own and referenced by UID.
            if (isInlineScalar(field)) {
                stored = PlistNode::fromScalar(field, error_);
            } else {
                auto fieldUID = encode(field, depth + 1);
                if (fieldUID)
                    stored = PlistNode::uid(*fieldUID);
            }
            if (!stored)
                return std::nullopt;
            // A field named "$x" is stored as "$$x", so it cannot be taken for the archive's own
            // "$class".
            plist_dict_set_item(node.get(), escapedFieldName(name).c_str(), stored.release());
        }
        fill(uid, std::move(node));
        return uid;
    }

    // The $objects array, the error pointer for this call, and the UIDs already given to each
    // string and each class name.
    PlistNode objects_;
    Error* error_ = nullptr;
    std::map<std::string, std::uint64_t> strings_;
    std::map<std::string, std::uint64_t> classes_;
};

// One decoder per call. It holds a reference to the allowed set, which must outlive unarchive().
class Decoder {
public:
    Decoder(const std::set<std::string>& allowed, Error* error) : allowed_(allowed), error_(error) { }

    std::optional<Value> unarchive(const Data& data)
    {
        Error parseError;
        PlistNode archive = PlistNode::parse(data, &parseError);
        if (!archive)
            return fail("it is not a property list (" + parseError.localizedDescription() + ")");
        plist_t root = archive.get();
        if (plist_get_node_type(root) != PLIST_DICT)
            return fail("the archive is not a dictionary");
        plist_t archiver = plist_dict_get_item(root, "$archiver");
        if (!archiver || plist_get_node_type(archiver) != PLIST_STRING || PlistNode::stringOf(archiver) != KeyedArchiver::kArchiverName)
            return fail("\"$archiver\" is not \"NSKeyedArchiver\"");
        plist_t version = plist_dict_get_item(root, "$version");
        // The version must both equal KeyedArchiver::kVersion and be stored as an unsigned
        // integer.
        if (!version || PlistNode::scalarToValue(version) != Value(KeyedArchiver::kVersion) || plist_get_node_type(version) != PLIST_UINT)
            return fail("\"$version\" is not 100000");
        objects_ = plist_dict_get_item(root, "$objects");
        if (!objects_ || plist_get_node_type(objects_) != PLIST_ARRAY || plist_array_get_size(objects_) == 0)
            return fail("\"$objects\" is missing or empty");
        plist_t first = plist_array_get_item(objects_, 0);
        // Entry 0 must be "$null", because decode() reads UID 0 as null without looking at it.
        if (plist_get_node_type(first) != PLIST_STRING || PlistNode::stringOf(first) != "$null")
            return fail("\"$objects\" does not start with \"$null\"");
        plist_t top = plist_dict_get_item(root, "$top");
        plist_t rootRef = top && plist_get_node_type(top) == PLIST_DICT ? plist_dict_get_item(top, "root") : nullptr;
        if (!rootRef)
            return fail("\"$top\" has no \"root\"");
        // states_ and decoded_ have one slot per entry of $objects, indexed by UID.
        count_ = plist_array_get_size(objects_);
        states_.assign(count_, State::Unvisited);
        decoded_.assign(count_, Value());
        return decodeReference(rootRef, 0);
    }

private:
    enum class State : std::uint8_t { Unvisited, InProgress, Done };

    // Only the first failure is written into the error, so the point where decoding went wrong
    // survives as the call unwinds. The nullopt_t converts to any optional return type.
    std::nullopt_t fail(const std::string& message)
    {
        if (error_ && !failed_)
            *error_ = Error::make(kCocoaErrorDomain, KeyedUnarchiver::kReadCorruptError,
                                  "The data couldn't be read because it isn't a valid keyed archive: " + message + ".");
        failed_ = true;
        return std::nullopt;
    }

    std::optional<Value> decodeReference(plist_t reference, int depth)
    {
        if (plist_get_node_type(reference) != PLIST_UID)
            return fail("a reference is not a UID");
        std::uint64_t uid = 0;
        plist_get_uid_val(reference, &uid);
        return decode(uid, depth);
    }

    // Each object is decoded once; values are shared afterwards (copies of a pf::Value share
    // their storage), so an archive that references one object many times stays cheap.
    std::optional<Value> decode(std::uint64_t uid, int depth)
    {
        // UID 0 always passes this check, because the header checks leave count_ at 1 or more.
        if (uid >= count_)
            return fail("UID " + std::to_string(uid) + " is out of range (" + std::to_string(count_) + " objects)");
        // Null takes no state and no memo slot.
        if (uid == 0)
            return Value();
        if (depth > PropertyList::kMaximumDepth)
            return fail("objects are nested too deeply");
        // Done entries are answered from the memo, so an object referenced twice is decoded once.
        if (states_[uid] == State::Done)
            return decoded_[uid];
        // Meeting an object again while it is still being decoded means it contains itself.
        if (states_[uid] == State::InProgress)
            return fail("a reference cycle leads back to object " + std::to_string(uid));
        states_[uid] = State::InProgress;
        auto value = decodeObject(plist_array_get_item(objects_, std::uint32_t(uid)), uid, depth);
        if (!value)
            return std::nullopt;
        states_[uid] = State::Done;
        decoded_[uid] = *value;
        return value;
    }

    std::optional<Value> decodeObject(plist_t node, std::uint64_t uid, int depth)
    {
        // Entries that are not dictionaries are scalars taken as they stand. scalarToValue answers
        // null for kinds it does not convert, and those fail here.
        if (plist_get_node_type(node) != PLIST_DICT) {
            Value scalar = PlistNode::scalarToValue(node);
            if (scalar.isNull())
                return fail("object " + std::to_string(uid) + " is of a kind an archive does not hold");
            return scalar;
        }
        plist_t classRef = plist_dict_get_item(node, "$class");
        if (!classRef || plist_get_node_type(classRef) != PLIST_UID)
            return fail("object " + std::to_string(uid) + " has no class");
        auto className = classNameAt(classRef);
        if (!className)
            return std::nullopt;
        // The allowed set is checked before every class, including the array, dictionary and
        // string classes handled below, so callers must list those too (propertyListClasses does).
        if (!allowed_.count(*className))
            return fail("class \"" + *className + "\" is not among the classes allowed here");
        const std::string& name = *className;
        // The mutable variants decode to the same kinds as their plain classes.
        if (name == "NSArray" || name == "NSMutableArray")
            return decodeList(node, "NS.objects", depth);
        if (name == "NSDictionary" || name == "NSMutableDictionary")
            return decodeDictionary(node, depth);
        if (name == "NSDate")
            return decodeField(node, "NS.time", PLIST_REAL, [](const Value& v) { return Value(Date::fromReferenceDate(v.doubleValue())); });
        if (name == "NSString" || name == "NSMutableString")
            return decodeField(node, "NS.string", PLIST_STRING, [](const Value& v) { return v; });
        if (name == "NSData" || name == "NSMutableData")
            return decodeField(node, "NS.bytes", PLIST_DATA, [](const Value& v) { return v; });
        return decodeCustom(node, name, depth);
    }

    std::optional<std::string> classNameAt(plist_t classRef)
    {
        std::uint64_t uid = 0;
        plist_get_uid_val(classRef, &uid);
        // UID 0 is "$null", never a class entry.
        if (uid == 0 || uid >= count_)
            return fail("a class UID is out of range");
        // Class entries are read directly here; they take no part in states_ or the memo.
        plist_t entry = plist_array_get_item(objects_, std::uint32_t(uid));
        plist_t name = plist_get_node_type(entry) == PLIST_DICT ? plist_dict_get_item(entry, "$classname") : nullptr;
        if (!name || plist_get_node_type(name) != PLIST_STRING)
            return fail("class entry " + std::to_string(uid) + " has no \"$classname\"");
        return PlistNode::stringOf(name);
    }

    // The field must have exactly the given kind: an NSDate whose NS.time is stored as an integer
    // fails.
    template <typename Make>
    std::optional<Value> decodeField(plist_t node, const char* key, plist_type type, Make make)
    {
        plist_t field = plist_dict_get_item(node, key);
        if (!field || plist_get_node_type(field) != type)
            return fail(std::string("\"") + key + "\" is missing or of the wrong kind");
        return make(PlistNode::scalarToValue(field));
    }

    std::optional<Value> decodeList(plist_t node, const char* key, int depth)
    {
        plist_t list = plist_dict_get_item(node, key);
        if (!list || plist_get_node_type(list) != PLIST_ARRAY)
            return fail(std::string("\"") + key + "\" is missing or not an array");
        Array items;
        const std::uint32_t n = plist_array_get_size(list);
        items.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            // Each element is a reference, decoded one level deeper, and the first failure ends
            // the list.
            auto item = decodeReference(plist_array_get_item(list, i), depth + 1);
            if (!item)
                return std::nullopt;
            items.push_back(std::move(*item));
        }
        return Value(std::move(items));
    }

    std::optional<Value> decodeDictionary(plist_t node, int depth)
    {
        auto keys = decodeList(node, "NS.keys", depth);
        if (!keys)
            return std::nullopt;
        auto values = decodeList(node, "NS.objects", depth);
        if (!values)
            return std::nullopt;
        if (keys->count() != values->count())
            return fail("a dictionary has " + std::to_string(keys->count()) + " keys but " + std::to_string(values->count()) + " values");
        Dictionary dict;
        for (size_t i = 0; i < keys->count(); ++i) {
            if (!(*keys)[i].isString())
                return fail("a dictionary key is not a string");
            // A dictionary with this key would be read as an archived object when it is encoded
            // again, so it is refused here.
            if ((*keys)[i].string() == ArchivedObject::kClassKey)
                return fail("a dictionary has the key \"$class\", which marks objects of the caller's classes");
            dict.set((*keys)[i].string(), (*values)[i]);
        }
        return Value(std::move(dict));
    }

    std::optional<Value> decodeCustom(plist_t node, const std::string& className, int depth)
    {
        ArchivedObject object { className, {} };
        // Returning false from the callback stops the walk, and forEachEntry then answers false.
        const bool complete = PlistNode::forEachEntry(node, [&](std::string key, plist_t field) {
            auto name = unescapedFieldName(key);
            if (!name)
                return true; // the archive's own entries ("$class")
            // "$$class" unescapes to the class key itself, which would clash with the mark that
            // toValue adds.
            if (*name == ArchivedObject::kClassKey) {
                fail("a field is named \"$class\"");
                return false;
            }
            std::optional<Value> value;
            // UID fields are references to entries of their own; any other field must be an inline
            // scalar, as encodeObject writes them.
            if (plist_get_node_type(field) == PLIST_UID)
                value = decodeReference(field, depth + 1);
            else if (Value scalar = PlistNode::scalarToValue(field); isInlineScalar(scalar))
                value = scalar;
            else
                value = fail("field \"" + *name + "\" holds a value of the wrong kind");
            if (!value)
                return false;
            object.fields.set(*name, std::move(*value));
            return true;
        });
        if (!complete)
            return std::nullopt;
        return object.toValue();
    }

    const std::set<std::string>& allowed_;
    Error* error_;
    bool failed_ = false;
    plist_t objects_ = nullptr;
    std::uint64_t count_ = 0;
    std::vector<State> states_;
    std::vector<Value> decoded_;
};

} // namespace

Value ArchivedObject::toValue() const
{
    // The class name goes under kClassKey next to the fields, in the same shape that fromValue
    // reads.
    Dictionary d;
    d.set(kClassKey, Value(className));
    for (const auto& [name, field] : fields)
        d.set(name, field);
    return Value(std::move(d));
}

std::optional<ArchivedObject> ArchivedObject::fromValue(const Value& value)
{
    // Any dictionary with a string under kClassKey counts as an object, and every other entry
    // becomes a field.
    const Value& className = value[kClassKey];
    if (!value.isDictionary() || !className.isString())
        return std::nullopt;
    ArchivedObject object { className.string(), {} };
    for (const auto& [name, field] : value.dictionary())
        if (name != kClassKey)
            object.fields.set(name, field);
    return object;
}

std::optional<Data> KeyedArchiver::archivedDataWithRootObject(const Value& root, Error* error)
{
    // A new Encoder for each call, because archive() gives away its $objects array.
    return Encoder().archive(root, error);
}

const std::set<std::string>& KeyedUnarchiver::propertyListClasses()
{
    // Built once. These are exactly the classes decodeObject handles itself.
    static const std::set<std::string> classes { "NSArray", "NSMutableArray", "NSDictionary", "NSMutableDictionary", "NSDate",
                                                 "NSString", "NSMutableString", "NSData", "NSMutableData" };
    return classes;
}

std::optional<Value> KeyedUnarchiver::unarchiveObjectWithData(const Data& data, const std::set<std::string>& allowedClasses, Error* error)
{
    // A new Decoder for each call, so the allowed set is referenced only while this call runs.
    return Decoder(allowedClasses, error).unarchive(data);
}

} // namespace pf
