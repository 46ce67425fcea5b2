#pragma once

#include "platform/foundation/Value.h"

#include <string>

namespace pf {

// Proxy kinds, as the proxy look-ups name them.
inline const std::string kProxyTypeNone = "kCFProxyTypeNone";
inline const std::string kProxyTypeHTTP = "kCFProxyTypeHTTP";
inline const std::string kProxyTypeHTTPS = "kCFProxyTypeHTTPS";
inline const std::string kProxyTypeSOCKS = "kCFProxyTypeSOCKS";
inline const std::string kProxyTypeAutoConfigurationURL = "kCFProxyTypeAutoConfigurationURL";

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
