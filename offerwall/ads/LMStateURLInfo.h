#pragma once

#include <mutex>
#include <optional>
#include <string>

// The statistics server's host ("offerwallStatHost" unless set here) and its two paths.
class LMStateURLInfo {
public:
    static LMStateURLInfo& sharedInstance();
    std::string stateURLHost() const;
    // Empty hosts are ignored.
    void setStateURLHost(const std::string& host);
    std::string launchInitPath() const { return "http://" + stateURLHost() + "/v3/init"; }
    std::string appInstalledPath() const { return "http://" + stateURLHost() + "/ios/v2/app"; }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> host_;
};
