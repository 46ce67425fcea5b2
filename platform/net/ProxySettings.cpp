/*
 * Reads the proxy variables of the environment into ProxySettings and picks the proxy for a URL.
 * An auto_proxy script URL wins over everything, no named proxy means direct, and a no_proxy match
 * means direct. Otherwise describe() turns the scheme's own setting, or all_proxy, into one
 * description.
 */
#include "platform/net/ProxySettings.h"

#include "platform/foundation/Strings.h"
#include "platform/net/NetURL.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include <unistd.h>
#include <sstream>

namespace pf {

namespace {

// The proxy variables of the environment, read in one pass over it (they are read for every
// request, and the environment may change between requests). For each setting the lower-case
// variable wins when set and not empty, then the upper-case one; as getenv, the first entry of a
// name counts.
struct ProxyVariable {
    const char* lower;
    const char* upper;
    // The ProxySettings member that receives the chosen value.
    std::string ProxySettings::*setting;
};
constexpr ProxyVariable kProxyVariables[] = {
    { "http_proxy", "HTTP_PROXY", &ProxySettings::httpProxy },
    { "https_proxy", "HTTPS_PROXY", &ProxySettings::httpsProxy },
    { "all_proxy", "ALL_PROXY", &ProxySettings::allProxy },
    { "no_proxy", "NO_PROXY", &ProxySettings::noProxy },
    { "auto_proxy", "AUTO_PROXY", &ProxySettings::autoConfigurationURL },
};

void readProxyEnvironment(ProxySettings& settings)
{
    // Per variable, the value of the first lower-case and first upper-case entry; null while
    // unseen.
    constexpr size_t n = std::size(kProxyVariables);
    const char* lower[n] = {};
    const char* upper[n] = {};
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* text = *entry;
        const char* equals = std::strchr(text, '=');
        if (!equals)
            continue;
        std::string_view name(text, size_t(equals - text));
        // Each name in the table ends in "_proxy" or "_PROXY" and has at least eight characters
        // ("no_proxy"), so other entries skip the inner loop.
        if (name.size() < 8 || (name.substr(name.size() - 6) != "_proxy" && name.substr(name.size() - 6) != "_PROXY"))
            continue;
        for (size_t i = 0; i < n; ++i) {
            // Only the first entry of a name is kept, matching getenv.
            if (!lower[i] && name == kProxyVariables[i].lower)
                lower[i] = equals + 1;
            else if (!upper[i] && name == kProxyVariables[i].upper)
                upper[i] = equals + 1;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        // An empty value falls through: http_proxy="" with HTTP_PROXY="h:1" gives "h:1". When
        // neither is set, the member keeps its value.
        const char* value = lower[i] && *lower[i] ? lower[i] : upper[i] && *upper[i] ? upper[i] : nullptr;
        if (value)
            settings.*kProxyVariables[i].setting = value;
    }
}

// "http://user@host:3128/", "host:3128", "socks5h://host:1080": the proxy it names, or none.
// `secureOrigin` picks the type an HTTP proxy has for https URLs.
ProxyDescription describe(const std::string& setting, bool secureOrigin)
{
    ProxyDescription proxy;
    std::string text = setting.find("://") == std::string::npos ? "http://" + setting : setting;
    auto url = NetURL::parse(text);
    // An unparseable setting or one without a host gives the default, direct description.
    if (!url || url->host.empty())
        return proxy;
    // Any scheme starting with "socks" (socks5, socks5h) is SOCKS, on 1080 when no port is given.
    if (url->scheme.rfind("socks", 0) == 0) {
        proxy.type = kProxyTypeSOCKS;
        proxy.port = url->port ? url->port : 1080;
    } else if (url->scheme == "http" || url->scheme == "https") {
        proxy.type = secureOrigin ? kProxyTypeHTTPS : kProxyTypeHTTP;
        // Default port follows the proxy URL's own scheme: 80 for http, 443 for https.
        proxy.port = url->port ? url->port : (url->scheme == "https" ? 443 : 80);
    } else {
        // Other schemes name no usable proxy: direct.
        return proxy;
    }
    proxy.host = url->host;
    return proxy;
}

} // namespace

ProxySettings ProxySettings::systemProxySettings()
{
    ProxySettings s;
    readProxyEnvironment(s);
    return s;
}

bool ProxySettings::bypasses(const std::string& host, int port) const
{
    // Entries are comma-separated; blanks are skipped after trimming.
    std::stringstream entries(noProxy);
    std::string entry;
    while (std::getline(entries, entry, ',')) {
        std::string e(trimmed(entry));
        if (e.empty())
            continue;
        if (e == "*")
            return true;
        e = lowercaseASCII(e);
        int entryPort = 0;
        size_t colon = e.rfind(':');
        if (colon != std::string::npos && e.find(':') == colon) {
            entryPort = int(integerValueOfString(e.substr(colon + 1)));
            e = e.substr(0, colon);
        }
        if (entryPort && entryPort != port)
            continue;
        // "*.example.com", ".example.com" and "example.com" all reduce to "example.com", matching
        // it and any subdomain on a dot boundary: "a.example.com" matches, "badexample.com" does
        // not.
        if (!e.empty() && e[0] == '*')
            e.erase(0, 1);
        std::string domain = e[0] == '.' ? e.substr(1) : e;
        if (host == domain || (host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0
                && host[host.size() - domain.size() - 1] == '.'))
            return true;
    }
    return false;
}

std::vector<ProxyDescription> ProxySettings::proxiesForURL(const std::string& text) const
{
    // A script URL decides for every URL, no_proxy included.
    if (!autoConfigurationURL.empty()) {
        ProxyDescription pac;
        pac.type = kProxyTypeAutoConfigurationURL;
        pac.autoConfigurationURL = autoConfigurationURL;
        return { pac };
    }
    // No proxy named: nothing to look up in the URL.
    if (httpProxy.empty() && httpsProxy.empty() && allProxy.empty())
        return { ProxyDescription {} };
    auto url = NetURL::parse(text);
    // A URL that does not parse goes direct.
    if (!url || bypasses(url->host, url->effectivePort()))
        return { ProxyDescription {} };
    // https URLs use https_proxy, http URLs http_proxy, other schemes all_proxy; an empty choice
    // falls back to all_proxy. An HTTP proxy for an https URL is typed HTTPS.
    const std::string& specific = url->isSecure() ? httpsProxy : url->scheme == "http" ? httpProxy : allProxy;
    ProxyDescription proxy = describe(specific.empty() ? allProxy : specific, url->isSecure());
    return { proxy };
}

} // namespace pf
