#pragma once

#include "tests/support/ServerProcess.h"

#include <map>
#include <string>

namespace tk::test {

// The fake offer-wall server (fake_offerwall_server.py on Debian's python3) on a free port of
// 127.0.0.1: the kit's statistics, ad and wall servers in one, deciphering and decoding every
// request it gets. Scripted and read over its control paths; stopped when the object goes.
// Control answers are JSON texts.
class FakeOfferwallServer {
public:
    // False when python3 is missing or the server does not come up.
    bool start();
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& pathAndQuery) const { return "http://" + host() + pathAndQuery; }

    // Registers an app id (16 or 11 characters) with its secret.
    void addApp(const std::string& id, const std::string& secret) const;
    // Standing reply fields at a path ("c", "fb": numbers; "cfg": a JSON text).
    void set(const std::string& path, const std::map<std::string, std::string>& fields) const;
    // The next `times` replies at the path: a body (JSON text) with an HTTP status, or dropped.
    void script(const std::string& path, const std::string& body, int status = 200, int times = 1) const;
    void dropNext(const std::string& path, int times = 1) const;
    // The next reply at the path: the body's first half at once, the rest the seconds later.
    void scriptSlow(const std::string& path, const std::string& body, double seconds) const;
    void scriptStatus(const std::string& path, int status, int times = 1) const;
    // An earned-points record for a user.
    void award(const std::string& uid, const std::string& oid, int points, const std::string& name = "App") const;
    // The user's records the kit has not yet acknowledged (JSON list).
    std::string pending(const std::string& uid) const;
    // What a path received, decoded (JSON list of objects with "fields", "header", "items", "salt",
    // "extra", "appid", "c" and "error").
    std::string requests(const std::string& path) const;
    int hits(const std::string& path) const;
    // Runs the server's own check of its cipher against tools/make-codec-vectors.py; "ok" when it holds.
    static std::string selfCheck();

private:
    std::string control(const std::string& pathAndQuery) const;
    ServerProcess process_;
    int port_ = 0;
};

} // namespace tk::test
