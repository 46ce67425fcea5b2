#pragma once

#include "tests/support/ServerProcess.h"

#include <map>
#include <string>
#include <vector>

namespace tk::test {

// The analytics kit's servers (fake_analytics_server.py on Debian's python3): a primary and a
// backup port on 127.0.0.1 serving "/app_logs", "/check_config_update" and "/api/check_app_update".
// Every request is checked as the kit must send it (form encoding, deflate, "X-Tally-Sdk", the
// document's and records' shapes, no "aid" or "pd") and recorded, decoded or with the reason it was
// rejected. What each port answers per path is scripted.
class AnalyticsServer {
public:
    enum class Role { Primary, Backup };
    static constexpr const char* kUploadPath = "/app_logs";
    static constexpr const char* kConfigPath = "/check_config_update";
    static constexpr const char* kUpdatePath = "/api/check_app_update";

    // False from started() when python3 is missing or the server does not come up.
    AnalyticsServer();
    ~AnalyticsServer();
    bool started() const { return started_; }

    // The folder of the server's files; "records.jsonl" there grows by a line per request.
    std::string folder() { return process_.folder(); }
    // "127.0.0.1:<port>", the form of the host settings.
    std::string host(Role role) const;
    // What later requests to the path on that port get: "ok", "fail", "near", "garbage", "hang",
    // "hold" (success once released) or "reply:<text>" (see the script's own description).
    void script(Role role, const std::string& path, const std::string& answer);
    // Lets every hanging request end (their connections are closed without an answer) and every
    // held one answer success; later ones are not held until holdAgain().
    void releaseHangs();
    void holdAgain();

    // Every request so far, one JSON object each: {"role", "path", "document", "answer"} or
    // {"role", "path", "rejected"}.
    std::vector<std::string> records() const;
    // How many times the uploads answered with success carried each record, by the line
    // "<kind> <session_id> <tag>" ("launch S ", "event S tap"; errors: the context's first line;
    // key/value records: "ekv <session> <id>").
    std::map<std::string, int> acceptedCounts() const;

private:
    void writeScript();

    ServerProcess process_;
    bool started_ = false;
    int primaryPort_ = 0;
    int backupPort_ = 0;
    std::map<std::string, std::string> script_;
};

} // namespace tk::test
