#pragma once

#include "platform/net/ProxyDescription.h"

#include <string>
#include <vector>

namespace pf {

// The machine's proxy settings, read from the environment as command-line tools read them:
// http_proxy, https_proxy, all_proxy and no_proxy (lower case first, then upper case), and
// auto_proxy for the URL of a proxy auto-configuration script.
struct ProxySettings {
    std::string httpProxy;   // "http://host:port", "host:port", "socks5://host:port"
    std::string httpsProxy;
    std::string allProxy;
    std::string noProxy;     // "localhost,.example.com,10.0.0.1:8080" or "*"
    std::string autoConfigurationURL;

    static ProxySettings systemProxySettings();

    // The proxies to try for a URL, in order: one description; kProxyTypeAutoConfigurationURL
    // when a script decides, kProxyTypeNone for a direct connection.
    std::vector<ProxyDescription> proxiesForURL(const std::string& url) const;
    // True when no_proxy exempts the host (and port).
    bool bypasses(const std::string& host, int port) const;
};

} // namespace pf
