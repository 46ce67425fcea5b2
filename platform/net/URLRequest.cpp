/*
 * Keeps the header fields in one HttpHeaders store: reads join repeated fields with ",", and
 * adding to a field rewrites it as one joined value.
 */
#include "platform/net/URLRequest.h"

namespace pf {

URLRequest::URLRequest(URL url, CachePolicy policy, double timeoutInterval)
    : url_(std::move(url))
    , cachePolicy_(policy)
    , timeoutInterval_(timeoutInterval)
{
}

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view name) const
{
    return headers_.joinedValue(name, ",");
}

void URLRequest::setValue_forHTTPHeaderField(std::string_view value, std::string_view name)
{
    if (value.empty())
        headers_.remove(name);
    else
        headers_.set(name, value);
}

void URLRequest::addValue_forHTTPHeaderField(std::string_view value, std::string_view name)
{
    auto current = valueForHTTPHeaderField(name);
    // Repeated fields merge into one: with "a" and "b" stored, adding "c" sets the field to
    // "a,b,c".
    headers_.set(name, current ? *current + "," + std::string(value) : std::string(value));
}

} // namespace pf
