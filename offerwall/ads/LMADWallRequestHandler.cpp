#include "offerwall/ads/LMADWallRequestHandler.h"

#include "offerwall/SharedLibrary/Tool/LMLNetworkToolkit.h"
#include "offerwall/ads/LMRequestError.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

std::mutex countMutex;
std::uint32_t requestCounter = 0;

pf::Error unusable() { return LMRequestError::requestErrorWithCode(LMRequestError::kUnusableReplyCode); }

// The request's own error, or a connection failure.
pf::Error failure(const LMRequest& request)
{
    return request.error().value_or(LMRequestError::requestErrorWithCode(LMRequestError::kConnectionFailedCode));
}

std::shared_ptr<LMRequest> requestFor(const std::string& url, std::optional<int> tag)
{
    auto request = LMRequest::requestWithURL(pf::URL::URLWithString(url));
    if (tag)
        request->setRequestTag(*tag);
    return request;
}

} // namespace

std::uint32_t LMADWallRequestHandler::requestCount()
{
    std::lock_guard lock(countMutex);
    return requestCounter;
}

void LMADWallRequestHandler::increaseRequestCount()
{
    std::lock_guard lock(countMutex);
    ++requestCounter;
}

std::optional<std::string> LMADWallRequestHandler::responseURL() const
{
    std::lock_guard lock(mutex_);
    return responseURL_;
}

std::optional<std::string> LMADWallRequestHandler::responseJavaScript() const
{
    std::lock_guard lock(mutex_);
    return responseJavaScript_;
}

void LMADWallRequestHandler::sendInitRequestWithCompletion(InitCompletion completion)
{
    pf::Value parameters = pf::Value::makeDictionary({ { LMWallURLConstructor::kInitRequestCountKey, requestCount() },
                                                       { LMWallURLConstructor::kInitWallTypeKey, wallType },
                                                       { LMWallURLConstructor::kInitIsRewardedKey, isRewarded },
                                                       { LMWallURLConstructor::kInitIsOpenDataKey, isOpenData } });
    std::optional<std::string> url = URLConstructor->createWallInitRequestURL(parameters);
    if (!url) {
        if (completion)
            completion(nullptr, unusable());
        return;
    }
    auto self = shared_from_this();
    makeRequestWithURL_withCompletion(requestFor(*url, tag), [self, completion](bool success, LMRequest& request) {
        if (!success || request.hasError()) {
            if (completion)
                completion(nullptr, failure(request));
            return;
        }
        auto reply = LMAdWallRequestData::initWithData(request.data());
        if (reply) {
            {
                std::lock_guard lock(self->mutex_);
                self->responseRequestSeed_ = reply->requestSeed;
                self->responseEncryptedString_ = reply->encryptedString;
                self->responseURL_ = reply->contentURL;
                self->responseJavaScript_ = reply->javaScript;
            }
            if (completion)
                completion(reply, std::nullopt);
        } else if (completion) {
            completion(nullptr, unusable());
        }
        increaseRequestCount();
    });
}

std::optional<pf::Value> LMADWallRequestHandler::effectParameters(const LumoWallAppModel& app) const
{
    std::lock_guard lock(mutex_);
    if (!responseRequestSeed_ || !responseEncryptedString_)
        return std::nullopt;
    return pf::Value::makeDictionary({ { LMWallURLConstructor::kInstallSeedKey, *responseRequestSeed_ },
                                       { LMWallURLConstructor::kInstallEncryptedStringKey, *responseEncryptedString_ },
                                       { LMWallURLConstructor::kInstallWadidKey, app.storeID() },
                                       { LMWallURLConstructor::kInstallAppIdentifierKey, app.identifier() },
                                       { LMWallURLConstructor::kInstallAdKeyKey, app.adKey() } });
}

void LMADWallRequestHandler::sendInstallRequest_withCompletion(const LumoWallAppModel& app, InstallCompletion completion)
{
    std::optional<pf::Value> parameters = effectParameters(app);
    std::optional<std::string> url = parameters ? URLConstructor->createWallInstallRequestURL(*parameters) : std::nullopt;
    if (!url) {
        if (completion)
            completion(nullptr, unusable());
        return;
    }
    makeRequestWithURL_withCompletion(requestFor(*url, tag), [completion](bool success, LMRequest& request) {
        if (!completion)
            return;
        if (!success || request.hasError())
            completion(nullptr, failure(request));
        else
            completion(LMAdWallData::initWithData(request.data()), std::nullopt);
    });
}

void LMADWallRequestHandler::sendShowRequest(const LumoWallAppModel& app)
{
    std::optional<pf::Value> parameters = effectParameters(app);
    if (!parameters)
        return;
    if (std::optional<std::string> url = URLConstructor->createWallShowRequestURL(*parameters))
        LMLNetworkToolkit::pingURL(*url);
}

std::optional<pf::URL> LMADWallOpenDataHandler::requestURL(bool appendPage) const
{
    if (baseURL_.empty())
        return std::nullopt;
    std::string url = baseURL_ + (baseURL_.find('?') == std::string::npos ? "?" : "&") + "out=1";
    if (appendPage)
        url += "&p=" + std::to_string(pageIndex) + "&c=" + std::to_string(pageCount);
    return pf::URL::URLWithString(url);
}

void LMADWallOpenDataHandler::fetchOpenAppDataWithCompletion(Completion completion)
{
    std::optional<pf::URL> url = requestURL(appendPageInfo);
    if (!url) {
        if (completion)
            completion(nullptr, unusable());
        return;
    }
    makeRequestWithURL_withCompletion(LMRequest::requestWithURL(*url), [completion](bool success, LMRequest& request) {
        if (!completion)
            return;
        if (!success || request.hasError()) {
            completion(nullptr, failure(request));
            return;
        }
        auto reply = LMAdWallAppData::initWithData(request.data());
        if (reply)
            completion(reply, std::nullopt);
        else
            completion(nullptr, unusable());
    });
}

void LMADWallUserAccountHandler::sendQueryRequestWithCompletion(Completion completion)
{
    std::optional<std::string> url = URLConstructor->createWallQueryAccountRequestURL(
        pf::Value::makeDictionary({ { LMWallURLConstructor::kQueryAccessKeyKey, accessKey } }));
    if (!url) {
        if (completion)
            completion(nullptr, unusable());
        return;
    }
    auto self = shared_from_this();
    ++queriesUnderWay_;
    makeRequestWithURL_withCompletion(requestFor(*url, std::nullopt), [self, completion](bool success, LMRequest& request) {
        --self->queriesUnderWay_;
        if (!success || request.hasError()) {
            if (completion)
                completion(nullptr, failure(request));
            return;
        }
        auto reply = LMAdWallPointsData::initWithData(request.data());
        if (!reply) {
            if (completion)
                completion(nullptr, unusable());
            return;
        }
        self->accessKey = reply->accessKey.value_or("");
        if (completion)
            completion(reply, std::nullopt);
        if (reply->forbidden)
            pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo(kStopQueryUserAccountNotification, self.get(),
                                                                                          pf::Value());
    });
}
