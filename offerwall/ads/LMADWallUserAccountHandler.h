#pragma once

#include "offerwall/ads/LMAdWallData.h"
#include "offerwall/ads/LMRequest.h"
#include "offerwall/ads/LMWallURLConstructor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The earned-points query. The server's access key ("acck") of one reply goes out with the next
// query; a reply that forbids querying ("fb") posts kLMWallStopQueryUserAccountNotification after
// its completion.
class LMADWallUserAccountHandler : public LMRequestHandler, public std::enable_shared_from_this<LMADWallUserAccountHandler> {
public:
    static constexpr const char* kStopQueryUserAccountNotification = "kLMWallStopQueryUserAccountNotification";
    using Completion = std::function<void(std::shared_ptr<LMAdWallPointsData> reply, std::optional<pf::Error> error)>;

    void sendQueryRequestWithCompletion(Completion completion);
    // Queries sent and not yet answered or failed.
    int queriesUnderWay() const { return queriesUnderWay_; }

    int tag = 0;
    std::shared_ptr<LMWallURLConstructor> URLConstructor = std::make_shared<LMWallURLConstructor>();
    std::string accessKey;

private:
    int queriesUnderWay_ = 0;
};
