/*
 * Sends the earned-points query with the current access key and stores the key the reply returns
 * for the next query. It posts the stop notification when a reply forbids querying.
 * queriesUnderWay_ counts requests from send until their completion runs.
 */
#include "offerwall/ads/LMADWallUserAccountHandler.h"

#include "offerwall/ads/LMRequestError.h"
#include "platform/foundation/NotificationCenter.h"

void LMADWallUserAccountHandler::sendQueryRequestWithCompletion(Completion completion)
{
    std::optional<std::string> url = URLConstructor->createWallQueryAccountRequestURL(
        pf::Value::makeDictionary({ { LMWallURLConstructor::kQueryAccessKeyKey, accessKey } }));
    if (!url) {
        if (completion)
            completion(nullptr, unusableReplyError());
        return;
    }
    auto self = shared_from_this();
    // Raised before the request goes out. It is lowered first thing in the callback, on the
    // failure paths too.
    ++queriesUnderWay_;
    makeRequestWithURL_withCompletion(LMRequest::requestWithURL(pf::URL::URLWithString(*url)), [self, completion](bool success, LMRequest& request) {
        --self->queriesUnderWay_;
        if (!success || request.hasError()) {
            if (completion)
                completion(nullptr, failureOf(request));
            return;
        }
        auto reply = LMAdWallPointsData::initWithData(request.data());
        if (!reply) {
            if (completion)
                completion(nullptr, unusableReplyError());
            return;
        }
        // A reply without a key clears the stored one, so the next query sends an empty key.
        self->accessKey = reply->accessKey.value_or("");
        if (completion)
            completion(reply, std::nullopt);
        // Posted only after the completion has run, with this handler as the notification's
        // object.
        if (reply->forbidden)
            pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo(kStopQueryUserAccountNotification, self.get(),
                                                                                          pf::Value());
    });
}
