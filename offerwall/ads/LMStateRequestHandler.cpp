/*
 * Sends the launch report and the app-installed report to the statistics server. The launch URL is
 * built on the global queue, and the request starts and completes from the main queue. Failures
 * become errors for the launch completion and log lines for the installed report. Logging is
 * suppressed when the request reports its host as not set.
 */
#include "offerwall/ads/LMStateRequestHandler.h"

#include "offerwall/ads/LMReplyValues.h"
#include "offerwall/ads/LMRequestError.h"
#include "offerwall/ads/LMStateURLConstructor.h"
#include "offerwall/ads/LMURIDetectData.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"

void LMStateRequestHandler::sendLaunchInitRequestWithCompletionBlock(LaunchCompletion completion)
{
    // URL building, with its device queries and enciphering, runs off the main queue. The result
    // comes back to main before any request starts.
    pf::DispatchQueue::global()->async([completion] {
        std::optional<std::string> url = LMStateURLConstructor().createLaunchInitURL();
        pf::DispatchQueue::main()->async([completion, url] {
            if (!url) {
                // Without a URL no request is sent, and the caller gets kUnusableReplyCode.
                pf::Error error = LMRequestError::requestErrorWithCode(LMRequestError::kUnusableReplyCode);
                pf::log("<ERROR>: [Launch]%@", "no launch report: the application id has no compact form");
                if (completion)
                    completion(std::nullopt, error);
                return;
            }
            makeRequestWithURL_withCompletion(LMRequest::requestWithURL(pf::URL::URLWithString(*url)), [completion](bool success, LMRequest& request) {
                if (success && !request.hasError()) {
                    if (completion)
                        completion(request.data(), std::nullopt);
                    return;
                }
                // A failed request that carries no error of its own is reported as
                // kConnectionFailedCode.
                pf::Error error = request.error().value_or(LMRequestError::requestErrorWithCode(LMRequestError::kConnectionFailedCode));
                if (!request.hostNotSet())
                    pf::log("<ERROR>: [Launch]%@", error.localizedDescription());
                if (completion)
                    completion(std::nullopt, error);
            });
        });
    });
}

// Built and started on the calling thread; nothing is returned to the caller.
void LMStateRequestHandler::sendAppInstalledRequest(const LMURIDetectData& record)
{
    std::string url = LMStateURLConstructor().createAppInstalledURL(record);
    makeRequestWithURL_withCompletion(LMRequest::requestWithURL(pf::URL::URLWithString(url)), [](bool success, LMRequest& request) {
        if (!success || request.hasError()) {
            if (!request.hostNotSet())
                pf::log("<ERROR>: [Effect]%@", request.error() ? request.error()->localizedDescription() : std::string("failed"));
            return;
        }
        std::optional<pf::Value> reply = LMReplyValues::dictionaryFromData(request.data());
        std::optional<int> code = reply ? LMReplyValues::replyCode(*reply) : std::nullopt;
        if (!code || *code != 0)
            pf::log("<ERROR>: [Effect] %@", reply ? reply->description() : pf::stringFromData(request.data()));
    });
}
