#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pf {

// The pages' cookies, bounded as browsers and phones' web views bound them: a number per site and
// in all, and a size per cookie, per site and in all, the oldest going first.
//
// The engine keeps every cookie a page sets, of any size and number: a page setting thousands of
// 4 KB cookies grew the store to a hundred megabytes, and its cookies on "/" made every later
// request to its host larger than a server (or the web layer's own proxy) takes, in that run and
// after a relaunch. So:
// - at the engine's start, before its network process opens the store, the store's file (SQLite,
//   the engine's own table) is brought within the bounds, and the order of its cookies kept;
// - while the program runs, every change the engine reports of its cookies (its cookie manager's
//   "changed") has them read (all of them, session cookies too) within a tenth of a second, and
//   those past the bounds deleted through the cookie manager.
// The engine writes each change of a cookie to its store as a statement of its own, and finds the
// row of a cookie it deletes by its name and host, through the whole table: the store is given an
// index of them (at the start, or once the engine has made it), which its engine's own statements
// use. A page's flood of cookies so costs the engine's network process a few milliseconds per
// cookie, not a walk of the table each.
// A cookie's age is the order in which it was first seen (in the store at the start, by the watch
// later); one set again with the same name, domain and path keeps its age, as browsers keep its
// creation time.
//
// A site is the cookie's registrable domain (the public suffix list's, as the engine's network
// library knows it; an address or a single name is a site of its own): every cookie a request
// carries belongs to its host's site, so a site's bound is a bound of every request's Cookie header.
//
// Main thread.
class WebKitCookies {
public:
    // A cookie's name and value: browsers refuse a longer one.
    static constexpr std::size_t kCookieBytes = 4096;
    // Per site: browsers keep 180 cookies per domain. The bytes a site's cookies make in a request's
    // Cookie header ("name=value; " each) stay within what a server commonly takes in one header
    // line (8190 bytes) and far within the web layer's proxy's head (64 KB): no site's cookies make
    // its requests fail.
    static constexpr std::size_t kSiteCookies = 180;
    static constexpr std::size_t kSiteBytes = 8000;
    // In all: browsers keep about 3000 cookies; 1 MB is more than the sites of a game's pages keep.
    static constexpr std::size_t kTotalCookies = 3000;
    static constexpr std::size_t kTotalBytes = 1 << 20;

    // A cookie as the bounds see it: its site, its bytes in a Cookie header (name, value and their
    // "=" and "; "), and its age (a smaller one is older).
    struct Cookie {
        std::string site;
        std::size_t bytes = 0;
        std::uint64_t age = 0;
    };
    // The bytes a cookie of that name and value takes in a Cookie header.
    static std::size_t headerBytes(std::size_t nameLength, std::size_t valueLength) { return nameLength + valueLength + 3; }
    // The indices of the cookies that go: those over kCookieBytes, then per site and in all the
    // oldest past the bounds (the newest that fit stay).
    static std::vector<std::size_t> overBounds(const std::vector<Cookie>& cookies);
    // The site of a cookie's domain (a leading dot aside). After the engine has started.
    static std::string siteOf(const std::string& domain);

    static WebKitCookies& shared();

    // Brings the store's file (SQLite, the engine's table) within the bounds, the oldest (the
    // engine's row numbers) going first, and gives back the room; the kept cookies' identities,
    // oldest first. Before the engine opens it. A store that cannot be read or is not of the
    // engine's shape is left as it is (logged).
    static std::vector<std::string> boundStore(const std::string& file);
    // boundStore, and the kept cookies' ages.
    void trimStore(const std::string& file);
    // Watches the manager's cookies from now on (and indexes the store once it is there). Once.
    void watch(WebKitCookieManager* manager);
    // How many cookies were deleted so far (for tests and logs).
    unsigned long deleted() const { return deleted_; }
    // Whether a reading or its deletions are under way, or one is due (for tests).
    bool isBusy() const { return scheduled_ || reading_ || again_; }

private:
    WebKitCookies() = default;
    void schedule();
    void read();
    void readDone(GList* cookies);
    void deletionDone();
    // The age of a cookie by its name, domain and path: the next one for a cookie not seen before.
    std::uint64_t ageOf(const std::string& key);
    // Gives the store, once there, its index of the cookies by name and host (see above).
    void indexStore();

    WebKitCookieManager* manager_ = nullptr;
    std::string storeFile_; // "" for cookies kept in memory only
    bool indexed_ = false;
    std::map<std::string, std::uint64_t> ages_; // by name, domain and path, of the cookies last seen
    std::uint64_t nextAge_ = 0;
    bool scheduled_ = false; // a reading is due
    bool reading_ = false;   // a reading, or its deletions, under way
    bool again_ = false;     // the cookies changed meanwhile
    std::size_t deleting_ = 0;
    unsigned long deleted_ = 0;
};

} // namespace pf
