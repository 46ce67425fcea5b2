#pragma once

#include "tests/support/TestCertificates.h"
#include "tests/support/TestServer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tk::test {

// Web pages on 127.0.0.1 for the web view's tests: each path put() answers GET with its MIME type
// and body; others get 404. Every request is logged with its Referer. Each server has a port of
// its own, so two are two origins. A delayed path answers only after its delay (real time), or
// never when the server ends first. Over https when made with certificates: its certificate, signed
// by their authority, names "localhost" and 127.0.0.1.
class WebPageServer {
public:
    struct Logged {
        std::string target;
        std::string referer;
    };

    WebPageServer();
    explicit WebPageServer(const TestCertificates& certificates);
    ~WebPageServer();

    std::string url(const std::string& path) const { return server_.url(path); }
    int port() const { return server_.port(); }
    // "http://127.0.0.1:<port>" or "https://...", as a page's location.origin names it.
    std::string origin() const;
    // The server's certificate in PEM ("" over http).
    const std::string& certificatePEM() const { return certificate_; }
    void put(const std::string& path, const std::string& mimeType, const std::string& body);
    // GET of the path answers 302 to the location.
    void redirect(const std::string& path, const std::string& location);
    // The answer for the path waits this many seconds first.
    void delay(const std::string& path, double seconds);
    std::vector<Logged> requests() const;

private:
    WebPageServer(const TestCertificates* certificates, const PemPair& pair);
    std::string answer(const ReceivedRequest& request);
    void serve(TestPeer& peer);

    mutable std::mutex mutex_;
    std::map<std::string, std::pair<std::string, std::string>> pages_; // path -> (type, body)
    std::map<std::string, std::string> redirects_;                      // path -> location
    std::map<std::string, double> delays_;                              // path -> seconds
    std::condition_variable ending_;
    bool ended_ = false;
    std::vector<Logged> log_;
    std::string certificate_;
    TestServer server_;
};

} // namespace tk::test
