#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <set>
#include <string>

namespace pf {

// Keyed archives: the one format in which the system archives object graphs (the shared device
// identifier's pasteboard slots, the kits' stores). The layout is the platform's, as a binary
// property list:
//   { "$archiver": "NSKeyedArchiver", "$version": 100000, "$top": { "root": UID },
//     "$objects": [ "$null", ... ] }
// Strings, numbers and data sit in "$objects" as they are; everything else is a dictionary whose
// "$class" UID points at a class entry { "$classname": name, "$classes": [name, ..., "NSObject"] }:
// arrays "NSArray" ("NS.objects"), dictionaries "NSDictionary" ("NS.keys", "NS.objects"), dates
// "NSDate" ("NS.time", seconds since 2001), and objects of the caller's own classes (their keyed
// fields; field names starting with "$" are stored with one more "$" in front). Null is the
// "$null" entry (UID 0).

// An object of one of the caller's own classes: a class name and its keyed fields. In a value
// tree it is a dictionary whose "$class" entry holds the class name and whose other entries are
// the fields; the archiver archives such a dictionary as the object, and the unarchiver gives
// objects back in that form. So a plain dictionary cannot have a "$class" key: the unarchiver
// refuses one, and the archiver would take a string under it for a class name.
struct ArchivedObject {
    static constexpr const char* kClassKey = "$class";

    std::string className;
    Dictionary fields;

    Value toValue() const;
    // The object a value holds, or nullopt when the value is not a dictionary with a string
    // "$class" entry.
    static std::optional<ArchivedObject> fromValue(const Value& value);
};

class KeyedArchiver {
public:
    static constexpr const char* kArchiverName = "NSKeyedArchiver";
    static constexpr long kVersion = 100000;

    // Archives a value tree under the key "root". Fails (nullopt, *error from PropertyList's
    // writing errors) when a string is not UTF-8, a date is out of range, or the tree is nested
    // deeper than PropertyList::kMaximumDepth.
    static std::optional<Data> archivedDataWithRootObject(const Value& root, Error* error = nullptr);
};

class KeyedUnarchiver {
public:
    // Error code (domain kCocoaErrorDomain) for archives that are damaged or hold a class the
    // caller did not allow.
    static constexpr long kReadCorruptError = 4864;

    // The classes of plain values: arrays, dictionaries, dates, strings and data objects, each in
    // its immutable and mutable name.
    static const std::set<std::string>& propertyListClasses();

    // Decodes the root object. Only classes named in allowedClasses are decoded (strings, numbers
    // and data without a class entry are always allowed); any other class, and any damage (bad
    // layout, UIDs out of range, cycles, values of the wrong kind, nesting deeper than
    // PropertyList::kMaximumDepth), gives nullopt and *error. A root of "$null" gives null.
    static std::optional<Value> unarchiveObjectWithData(const Data& data, const std::set<std::string>& allowedClasses,
                                                        Error* error = nullptr);
};

} // namespace pf
