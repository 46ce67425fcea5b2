#pragma once

#include "bannerads/BRXURLConnection.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Sends a creative's debug text to the ad server as a bad-ad report (the "Report" button of an ad's
// "Creative Info" dialog): a POST of {"debugHeader": text, or null without one} as JSON, only ever
// over https: to "bad_ad_report_path" of the user defaults (set from the ad script's constants) when
// that is an https URL (the scheme in any case), else to "https://<bannerBadAdReportHost>/s/reportAd";
// with neither, nothing is sent. The answer is not read, redirects are refused and no cached answer
// is used. A report made while an earlier one is still being sent does not stop that one. Main
// thread.
class BRXBadAdUtil : public BRXURLConnectionDelegate, public std::enable_shared_from_this<BRXBadAdUtil> {
public:
    static constexpr const char* kDefaultReportPath = "/s/reportAd";

    static std::shared_ptr<BRXBadAdUtil> sharedInstance();
    ~BRXBadAdUtil() override;

    void reportBadAd(const std::optional<std::string>& debugText);
    static pf::Data jsonData(const std::optional<std::string>& debugText);
    static std::optional<pf::URL> badAdURL();
    static std::shared_ptr<BRXURLConnection> urlConnection();
    const std::shared_ptr<BRXURLConnection>& connection() const { return connection_; }
    void setConnection(std::shared_ptr<BRXURLConnection> connection) { connection_ = std::move(connection); }

    std::optional<pf::Error> shouldRedirectToURL(BRXURLConnection&, const pf::URL&) override;
    bool loadShouldUseCachedResponse(BRXURLConnection&, const pf::URLResponse&) override { return false; }
    void loadDidFinish_baseURL(BRXURLConnection& connection, const std::string&, const pf::URL&) override { ended(connection); }
    void loadDidFail_httpStatusCode(BRXURLConnection& connection, const std::optional<pf::Error>&, int) override { ended(connection); }
    // Earlier reports still being sent.
    size_t earlierReportsSending() const { return sending_.size(); }

private:
    void ended(BRXURLConnection& connection);

    std::shared_ptr<BRXURLConnection> connection_;
    std::vector<std::shared_ptr<BRXURLConnection>> sending_;
};
