#pragma once

#include "offerwall/SharedLibrary/Tool/LMLJSONDataSerializer.h"

#include "platform/foundation/Value.h"

#include <memory>
#include <string>

// The offer-wall kit's JSON writer as text: LMLJSONDataSerializer's bytes read as UTF-8.
class LMLJSONSerializer {
public:
    LMLJSONSerializer();
    static std::shared_ptr<LMLJSONSerializer> serializer();

    std::string serializeObject(const pf::Value& object);
    std::string serializeArray(const pf::Array& array);
    std::string serializeDictionary(const pf::Dictionary& dictionary);

private:
    std::unique_ptr<LMLJSONDataSerializer> dataSerializer_;
};
