#include "offerwall/ads/LMAdBannerData.h"

#include "offerwall/SharedLibrary/Tool/LMLObjcClassToolkit.h"
#include "offerwall/ads/LMAdSettings.h"
#include "offerwall/ads/LMReplyValues.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLRequest.h"

using namespace LMReplyValues;

bool LMAdBannerData::read(const pf::Value& dictionary)
{
    std::optional<int> code = readEnvelope(dictionary);
    if (!code)
        return false;
    code_ = *code;
    return true;
}

std::shared_ptr<LMAdBannerData> LMAdBannerData::initWithCode(int code)
{
    auto data = std::make_shared<LMAdBannerData>();
    data->code_ = code;
    return data;
}

#define LM_BANNER_FACTORIES(Model)                                                                                   \
    std::shared_ptr<Model> Model::initWithData(const pf::Data& data) { return modelFromData<Model>(data); }          \
    std::shared_ptr<Model> Model::initWithDictionary(const pf::Value& dictionary) { return modelFromDictionary<Model>(dictionary); }
LM_BANNER_FACTORIES(LMAdBannerData)
LM_BANNER_FACTORIES(LMAdBannerAckData)
LM_BANNER_FACTORIES(LMAdBannerDisplayAckData)
LM_BANNER_FACTORIES(LMAdBannerClickAckData)
#undef LM_BANNER_FACTORIES

std::shared_ptr<LMAdBannerRequestData> LMAdBannerRequestData::initWithData(const pf::Data& data)
{
    return modelFromData<LMAdBannerRequestData>(data);
}

std::shared_ptr<LMAdBannerRequestData> LMAdBannerRequestData::initWithDictionary(const pf::Value& dictionary)
{
    auto model = modelFromDictionary<LMAdBannerRequestData>(dictionary);
    if (model)
        model->fetchJavaScript();
    return model;
}

bool LMAdBannerRequestData::read(const pf::Value& dictionary)
{
    if (!LMAdBannerData::read(dictionary))
        return false;
    requestSeed = string(dictionary, "rsd").value_or("");
    requestInterval = double(integer(dictionary, "rt").value_or(0));
    cidCached = string(dictionary, "cc").value_or("");
    const pf::Value& ad = LMReplyValues::dictionary(dictionary, "d");
    adID = string(ad, "id").value_or("");
    adType = int(integer(ad, "t").value_or(0));
    openType = int(integer(ad, "ot").value_or(0));
    browserType = int(integer(ad, "bo").value_or(0));
    encryptedString = string(ad, "e").value_or("");
    const pf::Value& source = LMReplyValues::dictionary(ad, "src");
    showLumoLogo = unsigned(integer(source, "il").value_or(1));
    iconURL = trimmedString(source, "iu").value_or("");
    markURL = trimmedString(source, "mu").value_or("");
    if (markURL.empty())
        markURL = "http://" + LMAdSettings::imageHost() + kDefaultMarkPath;
    contentURL = trimmedString(source, "cu").value_or("");
    sharedTitle = string(source, "st").value_or("");
    sharedURL = trimmedString(source, "su").value_or("");
    const pf::Value& text = LMReplyValues::dictionary(source, "text");
    title = string(text, "tt").value_or("");
    subTitle = string(text, "st").value_or("");
    const pf::Value& destination = LMReplyValues::dictionary(ad, "dest");
    confirmClick = unsigned(integer(destination, "ic").value_or(0));
    appStoreID = unsigned(integer(destination, "asid").value_or(0));
    javaScriptURL = trimmedString(destination, "js").value_or("");
    targetURL = trimmedString(destination, "tu").value_or("");
    if (destination["imgs"].isArray())
        imagesArray = destination["imgs"];
    return true;
}

std::optional<std::string> LMAdBannerRequestData::javaScript() const
{
    std::lock_guard lock(scriptMutex_);
    return javaScript_;
}

void LMAdBannerRequestData::setJavaScript(std::optional<std::string> script)
{
    std::lock_guard lock(scriptMutex_);
    javaScript_ = std::move(script);
}

void LMAdBannerRequestData::fetchJavaScript(std::function<void()> done)
{
    auto queue = pf::DispatchQueue::createSerial("_lumo_banner_get_javascript_queue__");
    auto self = shared_from_this();
    queue->async([self, done] {
        std::optional<pf::URL> url;
        if (!self->javaScriptURL.empty())
            url = pf::URL::URLWithString(self->javaScriptURL);
        if (url && (url->scheme() == "http" || url->scheme() == "https")) {
            self->setJavaScript(std::nullopt);
            std::optional<pf::URLResponse> response;
            std::optional<pf::Error> error;
            std::optional<pf::Data> body = pf::URLConnection::sendSynchronousRequest_returningResponse_error(pf::URLRequest(*url), &response, &error);
            if (body)
                self->setJavaScript(pf::stringFromData(*body));
        }
        if (done)
            done();
    });
}

std::string LMAdBannerData::iVarDescription() const
{
    return LMLObjcClassToolkit::iVarDescriptionOfFields({ { "code", code_ } });
}

std::string LMAdBannerData::description() const { return std::string("{").append(iVarDescription()).append("}"); }

std::string LMAdBannerAckData::iVarDescription() const { return LMLObjcClassToolkit::iVarDescriptionOfFields({}); }
std::string LMAdBannerAckData::description() const { return std::string("{").append(LMAdBannerData::iVarDescription()).append(iVarDescription()).append("}"); }
std::string LMAdBannerDisplayAckData::iVarDescription() const { return LMLObjcClassToolkit::iVarDescriptionOfFields({}); }
std::string LMAdBannerDisplayAckData::description() const { return std::string("{").append(LMAdBannerAckData::iVarDescription()).append(iVarDescription()).append("}"); }
std::string LMAdBannerClickAckData::iVarDescription() const { return LMLObjcClassToolkit::iVarDescriptionOfFields({}); }
std::string LMAdBannerClickAckData::description() const { return std::string("{").append(LMAdBannerAckData::iVarDescription()).append(iVarDescription()).append("}"); }

std::string LMAdBannerRequestData::iVarDescription() const
{
    std::optional<std::string> script = javaScript();
    return LMLObjcClassToolkit::iVarDescriptionOfFields({
        { "requestSeed", requestSeed },
        { "requestInterval", requestInterval },
        { "cidCached", cidCached },
        { "adID", adID },
        { "adType", adType },
        { "openType", openType },
        { "browserType", browserType },
        { "encryptedString", encryptedString },
        { "showLumoLogo", showLumoLogo },
        { "iconURL", iconURL },
        { "markURL", markURL },
        { "contentURL", contentURL },
        { "sharedTitle", sharedTitle },
        { "sharedURL", sharedURL },
        { "title", title },
        { "subTitle", subTitle },
        { "confirmClick", confirmClick },
        { "appStoreID", appStoreID },
        { "javaScriptURL", javaScriptURL },
        { "targetURL", targetURL },
        { "imagesArray", imagesArray },
        { "javaScript", script ? pf::Value(*script) : pf::Value() },
        { "clickedCount", clickedCount.load() },
    });
}

std::string LMAdBannerRequestData::description() const { return std::string("{").append(LMAdBannerData::iVarDescription()).append(iVarDescription()).append("}"); }
