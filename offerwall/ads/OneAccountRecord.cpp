/*
 * Reads one earned-points record from a reply dictionary through the LMReplyValues readers, each
 * field falling back to empty text or 0. It also turns the record back into the dictionary handed
 * to the host and into a field listing for descriptions.
 */
#include "offerwall/ads/OneAccountRecord.h"

#include "offerwall/SharedLibrary/Tool/LMLObjcClassToolkit.h"
#include "offerwall/SharedLibrary/Tool/LMLUtilToolkit.h"
#include "offerwall/ads/LMReplyValues.h"

using namespace LMReplyValues;

OneAccountRecord OneAccountRecord::initWithDictionary(const pf::Value& dictionary)
{
    OneAccountRecord record;
    record.orderID = scalarText(dictionary, "oid").value_or("");
    // A decimal order id is also rendered through a double. Only when that text differs from the
    // exact text is it kept as the former id, so ordinary ids leave it empty.
    if (const pf::Value& id = dictionary["oid"]; id.type() == pf::Value::Type::Decimal) {
        std::string former = pf::Value(id.doubleValue()).stringValue();
        if (former != record.orderID)
            record.formerOrderID = std::move(former);
    }
    record.userID = string(dictionary, "uid").value_or("");
    record.storeID = string(dictionary, "wadid").value_or("");
    record.name = string(dictionary, "name").value_or("");
    // Points given as text, such as "5", are read as the number 5; missing or unreadable points
    // give 0.
    record.points = integerOrNumericText(dictionary, "points").value_or(0);
    record.channel = int(integer(dictionary, "chn").value_or(0));
    record.timeStamp = number(dictionary, "time").value_or(0);
    return record;
}

pf::Value OneAccountRecord::toOpenDictionary() const
{
    return pf::Value::makeDictionary({
        { "Order ID", orderID },
        { "User ID", userID },
        { "Store ID", storeID },
        { "Installed App Name", name },
        { "Earned Points", points },
        { "From Channel", channel },
        { "Installed Time", LMLUtilToolkit::fixStringForGMTFromDate(timeStamp) },
    });
}

std::string OneAccountRecord::iVarDescription() const
{
    return LMLObjcClassToolkit::iVarDescriptionOfFields({
        { "orderID", orderID },
        { "userID", userID },
        { "storeID", storeID },
        { "name", name },
        { "points", static_cast<long long>(points) },
        { "channel", channel },
        { "timeStamp", timeStamp },
    });
}
