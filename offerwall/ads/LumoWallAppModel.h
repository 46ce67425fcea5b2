/*
 * Wraps one LumoWallAppModelInternal behind getters, with setters only for the fields the kit's
 * own pages fill in. Each model owns its record: the copy constructor, assignment and copy() all
 * make a new record, so changing one model never shows in another. The getters return references
 * into the record, which stay valid while the model lives and until assignment replaces the
 * record. encode and decode add one archive layer around the record's own archive.
 */
#pragma once

#include "offerwall/ads/LumoWallAppModelInternal.h"

#include <memory>

// The offer app record handed to the host: a read-only view of one LumoWallAppModelInternal, with
// the fields the kit's own pages change writable. Copying copies the record.
class LumoWallAppModel {
public:
    // Class name and key of the outer archive layer; decode rejects a value carrying any other
    // class name.
    static constexpr const char* kClassName = "LumoWallAppModel";
    static constexpr const char* kInternalKey = "kWallAppModelInternal";

    // An empty record.
    LumoWallAppModel();
    // Nothing when the dictionary makes no record.
    static std::shared_ptr<LumoWallAppModel> initWithDictionary(const pf::Value& dictionary);
    LumoWallAppModel(const LumoWallAppModel& other);
    LumoWallAppModel& operator=(const LumoWallAppModel& other);
    // A new shared model with a separate copy of the record.
    std::shared_ptr<LumoWallAppModel> copy() const { return std::make_shared<LumoWallAppModel>(*this); }

    pf::Value encode() const;
    static std::shared_ptr<LumoWallAppModel> decode(const pf::Value& value);

    // storeID is the text form of the reply's "wadid", or "(null)" when the reply had no string or
    // number there.
    const std::string& storeID() const { return internal_->storeID; }
    const std::string& identifier() const { return internal_->identifier; }
    const std::string& name() const { return internal_->name; }
    const std::string& desc() const { return internal_->desc; }
    const std::string& price() const { return internal_->price; }
    // Clamped into the int32 range when read from a reply.
    std::int32_t points() const { return internal_->points; }
    const std::string& size() const { return internal_->size; }
    const std::string& category() const { return internal_->category; }
    const std::string& author() const { return internal_->author; }
    const std::string& smallIconURL() const { return internal_->smallIconURL; }
    const std::string& largeIconURL() const { return internal_->largeIconURL; }
    const std::string& linkURL() const { return internal_->linkURL; }
    // Seconds since 1970 as the record stores them; empty when the reply had no expiry.
    const std::optional<double>& expiredDate() const { return internal_->expiredDate; }
    const std::string& adText() const { return internal_->adText; }

    const std::string& adKey() const { return internal_->adKey; }
    void setAdKey(std::string v) { internal_->adKey = std::move(v); }
    const std::string& URI() const { return internal_->URI; }
    void setURI(std::string v) { internal_->URI = std::move(v); }
    const std::string& actionMode() const { return internal_->actionMode; }
    void setActionMode(std::string v) { internal_->actionMode = std::move(v); }
    std::int32_t appStoreID() const { return internal_->appStoreID; }
    void setAppStoreID(std::int32_t v) { internal_->appStoreID = v; }
    // Falls back to the large icon URL when the reply had no spot string.
    const std::string& spot() const { return internal_->spot; }
    void setSpot(std::string v) { internal_->spot = std::move(v); }
    const std::string& installIntroduction() const { return internal_->installIntroduction; }
    void setInstallIntroduction(std::string v) { internal_->installIntroduction = std::move(v); }
    // "points" when the reply had no unit string.
    const std::string& unit() const { return internal_->unit; }
    void setUnit(std::string v) { internal_->unit = std::move(v); }

    // The kit's own pages set these.
    void setInternalStoreID(std::string v) { internal_->storeID = std::move(v); }
    const std::string& internalStoreID() const { return internal_->storeID; }
    void setInternalIdentifier(std::string v) { internal_->identifier = std::move(v); }
    const std::string& internalIdentifier() const { return internal_->identifier; }
    void setInternalLinkURL(std::string v) { internal_->linkURL = std::move(v); }
    const std::string& internalLinkURL() const { return internal_->linkURL; }

    // Gives read-only access to the whole record, for example to compare two models with the
    // record's ==.
    const LumoWallAppModelInternal& internal() const { return *internal_; }

private:
    // Takes a record that no other model holds; initWithDictionary and decode both pass one they
    // have just made.
    explicit LumoWallAppModel(std::shared_ptr<LumoWallAppModelInternal> internal) : internal_(std::move(internal)) { }
    std::shared_ptr<LumoWallAppModelInternal> internal_;
};
