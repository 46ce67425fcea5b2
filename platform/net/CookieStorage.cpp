/*
 * Keeps HTTP cookies in memory and mirrors the persistent ones to a file in the tab-separated
 * Netscape cookie format. The file is read once, on the first public call that needs it, under the
 * mutex that every public method holds; the read paths also drop expired cookies. Changes that
 * touch a persistent cookie rewrite the whole file atomically, while session-only cookies never
 * reach it. Cookies are matched by sameIdentity, so setting one replaces any stored cookie with
 * the same identity.
 */
#include "platform/net/CookieStorage.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"

#include <algorithm>
#include <sstream>

namespace pf {

namespace {
const char* kHttpOnlyPrefix = "#HttpOnly_";
}

CookieStorage& CookieStorage::sharedHTTPCookieStorage()
{
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static CookieStorage* shared = new CookieStorage(libraryDirectory() + "/Cookies/cookies.txt");
    return *shared;
}

CookieStorage::CookieStorage(std::string filePath)
    : filePath_(std::move(filePath))
{
}

void CookieStorage::loadIfNeeded()
{
    if (loaded_)
        return;
    loaded_ = true;
    // An empty path means the storage lives in memory only: nothing is read here and save() writes
    // nothing.
    if (filePath_.empty())
        return;
    auto bytes = readFile(filePath_);
    if (!bytes)
        return;
    std::stringstream lines(stringFromData(*bytes));
    std::string line;
    while (std::getline(lines, line)) {
        HttpCookie cookie;
        // An HttpOnly cookie line starts with '#', like a comment, so the prefix is checked before
        // comment lines are skipped.
        if (line.rfind(kHttpOnlyPrefix, 0) == 0) {
            cookie.isHTTPOnly = true;
            line.erase(0, std::string(kHttpOnlyPrefix).size());
        } else if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> f;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t'))
            f.push_back(field);
        // When the value is empty, the line ends in a tab that getline does not turn into a
        // seventh field, so six fields get an empty value.
        if (f.size() == 6)
            f.push_back("");
        if (f.size() != 7)
            continue;
        // A domain-wide cookie (second field TRUE) gets a leading dot if the file lacks one, so
        // example.com becomes .example.com; a host-only domain is kept as written.
        cookie.domain = f[1] == "TRUE" && f[0][0] != '.' ? "." + f[0] : f[0];
        cookie.path = f[2];
        cookie.isSecure = f[3] == "TRUE";
        // The fifth field is read as whole seconds since 1970.
        cookie.expiresDate = Date(double(integerValueOfString(f[4])));
        cookie.name = f[5];
        cookie.value = f[6];
        cookies_.push_back(cookie);
    }
    dropExpired();
}

void CookieStorage::save()
{
    if (filePath_.empty())
        return;
    std::string out = "# Netscape HTTP Cookie File\n";
    for (const HttpCookie& c : cookies_) {
        // Session-only cookies are left out of the file.
        if (c.isSessionOnly())
            continue;
        out += (c.isHTTPOnly ? kHttpOnlyPrefix : "") + c.domain + "\t" + (c.isHostOnly() ? "FALSE" : "TRUE") + "\t" + c.path + "\t"
            + (c.isSecure ? "TRUE" : "FALSE") + "\t" + std::to_string((long long)c.expiresDate->timeIntervalSince1970()) + "\t" + c.name + "\t"
            + c.value + "\n";
    }
    size_t slash = filePath_.rfind('/');
    // The directory is made first so the atomic write has a place to put the file.
    if (slash != std::string::npos)
        createDirectoryWithParents(filePath_.substr(0, slash));
    writeFileAtomically(filePath_, out);
}

void CookieStorage::dropExpired()
{
    Date now(Clock::now());
    cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(), [&](const HttpCookie& c) { return c.isExpired(now); }), cookies_.end());
}

std::vector<HttpCookie> CookieStorage::cookies()
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    dropExpired();
    return cookies_;
}

void CookieStorage::setCookie(const HttpCookie& cookie)
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    // The file is rewritten when either the new cookie or the one it replaces is persistent, so a
    // session cookie replacing a persistent one also removes that one from the file.
    bool persistentChange = !cookie.isSessionOnly();
    auto it = std::find_if(cookies_.begin(), cookies_.end(), [&](const HttpCookie& c) { return c.sameIdentity(cookie); });
    if (it != cookies_.end()) {
        persistentChange = persistentChange || !it->isSessionOnly();
        cookies_.erase(it);
    }
    // An already expired cookie is not stored, so setting one deletes any cookie with its
    // identity.
    if (!cookie.isExpired(Date(Clock::now())))
        cookies_.push_back(cookie);
    if (persistentChange)
        save();
}

void CookieStorage::setCookies_forURL_mainDocumentURL(const std::vector<HttpCookie>& cookies, const std::string& url, const std::string&)
{
    std::lock_guard lock(mutex_);
    for (const HttpCookie& c : cookies) {
        // A URL may set cookies only for its own host or a domain it is in (any path).
        HttpCookie probe = c;
        // Secure and path are neutralized on the probe, so only the domain decides whether the URL
        // may set the cookie.
        probe.isSecure = false;
        probe.path = '/';
        if (probe.matchesURL(url))
            setCookie(c);
    }
}

std::vector<HttpCookie> CookieStorage::cookiesForURL(const std::string& url)
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    dropExpired();
    std::vector<HttpCookie> out;
    for (const HttpCookie& c : cookies_)
        if (c.matchesURL(url))
            out.push_back(c);
    // Longer paths come first, and stable_sort keeps the stored order among paths of equal length:
    // /a/b before /a before /.
    std::stable_sort(out.begin(), out.end(), [](const HttpCookie& a, const HttpCookie& b) { return a.path.size() > b.path.size(); });
    return out;
}

void CookieStorage::deleteCookie(const HttpCookie& cookie)
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    auto it = std::find_if(cookies_.begin(), cookies_.end(), [&](const HttpCookie& c) { return c.sameIdentity(cookie); });
    if (it == cookies_.end())
        return;
    // Only removing a persistent cookie changes the file.
    bool persistent = !it->isSessionOnly();
    cookies_.erase(it);
    if (persistent)
        save();
}

void CookieStorage::removeAllCookies()
{
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    cookies_.clear();
    // Saved even when nothing was stored, leaving a file with just the header line.
    save();
}

} // namespace pf
