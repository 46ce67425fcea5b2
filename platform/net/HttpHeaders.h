#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pf {

// The header fields of an HTTP message in the order they were given or received. Names compare
// without regard to case; a name may occur more than once (Set-Cookie).
class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    // Replaces the value of the first field of that name (dropping later ones), or appends one.
    void set(std::string_view name, std::string_view value);
    // Appends a field, keeping any earlier one of the same name.
    void add(std::string_view name, std::string_view value);
    void remove(std::string_view name);

    bool contains(std::string_view name) const;
    // The first value of that name.
    std::optional<std::string> value(std::string_view name) const;
    // Every value of that name, in order.
    std::vector<std::string> values(std::string_view name) const;
    // Every value of that name joined with the separator, in order; nothing when there is none.
    std::optional<std::string> joinedValue(std::string_view name, std::string_view separator) const;

    const std::vector<Field>& fields() const { return fields_; }
    size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }

    // A dictionary of name to value, as a caller of the stream sees the headers: the name as first
    // received, repeated fields joined with ", " in order.
    Value dictionary() const;

    static bool namesEqual(std::string_view a, std::string_view b);

private:
    std::vector<Field> fields_;
};

} // namespace pf
