#pragma once

#include "tests/support/ServerProcess.h"

#include <string>
#include <vector>

namespace tk::test {

class TestCertificates;

// The fake banner-ad server (fake_ad_server.py on Debian's python3) on a port of 127.0.0.1 it binds,
// serving tests/support/ad-script-v40.js; stopped when the object goes.
class FakeAdServer {
public:
    // False when python3 is missing or the server does not come up.
    bool start();
    // The same, and every path over TLS too on a second port, with a certificate the authority
    // signs for 127.0.0.1 and "localhost".
    bool startWithTLS(const TestCertificates& certificates);
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& pathAndQuery) const { return "http://" + host() + pathAndQuery; }
    int securePort() const { return securePort_; }
    // The TLS port's certificate (PEM), for clients that take it by hand (the real web engine).
    const std::string& certificatePEM() const { return certificatePEM_; }
    std::string secureHost() const { return "127.0.0.1:" + std::to_string(securePort_); }
    std::string secureURL(const std::string& pathAndQuery) const { return "https://" + secureHost() + pathAndQuery; }
    // How many times the script went out whole (200).
    int downloads() const;
    // Requests the server saw at a path, and the last one's query and headers (JSON).
    int hits(const std::string& path) const;
    std::string last(const std::string& path) const;
    // The signal record ("ms") of the last request to a path, decoded by the server: a JSON object
    // from field number to value ({} without a record).
    std::string lastSignal(const std::string& path) const;
    // The last bad-ad report ("/s/reportAd"): {"method", "content_type", "body": the decoded JSON
    // body}, {} before any.
    std::string lastReport() const;
    // Sets a server switch ("script_fail" to "1" or "0", "script_redirect" to a URL or "",
    // "script_body" to "empty", "binary" or "" for the real script; "mraid_fail" "1" or "0";
    // "mraid_cache" the MRAID scripts' Cache-Control, "" for none; "landing_delay" the seconds the
    // landing pages take to answer, "0" by default).
    void set(const std::string& name, const std::string& value) const;

    // The path of an MRAID script: "banner", "interstitial" or "expanded_banner".
    static std::string mraidScriptPath(const std::string& kind) { return "/mraid/v1/mraid_app_" + kind + ".js"; }

private:
    std::string fetch(const std::string& pathAndQuery) const;
    // tlsArguments: the TLS port, certificate and key files, or none.
    bool launch(const std::vector<std::string>& tlsArguments);
    ServerProcess process_;
    int port_ = 0;
    int securePort_ = 0;
    std::string certificatePEM_;
};

} // namespace tk::test
