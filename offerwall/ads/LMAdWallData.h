#pragma once

#include "offerwall/ads/LumoWallAppModel.h"
#include "offerwall/ads/OneAccountRecord.h"
#include "platform/foundation/Data.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The replies of the wall server: the bare envelope (code "c", "ping" fetched once when the model
// is made; no "c", no model) and its three forms, kept together here with their base.
//
// Each class lists its own fields (iVarDescription: a line feed, then "\t<name>\t: <value>\n" for
// each); description() is "{<listing>}" for the base and "{<base's listing><own listing>}" for
// each form.
class LMAdWallData {
public:
    virtual ~LMAdWallData() = default;
    static std::shared_ptr<LMAdWallData> initWithData(const pf::Data& data);
    static std::shared_ptr<LMAdWallData> initWithDictionary(const pf::Value& dictionary);
    int code() const { return code_; }
    virtual bool read(const pf::Value& dictionary);
    std::string iVarDescription() const;
    virtual std::string description() const;

protected:
    int code_ = 0;
};

// The init reply of a wall kind.
class LMAdWallRequestData : public LMAdWallData {
public:
    static std::shared_ptr<LMAdWallRequestData> initWithData(const pf::Data& data);
    static std::shared_ptr<LMAdWallRequestData> initWithDictionary(const pf::Value& dictionary);
    bool read(const pf::Value& dictionary) override;
    std::string iVarDescription() const;
    std::string description() const override;

    std::optional<std::string> requestSeed;     // "rsd"
    std::optional<std::string> encryptedString; // "e"
    std::optional<std::string> contentURL;      // "url"
    std::optional<std::string> javaScript;      // "js"
    int wallType = 0;                           // "wat"
    bool isRewarded = false;                    // "it"
};

// A page of offer apps.
class LMAdWallAppData : public LMAdWallData {
public:
    static std::shared_ptr<LMAdWallAppData> initWithData(const pf::Data& data);
    static std::shared_ptr<LMAdWallAppData> initWithDictionary(const pf::Value& dictionary);
    bool read(const pf::Value& dictionary) override;
    std::string iVarDescription() const;
    std::string description() const override;

    // Empty when "d" is no array or none of its elements made a record.
    std::optional<std::vector<std::shared_ptr<LumoWallAppModel>>> appsArray;
    std::string pointUnit = "points"; // "vn"
};

// An earned-points reply.
class LMAdWallPointsData : public LMAdWallData {
public:
    static std::shared_ptr<LMAdWallPointsData> initWithData(const pf::Data& data);
    static std::shared_ptr<LMAdWallPointsData> initWithDictionary(const pf::Value& dictionary);
    bool read(const pf::Value& dictionary) override;
    std::string iVarDescription() const;
    std::string description() const override;

    std::optional<std::string> accessKey; // "acck"
    bool forbidden = false;                // "fb" not 0
    // Empty when "d" is no array or an empty one.
    std::optional<std::vector<OneAccountRecord>> detail;
};
