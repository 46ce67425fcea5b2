#pragma once

#include "tests/support/TestServer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tk::test {

// A static file host on 127.0.0.1 for the offer-wall kit's images, and the log of every request it
// received (the kit's pings land here too).
//
// A path put() answers GET with 200, its body and its Last-Modified text (none when empty); a
// request whose If-Modified-Since equals that text gets 304 without a body. A path can be scripted
// to answer another status with a body instead, and a path can be held: its requests wait until
// released (a slow server, without sleeping). Unknown paths get 404 with a small body.
class StaticImageHost {
public:
    struct Logged {
        std::string method;
        std::string target;
        std::optional<std::string> ifModifiedSince;
    };

    StaticImageHost();
    ~StaticImageHost();

    std::string url(const std::string& path) const { return server_.url(path); }
    void put(const std::string& path, const std::string& body, const std::string& lastModified);
    // Every later request of the path gets this status and body (headers: Content-Length only).
    void script(const std::string& path, int status, const std::string& body);
    void hold(const std::string& path);
    void releaseAll();

    std::vector<Logged> requests() const;
    size_t requestCount(const std::string& target) const;
    // Waits (real time, capped) until n requests arrived in all; false when they did not.
    bool waitForRequests(size_t n);

private:
    std::string answer(const ReceivedRequest& request);

    struct Resource {
        std::string body;
        std::string lastModified;
        int status = 200;
    };
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Resource> resources_;
    std::map<std::string, bool> held_;
    bool stopping_ = false;
    std::vector<Logged> log_;
    TestServer server_;
};

} // namespace tk::test
