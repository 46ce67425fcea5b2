#include "platform/net/ProxySettings.h"

#include "platform/foundation/Strings.h"
#include "platform/net/NetURL.h"

#include <cstdlib>
#include <sstream>

namespace pf {

namespace {

std::string environment(const char* lower, const char* upper)
{
    if (const char* v = std::getenv(lower); v && *v)
        return v;
    if (const char* v = std::getenv(upper); v && *v)
        return v;
    return {};
}

// "http://user@host:3128/", "host:3128", "socks5h://host:1080": the proxy it names, or none.
// `secureOrigin` picks the type an HTTP proxy has for https URLs.
ProxyDescription describe(const std::string& setting, bool secureOrigin)
{
    ProxyDescription proxy;
    std::string text = setting.find("://") == std::string::npos ? "http://" + setting : setting;
    auto url = NetURL::parse(text);
    if (!url || url->host.empty())
        return proxy;
    if (url->scheme.rfind("socks", 0) == 0) {
        proxy.type = kProxyTypeSOCKS;
        proxy.port = url->port ? url->port : 1080;
    } else if (url->scheme == "http" || url->scheme == "https") {
        proxy.type = secureOrigin ? kProxyTypeHTTPS : kProxyTypeHTTP;
        proxy.port = url->port ? url->port : (url->scheme == "https" ? 443 : 80);
    } else {
        return proxy;
    }
    proxy.host = url->host;
    return proxy;
}

} // namespace

ProxySettings ProxySettings::systemProxySettings()
{
    ProxySettings s;
    s.httpProxy = environment("http_proxy", "HTTP_PROXY");
    s.httpsProxy = environment("https_proxy", "HTTPS_PROXY");
    s.allProxy = environment("all_proxy", "ALL_PROXY");
    s.noProxy = environment("no_proxy", "NO_PROXY");
    s.autoConfigurationURL = environment("auto_proxy", "AUTO_PROXY");
    return s;
}

bool ProxySettings::bypasses(const std::string& host, int port) const
{
    std::stringstream entries(noProxy);
    std::string entry;
    while (std::getline(entries, entry, ',')) {
        std::string e(trimmed(entry));
        if (e.empty())
            continue;
        if (e == "*")
            return true;
        for (char& c : e)
            c = char(std::tolower((unsigned char)c));
        int entryPort = 0;
        size_t colon = e.rfind(':');
        if (colon != std::string::npos && e.find(':') == colon) {
            entryPort = int(integerValueOfString(e.substr(colon + 1)));
            e = e.substr(0, colon);
        }
        if (entryPort && entryPort != port)
            continue;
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
    if (!autoConfigurationURL.empty()) {
        ProxyDescription pac;
        pac.type = kProxyTypeAutoConfigurationURL;
        pac.autoConfigurationURL = autoConfigurationURL;
        return { pac };
    }
    auto url = NetURL::parse(text);
    if (!url || bypasses(url->host, url->effectivePort()))
        return { ProxyDescription {} };
    const std::string& specific = url->isSecure() ? httpsProxy : url->scheme == "http" ? httpProxy : allProxy;
    ProxyDescription proxy = describe(specific.empty() ? allProxy : specific, url->isSecure());
    return { proxy };
}

} // namespace pf
