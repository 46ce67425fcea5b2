/*
 * Builds the paged open-data URL from the stored base URL and fetches one page of it, turning the
 * reply into app data. The public pageIndex, pageCount and appendPageInfo fields are read at
 * request time, so a caller sets them before each fetch.
 */
#include "offerwall/ads/LMADWallOpenDataHandler.h"

#include "offerwall/ads/LMRequestError.h"

std::optional<pf::URL> LMADWallOpenDataHandler::requestURL(bool appendPage) const
{
    if (baseURL_.empty())
        return std::nullopt;
    // The flag joins the existing query if there is one: a base of "/open" gives "/open?out=1",
    // and one of "/open?k=v" gives "/open?k=v&out=1".
    std::string url = baseURL_ + (baseURL_.find('?') == std::string::npos ? "?" : "&") + "out=1";
    if (appendPage)
        url += "&p=" + std::to_string(pageIndex) + "&c=" + std::to_string(pageCount);
    return pf::URL::URLWithString(url);
}

void LMADWallOpenDataHandler::fetchOpenAppDataWithCompletion(Completion completion)
{
    // An empty base URL yields no URL, so the completion gets unusableReplyError and no request
    // goes out.
    std::optional<pf::URL> url = requestURL(appendPageInfo);
    if (!url) {
        if (completion)
            completion(nullptr, unusableReplyError());
        return;
    }
    makeRequestWithURL_withCompletion(LMRequest::requestWithURL(*url), [completion](bool success, LMRequest& request) {
        if (!completion)
            return;
        if (!success || request.hasError()) {
            completion(nullptr, failureOf(request));
            return;
        }
        // A reply that does not parse reaches the completion as unusableReplyError rather than a
        // null reply with no error.
        auto reply = LMAdWallAppData::initWithData(request.data());
        if (reply)
            completion(reply, std::nullopt);
        else
            completion(nullptr, unusableReplyError());
    });
}
