#include "offerwall/ads/LMAdWallData.h"

#include "offerwall/SharedLibrary/Tool/LMLObjcClassToolkit.h"
#include "offerwall/ads/LMReplyValues.h"

using namespace LMReplyValues;

#define LM_WALL_FACTORIES(Model)                                                                                     \
    std::shared_ptr<Model> Model::initWithData(const pf::Data& data) { return modelFromData<Model>(data); }          \
    std::shared_ptr<Model> Model::initWithDictionary(const pf::Value& dictionary) { return modelFromDictionary<Model>(dictionary); }
LM_WALL_FACTORIES(LMAdWallData)
LM_WALL_FACTORIES(LMAdWallRequestData)
LM_WALL_FACTORIES(LMAdWallAppData)
#undef LM_WALL_FACTORIES

// Order ids are told apart by every digit the reply gives: a number a double cannot hold exactly
// is read as the exact decimal.
std::shared_ptr<LMAdWallPointsData> LMAdWallPointsData::initWithData(const pf::Data& data)
{
    std::optional<pf::Value> dictionary = dictionaryFromData(data, true);
    return dictionary ? initWithDictionary(*dictionary) : nullptr;
}

std::shared_ptr<LMAdWallPointsData> LMAdWallPointsData::initWithDictionary(const pf::Value& dictionary)
{
    return modelFromDictionary<LMAdWallPointsData>(dictionary);
}

bool LMAdWallData::read(const pf::Value& dictionary)
{
    std::optional<int> code = readEnvelope(dictionary);
    if (!code)
        return false;
    code_ = *code;
    return true;
}

bool LMAdWallRequestData::read(const pf::Value& dictionary)
{
    if (!LMAdWallData::read(dictionary))
        return false;
    requestSeed = string(dictionary, "rsd");
    encryptedString = string(dictionary, "e");
    contentURL = string(dictionary, "url");
    javaScript = string(dictionary, "js");
    wallType = int(integer(dictionary, "wat").value_or(0));
    isRewarded = dictionary["it"].isNumber() && dictionary["it"].boolValue();
    return true;
}

bool LMAdWallAppData::read(const pf::Value& dictionary)
{
    if (!LMAdWallData::read(dictionary))
        return false;
    pointUnit = string(dictionary, "vn").value_or("points");
    if (dictionary["d"].isArray()) {
        std::vector<std::shared_ptr<LumoWallAppModel>> apps;
        for (const pf::Value& element : dictionary["d"].array())
            if (auto app = LumoWallAppModel::initWithDictionary(element))
                apps.push_back(std::move(app));
        if (!apps.empty())
            appsArray = std::move(apps);
    }
    return true;
}

bool LMAdWallPointsData::read(const pf::Value& dictionary)
{
    if (!LMAdWallData::read(dictionary))
        return false;
    accessKey = string(dictionary, "acck");
    forbidden = integer(dictionary, "fb").value_or(0) != 0;
    if (dictionary["d"].isArray() && dictionary["d"].count() > 0) {
        std::vector<OneAccountRecord> records;
        for (const pf::Value& element : dictionary["d"].array())
            records.push_back(OneAccountRecord::initWithDictionary(element));
        detail = std::move(records);
    }
    return true;
}

namespace {
pf::Value optionalText(const std::optional<std::string>& text)
{
    return text ? pf::Value(*text) : pf::Value();
}
} // namespace

std::string LMAdWallData::iVarDescription() const
{
    return LMLObjcClassToolkit::iVarDescriptionOfFields({ { "code", code_ } });
}

std::string LMAdWallData::description() const { return std::string("{").append(iVarDescription()).append("}"); }

std::string LMAdWallRequestData::iVarDescription() const
{
    return LMLObjcClassToolkit::iVarDescriptionOfFields({
        { "requestSeed", optionalText(requestSeed) },
        { "encryptedString", optionalText(encryptedString) },
        { "contentURL", optionalText(contentURL) },
        { "javaScript", optionalText(javaScript) },
        { "wallType", wallType },
        { "isRewarded", isRewarded },
    });
}

std::string LMAdWallRequestData::description() const { return std::string("{").append(LMAdWallData::iVarDescription()).append(iVarDescription()).append("}"); }

std::string LMAdWallAppData::iVarDescription() const
{
    pf::Value apps;
    if (appsArray) {
        pf::Array encoded;
        for (const auto& app : *appsArray)
            encoded.push_back(app->encode());
        apps = pf::Value(std::move(encoded));
    }
    return LMLObjcClassToolkit::iVarDescriptionOfFields({ { "appsArray", apps }, { "pointUnit", pointUnit } });
}

std::string LMAdWallAppData::description() const { return std::string("{").append(LMAdWallData::iVarDescription()).append(iVarDescription()).append("}"); }

std::string LMAdWallPointsData::iVarDescription() const
{
    pf::Value records;
    if (detail) {
        pf::Array listed;
        for (const auto& record : *detail)
            listed.push_back(pf::Value(record.description()));
        records = pf::Value(std::move(listed));
    }
    return LMLObjcClassToolkit::iVarDescriptionOfFields({
        { "accessKey", optionalText(accessKey) },
        { "forbidden", forbidden },
        { "detail", records },
    });
}

std::string LMAdWallPointsData::description() const { return std::string("{").append(LMAdWallData::iVarDescription()).append(iVarDescription()).append("}"); }
