/*
 * Handles copying, building and archiving of the host-facing app record. Each model owns its own
 * LumoWallAppModelInternal: copying and assignment duplicate the record instead of sharing it. The
 * archive wraps the record's own archive under one key, and decoding gives null whenever the class
 * name, the key or the inner record does not match.
 */
#include "offerwall/ads/LumoWallAppModel.h"

#include "platform/foundation/KeyedArchive.h"

LumoWallAppModel::LumoWallAppModel() : internal_(std::make_shared<LumoWallAppModelInternal>()) { }

LumoWallAppModel::LumoWallAppModel(const LumoWallAppModel& other)
    : internal_(std::make_shared<LumoWallAppModelInternal>(*other.internal_))
{
}

LumoWallAppModel& LumoWallAppModel::operator=(const LumoWallAppModel& other)
{
    // The old record is released and replaced, so references taken from this model's getters
    // before the assignment no longer refer to live data.
    if (this != &other)
        internal_ = std::make_shared<LumoWallAppModelInternal>(*other.internal_);
    return *this;
}

std::shared_ptr<LumoWallAppModel> LumoWallAppModel::initWithDictionary(const pf::Value& dictionary)
{
    std::shared_ptr<LumoWallAppModelInternal> internal = LumoWallAppModelInternal::initWithDictionary(dictionary);
    if (!internal)
        return nullptr;
    return std::shared_ptr<LumoWallAppModel>(new LumoWallAppModel(std::move(internal)));
}

pf::Value LumoWallAppModel::encode() const
{
    // The record's archive is nested one level down, under kInternalKey, inside an archive named
    // kClassName.
    return pf::ArchivedObject { kClassName, pf::Dictionary { { kInternalKey, internal_->encode() } } }.toValue();
}

std::shared_ptr<LumoWallAppModel> LumoWallAppModel::decode(const pf::Value& value)
{
    std::optional<pf::ArchivedObject> object = pf::ArchivedObject::fromValue(value);
    if (!object || object->className != kClassName)
        return nullptr;
    const pf::Value* internal = object->fields.find(kInternalKey);
    // A missing key and an inner record that fails to decode both end in null.
    std::shared_ptr<LumoWallAppModelInternal> record = internal ? LumoWallAppModelInternal::decode(*internal) : nullptr;
    if (!record)
        return nullptr;
    return std::shared_ptr<LumoWallAppModel>(new LumoWallAppModel(std::move(record)));
}
