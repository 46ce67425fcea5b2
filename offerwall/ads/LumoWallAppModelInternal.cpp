/*
 * Builds an offer app record from a server reply dictionary and archives it. One table ties each
 * string member to its reply key and its archive key, so reading a reply, encoding and decoding
 * all walk the same list. Numbers are clamped into int32, the expiry becomes an absolute time, and
 * spot and unit get defaults only when read from a reply; decoding restores exactly what encoding
 * wrote and applies no defaults.
 */
#include "offerwall/ads/LumoWallAppModelInternal.h"

#include "offerwall/ads/LMReplyValues.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/KeyedArchive.h"

#include <algorithm>
#include <limits>

using namespace LMReplyValues;

namespace {

// The string fields with their JSON and coder keys, in one table for reading, writing and decoding.
struct StringField {
    // A pointer to a string member, so one loop can read or write any field through
    // (*model).*field.
    std::string LumoWallAppModelInternal::*field;
    const char* json;
    const char* coder;
};
// Reading a reply uses the json keys and archiving uses the coder keys; a string field missing
// from this table would be neither read nor archived.
const StringField kStringFields[] = {
    { &LumoWallAppModelInternal::storeID, "wadid", "kWallAppModelStoreIDKey" },
    { &LumoWallAppModelInternal::identifier, "appid", "kWallAppModelIdentifierKey" },
    { &LumoWallAppModelInternal::name, "name", "kWallAppModelNameKey" },
    { &LumoWallAppModelInternal::desc, "desc", "kWallAppModelDescriptionKey" },
    { &LumoWallAppModelInternal::price, "price", "kWallAppModelPriceKey" },
    { &LumoWallAppModelInternal::size, "size", "kWallAppModelSizeKey" },
    { &LumoWallAppModelInternal::category, "cat", "kWallAppModelCategoryKey" },
    { &LumoWallAppModelInternal::author, "author", "kWallAppModelAuthorKey" },
    { &LumoWallAppModelInternal::smallIconURL, "siu", "kWallAppModelSamllIconURLKey" },
    { &LumoWallAppModelInternal::largeIconURL, "liu", "kWallAppModelLargeIconURLKey" },
    { &LumoWallAppModelInternal::linkURL, "url", "kWallAppModelLinkURLKey" },
    { &LumoWallAppModelInternal::adKey, "k", "kWallAppModelAdKeyKey" },
    { &LumoWallAppModelInternal::URI, "uri", "kWallAppModelURIKey" },
    { &LumoWallAppModelInternal::actionMode, "am", "kWallAppModelActionModeKey" },
    { &LumoWallAppModelInternal::spot, "spot", "kWallAppModelSpotKey" },
    { &LumoWallAppModelInternal::installIntroduction, "gpm", "kWallAppModelInstallIntroKey" },
    { &LumoWallAppModelInternal::unit, "unit", "kWallAppModelUnitKey" },
    { &LumoWallAppModelInternal::adText, "adtext", "kWallAppModelAdTextKey" },
};
constexpr const char* kPointsKey = "kWallAppModelPointsKey";
constexpr const char* kAppStoreIDKey = "kWallAppModelAppStoreIDKey";
constexpr const char* kExpiredDateKey = "kWallAppModelExpiredDateKey";

// Out-of-range values saturate instead of wrapping: 5000000000 becomes 2147483647, and -5000000000
// becomes -2147483648.
std::int32_t clampedToInt32(std::int64_t value)
{
    return std::int32_t(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

} // namespace

std::shared_ptr<LumoWallAppModelInternal> LumoWallAppModelInternal::initWithDictionary(const pf::Value& dictionary)
{
    if (!dictionary.isDictionary())
        return nullptr;
    auto model = std::make_shared<LumoWallAppModelInternal>();
    // Every string field is reset to empty here, so absent keys give empty strings before the
    // fixes below.
    for (const StringField& f : kStringFields)
        (*model).*f.field = string(dictionary, f.json).value_or("");
    // This overrides the table's plain string read of "wadid": a number becomes its decimal text,
    // and a missing or non-string, non-number value becomes "(null)".
    const pf::Value& storeID = dictionary["wadid"];
    model->storeID = storeID.isString() ? storeID.string() : storeID.isNumber() ? storeID.stringValue() : "(null)";
    // Numbers may come as JSON numbers or as their text ("points":"25").
    model->points = clampedToInt32(integerOrNumericText(dictionary, "points").value_or(0));
    model->appStoreID = clampedToInt32(integerOrNumericText(dictionary, "asid").value_or(0));
    // "exp" is a count of seconds from now: "exp": 3600 gives an expiry one hour after the record
    // is made.
    if (std::optional<std::int64_t> expiry = integerOrNumericText(dictionary, "exp"))
        model->expiredDate = pf::Clock::now() + double(*expiry);
    // This must follow the table loop, because the fallback reads largeIconURL, which the loop has
    // just filled.
    if (!string(dictionary, "spot"))
        model->spot = model->largeIconURL;
    if (!string(dictionary, "unit"))
        model->unit = "points";
    return model;
}

pf::Value LumoWallAppModelInternal::encode() const
{
    pf::Dictionary fields;
    // Every string field is written, empty or not, so decoding gets each coder key back.
    for (const StringField& f : kStringFields)
        fields[f.coder] = pf::Value(this->*f.field);
    fields[kPointsKey] = pf::Value(points);
    fields[kAppStoreIDKey] = pf::Value(appStoreID);
    // No key is written for a missing expiry, so decoding leaves it empty as well.
    if (expiredDate)
        fields[kExpiredDateKey] = pf::Value(pf::Date(*expiredDate));
    return pf::ArchivedObject { kClassName, std::move(fields) }.toValue();
}

std::shared_ptr<LumoWallAppModelInternal> LumoWallAppModelInternal::decode(const pf::Value& value)
{
    std::optional<pf::ArchivedObject> object = pf::ArchivedObject::fromValue(value);
    if (!object || object->className != kClassName)
        return nullptr;
    // The archived fields are wrapped in a Value so the same lookup helpers as for replies can
    // read them.
    pf::Value fields(object->fields);
    auto model = std::make_shared<LumoWallAppModelInternal>();
    for (const StringField& f : kStringFields)
        (*model).*f.field = string(fields, f.coder).value_or("");
    // Encoding wrote these values from int32 fields, so an archive this code produced fits back
    // into int32; a missing key gives 0.
    model->points = std::int32_t(integer(fields, kPointsKey).value_or(0));
    model->appStoreID = std::int32_t(integer(fields, kAppStoreIDKey).value_or(0));
    // Only a date value counts; anything else under this key leaves the expiry empty.
    if (fields[kExpiredDateKey].isDate())
        model->expiredDate = fields[kExpiredDateKey].date().timeIntervalSince1970();
    return model;
}
