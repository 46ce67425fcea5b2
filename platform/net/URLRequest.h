#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"
#include "platform/net/HttpHeaders.h"

#include <optional>
#include <string>
#include <string_view>

namespace pf {

// What a URL connection loads: the URL, the method, header fields and body, how the URL cache may
// answer, and how long the connection may stay idle. A plain value: copy it, change the copy.
class URLRequest {
public:
    // How the shared URL cache takes part (the values callers pass as numbers).
    enum CachePolicy : int {
        // HTTP's own rules: a fresh stored response is used, a stale one with validators is
        // revalidated (a 304 delivers the stored response), anything else is loaded.
        UseProtocolCachePolicy = 0,
        // Always loaded; the answer may still be stored.
        ReloadIgnoringLocalCacheData = 1,
        // A stored response of any age, else loaded.
        ReturnCacheDataElseLoad = 2,
        // A stored response of any age, else a failure (the network is never used).
        ReturnCacheDataDontLoad = 3,
        // Always loaded, and asks proxies and servers not to answer from their caches.
        ReloadIgnoringLocalAndRemoteCacheData = 4,
        // A stored response with validators is revalidated first, else loaded.
        ReloadRevalidatingCacheData = 5,
    };
    // A hint of what the traffic is for; kept with the request, it changes nothing here.
    enum NetworkServiceType : int { Default = 0, VoIP = 1, Video = 2, Background = 3, Voice = 4 };

    static constexpr double kDefaultTimeoutInterval = 60.0;

    // A GET with the default policy and the 60-second time-out.
    explicit URLRequest(URL url, CachePolicy policy = UseProtocolCachePolicy, double timeoutInterval = kDefaultTimeoutInterval);
    static URLRequest requestWithURL(URL url) { return URLRequest(std::move(url)); }
    static URLRequest requestWithURL_cachePolicy_timeoutInterval(URL url, CachePolicy policy, double timeoutInterval)
    {
        return URLRequest(std::move(url), policy, timeoutInterval);
    }

    const URL& url() const { return url_; }
    void setURL(URL url) { url_ = std::move(url); }
    // The URL of the page this request loads for (the first-party URL for cookies); none: the URL itself.
    const std::optional<URL>& mainDocumentURL() const { return mainDocumentURL_; }
    void setMainDocumentURL(std::optional<URL> url) { mainDocumentURL_ = std::move(url); }

    CachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(CachePolicy policy) { cachePolicy_ = policy; }
    // Seconds the connection may wait for the next sign of the server (connecting, the head, each
    // read) before it fails with a time-out. Zero or less: the default.
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
    NetworkServiceType networkServiceType() const { return networkServiceType_; }
    void setNetworkServiceType(NetworkServiceType type) { networkServiceType_ = type; }

    // "GET" unless set.
    const std::string& HTTPMethod() const { return method_; }
    void setHTTPMethod(std::string method) { method_ = std::move(method); }
    const HttpHeaders& allHTTPHeaderFields() const { return headers_; }
    void setAllHTTPHeaderFields(HttpHeaders headers) { headers_ = std::move(headers); }
    // The value of a field (names in any case); repeated fields joined with ",".
    std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const;
    // Replaces the field (an empty value removes it).
    void setValue_forHTTPHeaderField(std::string_view value, std::string_view name);
    // Appends to the field's value with a comma, or sets it.
    void addValue_forHTTPHeaderField(std::string_view value, std::string_view name);
    const Data& HTTPBody() const { return body_; }
    void setHTTPBody(Data body) { body_ = std::move(body); }
    // Cookies from the shared cookie storage go out with the request and those the answers set
    // are stored (on unless turned off).
    bool HTTPShouldHandleCookies() const { return handleCookies_; }
    void setHTTPShouldHandleCookies(bool handle) { handleCookies_ = handle; }

private:
    URL url_;
    std::optional<URL> mainDocumentURL_;
    CachePolicy cachePolicy_;
    double timeoutInterval_;
    NetworkServiceType networkServiceType_ = Default;
    std::string method_ = "GET";
    HttpHeaders headers_;
    Data body_;
    bool handleCookies_ = true;
};

} // namespace pf
