#pragma once

#include "tests/support/ServerProcess.h"

#include <string>
#include <vector>

namespace tk::test {

// The system's Apache httpd (Debian package apache2-bin) on a free port of 127.0.0.1, run in the
// foreground from a configuration written into a private folder. Everything under /digest/ wants
// one user by HTTP Digest (MD5, qop=auth, nonce counts checked); /open.txt is free. Every file
// served holds the text "welcome". Each request is logged as a line
// "<request line> <status> <Authorization header or ->", readable through accessLog().
class ApacheServer {
public:
    static constexpr const char* kRealm = "apache digest realm";

    // The program's path, or "" when Apache is not installed.
    static std::string program();

    // Writes the configuration and the user file and starts the server; false when it does not
    // come up (errorLog() says why).
    bool start(const std::string& user, const std::string& password);

    int port() const { return port_; }
    std::string url(const std::string& path) const;
    // The lines of the access log so far.
    std::vector<std::string> accessLog() const;
    std::string errorLog() const;

private:
    ServerProcess process_;
    int port_ = 0;
};

} // namespace tk::test
