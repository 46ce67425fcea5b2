#pragma once

#include "tests/support/TestCertificates.h"
#include "tests/support/TestServer.h"

#include <mutex>
#include <string>
#include <vector>

namespace tk::test {

// An https server on 127.0.0.1, its certificate signed by the given authority for "localhost" and
// 127.0.0.1, that answers every request with 200 "secret for <target>" (no body for HEAD) and
// keeps the requests it received.
class SecureOrigin {
public:
    explicit SecureOrigin(const TestCertificates& certificates);
    SecureOrigin(const SecureOrigin&) = delete;
    SecureOrigin& operator=(const SecureOrigin&) = delete;

    std::string url(const std::string& path) const;
    // "127.0.0.1:port", as a CONNECT names it.
    std::string authority() const;
    std::vector<ReceivedRequest> requests() const;

private:
    void handle(TestPeer& peer);

    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    TestServer server_;
};

} // namespace tk::test
