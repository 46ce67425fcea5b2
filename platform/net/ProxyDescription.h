#pragma once

#include "platform/foundation/Value.h"

#include <string>

namespace pf {

// Proxy kinds, as the proxy look-ups name them. Never destroyed: a fetch still running on a worker
// while the process ends makes and compares descriptions after the static destructors have run.
inline const std::string& kProxyTypeNone = *new std::string("kCFProxyTypeNone");
inline const std::string& kProxyTypeHTTP = *new std::string("kCFProxyTypeHTTP");
inline const std::string& kProxyTypeHTTPS = *new std::string("kCFProxyTypeHTTPS");
inline const std::string& kProxyTypeSOCKS = *new std::string("kCFProxyTypeSOCKS");
inline const std::string& kProxyTypeAutoConfigurationURL = *new std::string("kCFProxyTypeAutoConfigurationURL");

// One proxy a URL may go through: a type, a host and port, or (for kProxyTypeAutoConfigurationURL)
// the URL of a script that chooses.
struct ProxyDescription {
    std::string type = kProxyTypeNone;
    std::string host;
    int port = 0;
    std::string autoConfigurationURL;

    bool isDirect() const { return type == kProxyTypeNone; }
    // {"kCFProxyTypeKey", "kCFProxyHostNameKey", "kCFProxyPortNumberKey",
    //  "kCFProxyAutoConfigurationURLKey"}, the keys present that apply.
    Value dictionary() const;
    friend bool operator==(const ProxyDescription&, const ProxyDescription&) = default;
};

} // namespace pf
