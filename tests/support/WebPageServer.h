#pragma once

#include "tests/support/TestServer.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tk::test {

// Web pages on 127.0.0.1 for the web view's tests: each path put() answers GET with its MIME type
// and body; others get 404. Every request is logged with its Referer.
class WebPageServer {
public:
    struct Logged {
        std::string target;
        std::string referer;
    };

    WebPageServer();

    std::string url(const std::string& path) const { return server_.url(path); }
    int port() const { return server_.port(); }
    void put(const std::string& path, const std::string& mimeType, const std::string& body);
    std::vector<Logged> requests() const;

private:
    std::string answer(const ReceivedRequest& request);

    mutable std::mutex mutex_;
    std::map<std::string, std::pair<std::string, std::string>> pages_; // path -> (type, body)
    std::vector<Logged> log_;
    TestServer server_;
};

} // namespace tk::test
