#pragma once

#include "tests/support/TestServer.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tk::test {

// One request the statistics server received: the query's t, u and a, and the whole target.
struct StatisticsRequest {
    std::string t;
    std::string u;
    std::string a;
    std::string target;
};

// The game's statistics server on 127.0.0.1: answers GET "/app/qmrd/a.php" with the reply body
// scripted for the request's t ("r", "a" or "l"; "{}" until one is set), anything else with 404.
// Records every request to the path, in the order they arrived.
class StatisticsServer {
public:
    static constexpr const char* kPath = "/app/qmrd/a.php";

    // A port of 0 takes a free one.
    explicit StatisticsServer(int port = 0);

    // "127.0.0.1:<port>", the form of the "statisticsHost" setting.
    std::string host() const;
    // The body of every later reply to requests with this t.
    void setReply(const std::string& t, const std::string& body);
    std::vector<StatisticsRequest> requests() const;
    size_t requestCount() const;
    // Called on the connection's thread with each request to the path as it arrives.
    void setRequestObserver(std::function<void(const StatisticsRequest&)> observer);

private:
    std::string answer(const std::string& target);

    mutable std::mutex mutex_;
    std::map<std::string, std::string> replies_;
    std::vector<StatisticsRequest> requests_;
    std::function<void(const StatisticsRequest&)> observer_;
    TestServer server_;
};

} // namespace tk::test
