#pragma once

#include "platform/net/HttpCookie.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pf {

// The cookie jar. The shared instance keeps persistent cookies (those with an expiry date) in
// "<home>/Library/Cookies/cookies.txt" (Netscape cookie-file format), written atomically after every
// change; session cookies live in memory until the process ends.
class CookieStorage {
public:
    static CookieStorage& sharedHTTPCookieStorage();
    // A jar kept in a file of the caller's choosing (empty: memory only).
    explicit CookieStorage(std::string filePath);

    std::vector<HttpCookie> cookies();
    // Stores a cookie, replacing one of the same name, domain and path; an expired one deletes it.
    void setCookie(const HttpCookie& cookie);
    // Stores cookies a response to the URL set (those that do not match the URL are ignored).
    void setCookies_forURL_mainDocumentURL(const std::vector<HttpCookie>& cookies, const std::string& url, const std::string& mainDocumentURL);
    // The unexpired cookies to send with a request to the URL, longer paths first.
    std::vector<HttpCookie> cookiesForURL(const std::string& url);
    void deleteCookie(const HttpCookie& cookie);
    void removeAllCookies();

    CookieStorage(const CookieStorage&) = delete;
    CookieStorage& operator=(const CookieStorage&) = delete;

private:
    void loadIfNeeded();
    void save();
    void dropExpired();

    std::recursive_mutex mutex_;
    std::string filePath_;
    bool loaded_ = false;
    std::vector<HttpCookie> cookies_;
};

} // namespace pf
