/*
 * Converts a cache entry to and from a keyed archive. archivedObject fills a field set named after
 * the class, and archivedData hands that set to the archiver. unarchivedFromData reverses both
 * steps, then fromArchivedObject rebuilds the entry and checks every field.
 */
#include "bannerads/BRXCachedURLResponse.h"

namespace {
constexpr const char* kDataKey = "$0"; // the archive's first unkeyed value
constexpr const char* kResponseKey = "response";
constexpr const char* kDestinationURLKey = "destinationURL";
constexpr const char* kExpireDateKey = "expireDate";
}

pf::ArchivedObject BRXCachedURLResponse::archivedObject() const
{
    pf::ArchivedObject object;
    object.className = kClassName;
    object.fields.set(kDataKey, pf::Value(data));
    object.fields.set(kResponseKey, response.archivedObject().toValue());
    object.fields.set(kDestinationURLKey, destinationURL.absoluteString());
    // The expiry key is written only when there is a date, so an entry without one reads back with
    // expireDate empty.
    if (expireDate)
        object.fields.set(kExpireDateKey, pf::Value(*expireDate));
    return object;
}

std::optional<BRXCachedURLResponse> BRXCachedURLResponse::fromArchivedObject(const pf::ArchivedObject& object)
{
    if (object.className != kClassName)
        return std::nullopt;
    const pf::Value* responseValue = object.fields.find(kResponseKey);
    const pf::Value* body = object.fields.find(kDataKey);
    std::optional<pf::ArchivedObject> responseObject = responseValue ? pf::ArchivedObject::fromValue(*responseValue) : std::nullopt;
    std::optional<pf::URLResponse> decoded = responseObject ? pf::URLResponse::fromArchivedObject(*responseObject) : std::nullopt;
    // The response and the body are required. A missing or non-data body rejects the whole object
    // rather than yielding an entry with an empty body.
    if (!decoded || !body || !body->isData())
        return std::nullopt;
    const pf::Value* destination = object.fields.find(kDestinationURLKey);
    const pf::Value* expiry = object.fields.find(kExpireDateKey);
    std::optional<pf::URL> destinationURL = destination && destination->isString() ? pf::URL::URLWithString(destination->string()) : std::nullopt;
    // The destination must be a string that parses as a URL. An expiry key, when present, must
    // hold a date; an absent key is accepted.
    if (!destinationURL || (expiry && !expiry->isDate()))
        return std::nullopt;
    return BRXCachedURLResponse { *decoded, body->data(), expiry ? std::optional<pf::Date>(expiry->date()) : std::nullopt, *destinationURL };
}

std::optional<pf::Data> BRXCachedURLResponse::archivedData() const
{
    return pf::KeyedArchiver::archivedDataWithRootObject(archivedObject().toValue());
}

std::optional<BRXCachedURLResponse> BRXCachedURLResponse::unarchivedFromData(const pf::Data& archive)
{
    // Only plain property-list classes, this class and the two response classes are passed as
    // allowed. A root that is none, or that is not an archived object, makes the result none.
    std::set<std::string> allowed = pf::KeyedUnarchiver::propertyListClasses();
    allowed.insert({ kClassName, "NSHTTPURLResponse", "NSURLResponse" });
    std::optional<pf::Value> root = pf::KeyedUnarchiver::unarchiveObjectWithData(archive, allowed);
    std::optional<pf::ArchivedObject> object = root ? pf::ArchivedObject::fromValue(*root) : std::nullopt;
    return object ? fromArchivedObject(*object) : std::nullopt;
}
