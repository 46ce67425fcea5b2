#pragma once

#include "offerwall/ads/LMAdWallData.h"
#include "offerwall/ads/LMRequest.h"

#include <functional>
#include <memory>
#include <optional>

// Pages through the open app data at the base URL an init reply gave: "<base>?out=1&p=<page>&c=<size>".
// The user of the handler moves pageIndex on after each page.
class LMADWallOpenDataHandler : public LMRequestHandler {
public:
    using Completion = std::function<void(std::shared_ptr<LMAdWallAppData> reply, std::optional<pf::Error> error)>;

    const std::string& baseURL() const { return baseURL_; }
    // Also goes back to page 1.
    void setBaseURL(const std::string& url)
    {
        baseURL_ = url;
        pageIndex = 1;
    }
    std::optional<pf::URL> requestURL(bool appendPageInfo) const;
    void fetchOpenAppDataWithCompletion(Completion completion);

    int pageIndex = 1;
    int pageCount = 25;
    bool appendPageInfo = true;

private:
    std::string baseURL_;
};
