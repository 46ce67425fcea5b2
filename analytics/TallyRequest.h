#pragma once

#include "platform/foundation/Data.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The analytics kit's one way to its servers: a synchronous form POST to "http://" + host + path,
// with the time-out of the "analyticsRequestTimeout" setting (20 s by default). Hosts are settings;
// an empty host fails at once, without network work.
class TallyRequest {
public:
    static constexpr const char* kUploadHostKey = "analyticsUploadHost";
    static constexpr const char* kUploadBackupHostKey = "analyticsUploadBackupHost";
    static constexpr const char* kConfigHostKey = "analyticsConfigHost";
    static constexpr const char* kConfigBackupHostKey = "analyticsConfigBackupHost";
    static constexpr const char* kUpdateHostKey = "analyticsUpdateHost";
    static constexpr const char* kUpdateBackupHostKey = "analyticsUpdateBackupHost";
    static constexpr const char* kTimeoutKey = "analyticsRequestTimeout";
    static constexpr const char* kAppKeyKey = "analyticsAppKey";
    static constexpr double kDefaultTimeout = 20;

    struct Reply {
        std::optional<std::string> text; // the reply body as text, whatever the status
        std::string error;               // why there is none
    };

    // "http://<host><path>" for the host setting; "" when the host is not set.
    static std::string url(const char* hostKey, const char* path);
    static double timeout();
    // Sends the body with "Content-Type: application/x-www-form-urlencoded" and the extra header
    // fields; reload: ignore locally cached data.
    static Reply post(const std::string& url, pf::Data body, const std::vector<std::pair<std::string, std::string>>& headers, bool reload);
};
