/*
 * Stores header fields as an ordered vector of name/value pairs and compares names without regard
 * to ASCII case. Setting replaces the first match and removes later duplicates. Lookups scan in
 * order, and dictionary() merges repeated names for callers.
 */
#include "platform/net/HttpHeaders.h"

#include "platform/foundation/Ascii.h"

#include <algorithm>

namespace pf {

bool HttpHeaders::namesEqual(std::string_view a, std::string_view b)
{
    return equalsIgnoringASCIICase(a, b);
}

void HttpHeaders::set(std::string_view name, std::string_view value)
{
    // Only the first field of that name keeps its position. Later fields of the same name are
    // erased, so set() leaves exactly one.
    auto first = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); });
    if (first == fields_.end()) {
        add(name, value);
        return;
    }
    first->second = std::string(value);
    fields_.erase(std::remove_if(first + 1, fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); }), fields_.end());
}

void HttpHeaders::add(std::string_view name, std::string_view value)
{
    fields_.emplace_back(std::string(name), std::string(value));
}

void HttpHeaders::remove(std::string_view name)
{
    fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); }), fields_.end());
}

bool HttpHeaders::contains(std::string_view name) const
{
    // Presence is checked by looking up the first value.
    return value(name).has_value();
}

std::optional<std::string> HttpHeaders::value(std::string_view name) const
{
    for (const Field& f : fields_)
        if (namesEqual(f.first, name))
            return f.second;
    return std::nullopt;
}

std::vector<std::string> HttpHeaders::values(std::string_view name) const
{
    std::vector<std::string> out;
    for (const Field& f : fields_)
        if (namesEqual(f.first, name))
            out.push_back(f.second);
    return out;
}

// For two Accept fields "a" and "b" with separator ", " the result is "a, b". A single field is
// returned unchanged.
std::optional<std::string> HttpHeaders::joinedValue(std::string_view name, std::string_view separator) const
{
    std::optional<std::string> joined;
    for (const Field& f : fields_) {
        if (!namesEqual(f.first, name))
            continue;
        if (joined)
            joined->append(separator).append(f.second);
        else
            joined = f.second;
    }
    return joined;
}

Value HttpHeaders::dictionary() const
{
    Dictionary dict;
    std::vector<std::pair<std::string, std::string>> joined;
    for (const Field& f : fields_) {
        // Names are grouped case-insensitively, and the spelling of the first occurrence becomes
        // the key. "Set-Cookie: x" followed by "set-cookie: y" gives "Set-Cookie" with "x, y".
        auto it = std::find_if(joined.begin(), joined.end(), [&](const auto& j) { return namesEqual(j.first, f.first); });
        if (it == joined.end())
            joined.emplace_back(f.first, f.second);
        else
            it->second += ", " + f.second;
    }
    for (auto& [name, value] : joined)
        dict.set(name, Value(value));
    return Value(std::move(dict));
}

} // namespace pf
