/*
 * Builds, compares and archives the records of advertised apps that are waiting for install
 * detection. A record is made from two numeric ids and stamped with the current clock. Detection
 * opens nothing: it only asks the application whether the record's URL scheme can be opened.
 * encode and decode are the archive pair, and archiveClasses lists the class names an unarchiver
 * must accept to read the records back.
 */
#include "offerwall/ads/LMURIDetectData.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"

std::shared_ptr<LMURIDetectData> LMURIDetectData::initWithADID_productID(const pf::Value& adid, const pf::Value& prodID)
{
    if (!adid.isNumber() || !prodID.isNumber())
        return nullptr;
    auto record = std::make_shared<LMURIDetectData>();
    record->adid = adid;
    record->prodID = prodID;
    record->beginTime = pf::Clock::now();
    return record;
}

bool LMURIDetectData::exist() const
{
    if (!canDetect())
        return false;
    std::optional<pf::URL> url = pf::URL::URLWithString(*URI);
    return url && pf::Application::sharedApplication().canOpenURL(*url);
}

bool LMURIDetectData::canDetect() const { return URI && !URI->empty(); }

// Expiry is measured from beginTime: a record begun at 1,000 s expires once the clock passes
// 87,400 s. A decoded record without "begin" keeps 0 and so is already out of date.
bool LMURIDetectData::isOutDate() const { return !canDetect() || pf::Clock::now() - beginTime > kLifetime; }

bool LMURIDetectData::sameAs(const LMURIDetectData& other) const
{
    // Equal ids alone make two records the same, whatever their schemes or identifiers; a field
    // missing on either side never matches.
    if (adid == other.adid)
        return true;
    if (URI && other.URI && *URI == *other.URI)
        return true;
    return identifier && other.identifier && *identifier == *other.identifier;
}

pf::Value LMURIDetectData::toDictionary() const
{
    // Missing optionals show here as empty strings, whereas encode leaves their keys out.
    return pf::Value::makeDictionary({ { "uri", URI.value_or("") },
                                       { "id", adid },
                                       { "pd", prodID },
                                       { "begin", pf::Value(pf::Date(beginTime)) },
                                       { "bid", identifier.value_or("") } });
}

pf::Value LMURIDetectData::encode() const
{
    pf::Dictionary fields { { "id", adid }, { "pd", prodID }, { "begin", pf::Value(pf::Date(beginTime)) } };
    if (URI)
        fields["uri"] = pf::Value(*URI);
    if (identifier)
        fields["bid"] = pf::Value(*identifier);
    return pf::ArchivedObject { kClassName, std::move(fields) }.toValue();
}

std::shared_ptr<LMURIDetectData> LMURIDetectData::decode(const pf::Value& value)
{
    std::optional<pf::ArchivedObject> object = pf::ArchivedObject::fromValue(value);
    // Built before the check so that one condition can test the class and both ids; without an
    // object it is an empty value.
    pf::Value fields = object ? pf::Value(object->fields) : pf::Value();
    if (!object || object->className != kClassName || !fields["id"].isNumber() || !fields["pd"].isNumber()) {
        pf::log("<ERROR>: %@", "a detection record that cannot be read is dropped");
        return nullptr;
    }
    auto record = std::make_shared<LMURIDetectData>();
    record->adid = fields["id"];
    record->prodID = fields["pd"];
    if (fields["begin"].isDate())
        record->beginTime = fields["begin"].date().timeIntervalSince1970();
    if (fields["uri"].isString())
        record->URI = fields["uri"].string();
    if (fields["bid"].isString())
        record->identifier = fields["bid"].string();
    return record;
}

const std::set<std::string>& LMURIDetectData::archiveClasses()
{
    // Built once, on the first call, from the property-list classes plus this class's name.
    static const std::set<std::string> classes = [] {
        std::set<std::string> all = pf::KeyedUnarchiver::propertyListClasses();
        all.insert(kClassName);
        return all;
    }();
    return classes;
}
