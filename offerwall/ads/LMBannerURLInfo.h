#pragma once

#include <mutex>
#include <optional>
#include <string>

// The ad server's host ("offerwallAdHost" unless set here) and the four banner paths.
class LMBannerURLInfo {
public:
    static LMBannerURLInfo& sharedInstance();

    std::string bannerURLHost() const;
    // Empty hosts are ignored.
    void setBannerURLHost(const std::string& host);
    // Back to the setting (tests).
    void resetBannerURLHost();

    std::string bannerStatURLPath() const { return path("/br/v3/stat"); }
    std::string bannerRequestURLPath() const { return path("/br/v3/req"); }
    std::string bannerDisplayURLPath() const { return path("/br/v3/shw"); }
    std::string bannerClickURLPath() const { return path("/br/v3/clk"); }

private:
    std::string path(const char* path) const { return "http://" + bannerURLHost() + path; }
    mutable std::mutex mutex_;
    std::optional<std::string> host_;
};
