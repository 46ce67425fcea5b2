#pragma once

#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pf {

// An owned libplist node tree, and the conversions between it and pf::Value that PropertyList and
// the keyed archiver share. Every way in from outside data goes through parse(), which checks the
// input before libplist reads it (see PropertyList).
class PlistNode {
public:
    PlistNode() = default;
    explicit PlistNode(plist_t node) : node_(node) { }
    PlistNode(PlistNode&& other) noexcept : node_(other.release()) { }
    PlistNode& operator=(PlistNode&& other) noexcept;
    PlistNode(const PlistNode&) = delete;
    PlistNode& operator=(const PlistNode&) = delete;
    ~PlistNode();

    plist_t get() const { return node_; }
    // Gives up ownership (after handing the node to a container that now owns it).
    plist_t release();
    explicit operator bool() const { return node_ != nullptr; }

    // Checks and parses either form. On failure gives an empty node and sets *error.
    static PlistNode parse(const Data& bytes, Error* error, PropertyListFormat* format = nullptr);
    // The tree in the given form; nullopt (with *error) when libplist produces nothing.
    std::optional<Data> serialize(PropertyListFormat format, Error* error) const;

    // Builds the node for a value tree; an empty node (with *error) when the tree holds something
    // a property list cannot (null, bad strings, dates out of range, nesting too deep).
    static PlistNode fromValue(const Value& value, Error* error, int depth = 0);
    // Scalars only (not containers, not null): the building blocks of keyed archives.
    static PlistNode fromScalar(const Value& value, Error* error);
    static PlistNode fromString(const std::string& text, Error* error);
    static PlistNode uid(std::uint64_t index) { return PlistNode(plist_new_uid(index)); }

    // Reads a node tree as a value (UIDs as {"CF$UID": n}); null with *error when it holds
    // something no value can (a node of no kind) or is nested too deep.
    static Value toValue(plist_t node, Error* error, int depth = 0);
    // Reads a scalar node; null for containers, UIDs and nodes of no kind.
    static Value scalarToValue(plist_t node);
    // Calls visit(key, item) for each entry of a dictionary node in order until it returns false;
    // false when it stopped early.
    static bool forEachEntry(plist_t dict, const std::function<bool(std::string key, plist_t item)>& visit);
    // The text of a string or key node, repaired to valid UTF-8.
    static std::string stringOf(plist_t node);

    static Error readError(const std::string& message);
    static Error writeError(const std::string& message);

private:
    plist_t node_ = nullptr;
};

} // namespace pf
