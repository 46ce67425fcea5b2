#pragma once

#include <mutex>
#include <optional>
#include <string>

// The wall server's ("offerwallWallHost") and the statistics server's ("offerwallStatHost") hosts,
// unless set here, and the wall paths.
class LMWallURLInfo {
public:
    static LMWallURLInfo& sharedInstance();

    std::string statURLHost() const;
    std::string wallURLHost() const;
    // Empty hosts are ignored.
    void setStatURLHost(const std::string& host);
    void setWallURLHost(const std::string& host);

    std::string statURLPath() const { return "http://" + statURLHost() + "/ios/v2/start"; }
    std::string wallInitRequestURLPath() const { return "http://" + wallURLHost() + "/v2/init"; }
    std::string wallInstallRequestURLPath() const { return "http://" + wallURLHost() + "/v2/eff"; }
    std::string wallQueryAccountRequestURLPath() const { return "http://" + wallURLHost() + "/v2/get"; }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> statHost_, wallHost_;
};
