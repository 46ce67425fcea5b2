#pragma once

#include "tests/support/TestServer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace tk::test {

// A picture server on 127.0.0.1 for image-loading tests: each path answers what the test put there
// (a picture's bytes with its type, any other bytes, or a bare status); unknown paths get 404. A
// held path reads the request and sends nothing until release() (or the server ends), so a test can
// act while a load is under way. Keep-alive; counts the requests per path.
class ImageServer {
public:
    ImageServer();
    ~ImageServer();
    ImageServer(const ImageServer&) = delete;
    ImageServer& operator=(const ImageServer&) = delete;

    // 200 with the bytes and the content type ("image/png", "image/jpeg", "text/plain", ...).
    void setBody(const std::string& path, const std::string& contentType, std::string bytes);
    // The status with a short text body.
    void setStatus(const std::string& path, int status);
    // Requests to the path wait (and then get what the path serves) until release().
    void hold(const std::string& path);
    void release(const std::string& path);

    std::string url(const std::string& path) const { return server_.url(path); }
    int hits(const std::string& path) const;
    // Requests that are waiting on a held path now.
    int waiting() const;
    int connectionCount() const { return server_.connectionCount(); }

private:
    struct Route {
        int status = 404;
        std::string contentType = "text/plain";
        std::string body = "not here";
        bool held = false;
    };
    std::string answer(const std::string& path);

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, Route> routes_;
    std::map<std::string, int> hits_;
    int waiting_ = 0;
    bool stopping_ = false;
    TestServer server_;
};

} // namespace tk::test
