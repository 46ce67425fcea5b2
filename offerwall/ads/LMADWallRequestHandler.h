#pragma once

#include "offerwall/ads/LMAdWallData.h"
#include "offerwall/ads/LMRequest.h"
#include "offerwall/ads/LMWallURLConstructor.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The init request of one wall kind and the install and show effects that follow from its reply.
// The last init reply's seed, encrypted string, page URL and script are kept (replaced together
// under a lock). Effects before any init reply have no seed to send: an install then fails with the
// error 91929 and a show sends nothing. Completions run on the main thread.
class LMADWallRequestHandler : public LMRequestHandler, public std::enable_shared_from_this<LMADWallRequestHandler> {
public:
    using InitCompletion = std::function<void(std::shared_ptr<LMAdWallRequestData> reply, std::optional<pf::Error> error)>;
    using InstallCompletion = std::function<void(std::shared_ptr<LMAdWallData> reply, std::optional<pf::Error> error)>;

    static std::shared_ptr<LMADWallRequestHandler> create() { return std::make_shared<LMADWallRequestHandler>(); }

    // The process-wide count of init requests that came back from the server.
    static std::uint32_t requestCount();
    static void increaseRequestCount();

    void sendInitRequestWithCompletion(InitCompletion completion);
    void sendInstallRequest_withCompletion(const LumoWallAppModel& app, InstallCompletion completion);
    void sendShowRequest(const LumoWallAppModel& app);

    int tag = 0;
    int wallType = 0;
    bool isRewarded = true;
    bool isOpenData = false;
    std::shared_ptr<LMWallURLConstructor> URLConstructor = std::make_shared<LMWallURLConstructor>();

    std::optional<std::string> responseURL() const;
    std::optional<std::string> responseJavaScript() const;

private:
    std::optional<pf::Value> effectParameters(const LumoWallAppModel& app) const;

    mutable std::mutex mutex_;
    std::optional<std::string> responseRequestSeed_, responseEncryptedString_, responseURL_, responseJavaScript_;
};
