#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <optional>
#include <string>

namespace pf {

enum class PropertyListFormat { XML, Binary };

// Property lists in both of their file forms (XML text and "bplist00" binary), read and written
// through libplist.
//
// Kinds: dictionaries (string keys), arrays, strings, data, dates, booleans, integers, reals.
// - Integers: negative and positive values are read as Int; values above INT64_MAX (which the
//   file forms mark as unsigned) as UInt, so UINT64_MAX survives a round trip.
// - Decimals have no property-list kind: they are written as reals (the nearest double).
// - Null has no property-list kind: writing a tree that holds null anywhere fails.
// - Dates: libplist keeps microseconds in the binary form and whole seconds in the XML form (the
//   fraction dropped towards 2001-01-01), and covers 1932..2069 (a 32-bit count of seconds from
//   2001); writing a date outside fails.
//   A date less than one second before 2001-01-01 reads back without its sign in the binary form.
// - Strings must be valid UTF-8 without NUL characters to be written; strings read from a file
//   have invalid UTF-8 sequences replaced by U+FFFD.
// - A UID (only found in keyed archives) reads as the dictionary {"CF$UID": n}.
//
// Input is checked before libplist sees it: at most kMaximumInputSize bytes, containers nested at
// most kMaximumDepth deep, and for the binary form a sound layout (offsets, counts and references
// in range, no reference cycles, at most kMaximumObjects objects once shared references are
// counted each time they are used). libplist itself recurses without limits and expands shared
// references, so these checks keep a hostile file from exhausting the stack or the memory.
class PropertyList {
public:
    static constexpr std::size_t kMaximumInputSize = 64u << 20;
    static constexpr int kMaximumDepth = 512;
    static constexpr std::uint64_t kMaximumObjects = 1'000'000;

    // Error codes (domain kCocoaErrorDomain).
    static constexpr long kReadCorruptError = 3840;
    static constexpr long kWriteInvalidError = 3852;

    // Reads a property list in either form (detected from the bytes). On failure gives null and
    // sets *error (code kReadCorruptError, with a message saying what is wrong).
    static Value propertyListWithData(const Data& bytes, Error* error = nullptr, PropertyListFormat* format = nullptr);

    // Writes a value tree in the given form. On failure (null in the tree, a string that is not
    // UTF-8, a date out of range, nesting too deep) gives nullopt and sets *error (code
    // kWriteInvalidError).
    static std::optional<Data> dataWithPropertyList(const Value& value, PropertyListFormat format, Error* error = nullptr);

    // Why a property list cannot hold the scalar (null, a string with a NUL character or not UTF-8,
    // a date out of range; the same tests the writer makes), or nullopt when it can. A dictionary
    // key is held when it passes as a string value. Containers are not scalars.
    static std::optional<std::string> problemWithScalar(const Value& value);
};

} // namespace pf
