/*
 * Gives LMLJSONDataSerializer's output as std::string: each call runs the owned data serializer
 * and converts its bytes with pf::stringFromData, and its exceptions pass straight through.
 */
#include "offerwall/SharedLibrary/Tool/LMLJSONSerializer.h"

// The data serializer is made once per instance and reused for every call.
LMLJSONSerializer::LMLJSONSerializer()
    : dataSerializer_(std::make_unique<LMLJSONDataSerializer>())
{
}

std::shared_ptr<LMLJSONSerializer> LMLJSONSerializer::serializer()
{
    return std::make_shared<LMLJSONSerializer>();
}

std::string LMLJSONSerializer::serializeObject(const pf::Value& object)
{
    return pf::stringFromData(dataSerializer_->serializeObject(object));
}

std::string LMLJSONSerializer::serializeArray(const pf::Array& array)
{
    return pf::stringFromData(dataSerializer_->serializeArray(array));
}

std::string LMLJSONSerializer::serializeDictionary(const pf::Dictionary& dictionary)
{
    return pf::stringFromData(dataSerializer_->serializeDictionary(dictionary));
}
