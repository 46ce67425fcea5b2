/*
 * Sends one wall's init request and the install and show effects built from its reply. The init
 * completion stores the reply's seed, encrypted string, content URL and script under mutex_.
 * effectParameters reads the seed and encrypted string back under the same lock, so install and
 * show get a URL only after an init reply has parsed. A counter, shared by every handler in the
 * process and guarded by its own mutex, goes out with each init request. It is raised after each
 * init reply that arrives without a request error, whether that reply parsed or not.
 */
#include "offerwall/ads/LMADWallRequestHandler.h"

#include "offerwall/SharedLibrary/Tool/LMLNetworkToolkit.h"

namespace {

// Guards requestCounter, which all handler instances share.
std::mutex countMutex;
std::uint32_t requestCounter = 0;

// Callers pass the handler's int tag, which always converts to an engaged optional, so the tag is
// set on every request made here.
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
    // The count is read when the request is built. Two inits sent before either returns both send
    // the same count.
    pf::Value parameters = pf::Value::makeDictionary({ { LMWallURLConstructor::kInitRequestCountKey, requestCount() },
                                                       { LMWallURLConstructor::kInitWallTypeKey, wallType },
                                                       { LMWallURLConstructor::kInitIsRewardedKey, isRewarded },
                                                       { LMWallURLConstructor::kInitIsOpenDataKey, isOpenData } });
    std::optional<std::string> url = URLConstructor->createWallInitRequestURL(parameters);
    if (!url) {
        if (completion)
            completion(nullptr, unusableReplyError());
        return;
    }
    // The completion holds the handler so it stays alive until the reply's values are stored.
    auto self = shared_from_this();
    makeRequestWithURL_withCompletion(requestFor(*url, tag), [self, completion](bool success, LMRequest& request) {
        if (!success || request.hasError()) {
            if (completion)
                completion(nullptr, failureOf(request));
            return;
        }
        auto reply = LMAdWallRequestData::initWithData(request.data());
        if (reply) {
            {
                // All four values are replaced under one lock, so effectParameters never pairs a
                // seed from one reply with an encrypted string from another.
                std::lock_guard lock(self->mutex_);
                self->responseRequestSeed_ = reply->requestSeed;
                self->responseEncryptedString_ = reply->encryptedString;
                self->responseURL_ = reply->contentURL;
                self->responseJavaScript_ = reply->javaScript;
            }
            if (completion)
                completion(reply, std::nullopt);
        } else if (completion) {
            completion(nullptr, unusableReplyError());
        }
        // Counted after the completion has run, and only on this path: failed requests return
        // earlier and are not counted.
        increaseRequestCount();
    });
}

std::optional<pf::Value> LMADWallRequestHandler::effectParameters(const LumoWallAppModel& app) const
{
    std::lock_guard lock(mutex_);
    // Before any parsed init reply, both values are empty. The install then reports
    // unusableReplyError and the show sends nothing.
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
    // No parameters means no URL, which takes the same early-failure path as a URL the constructor
    // refuses.
    std::optional<std::string> url = parameters ? URLConstructor->createWallInstallRequestURL(*parameters) : std::nullopt;
    if (!url) {
        if (completion)
            completion(nullptr, unusableReplyError());
        return;
    }
    makeRequestWithURL_withCompletion(requestFor(*url, tag), [completion](bool success, LMRequest& request) {
        if (!completion)
            return;
        if (!success || request.hasError())
            completion(nullptr, failureOf(request));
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
