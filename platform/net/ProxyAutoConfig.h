#pragma once

#include "platform/foundation/Error.h"
#include "platform/net/ProxyDescription.h"

#include <optional>
#include <string>
#include <vector>

namespace pf {

// The answer of a proxy auto-configuration script for one URL.
struct PacResult {
    // The proxies in the script's order (a direct connection as kProxyTypeNone). Empty when the
    // script could not be read (no proxy is used then); nothing when the script failed to run.
    std::optional<std::vector<ProxyDescription>> proxies;
    // Why the script could not be read or run.
    std::optional<Error> error;
};

// Runs proxy auto-configuration scripts in an embedded JavaScript engine (duktape): the script's
// FindProxyForURL(url, host) with the standard helper functions (isPlainHostName, dnsDomainIs,
// localHostOrDomainIs, isResolvable, isInNet, dnsResolve, myIpAddress, dnsDomainLevels,
// shExpMatch, weekdayRange, dateRange, timeRange). The date and time helpers read pf::Clock.
class ProxyAutoConfig {
public:
    // Evaluates a script's text for a URL.
    static PacResult proxiesForURLWithScript(const std::string& url, const std::string& script);
    // Reads the script from its URL (file, http or https; fetched on the calling thread's run loop
    // in a private mode) and evaluates it for the URL.
    static PacResult proxiesForURL(const std::string& url, const std::string& scriptURL);
    // Reads a script: nothing, with `error`, when it cannot be read.
    static std::optional<std::string> readScript(const std::string& scriptURL, std::optional<Error>& error);
    // Parses a FindProxyForURL answer ("PROXY a:1; SOCKS b:2; DIRECT").
    static std::vector<ProxyDescription> parseAnswer(const std::string& answer);
};

} // namespace pf
