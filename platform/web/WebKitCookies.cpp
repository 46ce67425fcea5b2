/*
 * Keeps the engine's cookies within the bounds in two places. At start, boundStore reads the
 * engine's SQLite table directly, picks the cookies past the bounds with overBounds and deletes
 * them in one transaction, and trimStore seeds ages_ with the survivors in row order. While the
 * program runs, the cookie manager's "changed" schedules a reading 100 ms later, and readDone
 * applies the same bounds to all the cookies and deletes the excess through the manager. reading_,
 * again_ and deleting_ keep one reading with its deletions in flight; changes arriving meanwhile
 * lead to a single further reading.
 */
#include "platform/web/WebKitCookies.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

#include <sqlite3.h>

#include <algorithm>
#include <numeric>
#include <sys/stat.h>

// Last: the web engine's and SQLite's calls go through their libraries, loaded on first use.
#include "platform/foundation/SQLiteCalls.h"
#include "platform/web/WebKitCalls.h"

namespace pf {

namespace {

// A cookie's identity in the engine's jar: a cookie set again with these replaces the one it had.
std::string keyOf(std::string_view domain, std::string_view path, std::string_view name)
{
    // Joined by newlines: ("example.com", "/", "id") gives "example.com\n/\nid", the key that both
    // ages_ and the store's kept identities use.
    std::string key;
    key.reserve(domain.size() + path.size() + name.size() + 2);
    key.append(domain).append(1, '\n').append(path).append(1, '\n').append(name);
    return key;
}

std::string_view columnText(sqlite3_stmt* statement, int column)
{
    // The view points into SQLite's row buffer and is valid only until the next step or finalize,
    // so callers copy it (keyOf, siteOf's std::string) before stepping again.
    const unsigned char* text = sqlite3_column_text(statement, column);
    int length = sqlite3_column_bytes(statement, column);
    // A NULL column or a zero length gives an empty view.
    return text && length > 0 ? std::string_view(reinterpret_cast<const char*>(text), size_t(length)) : std::string_view();
}

} // namespace

std::vector<std::size_t> WebKitCookies::overBounds(const std::vector<Cookie>& cookies)
{
    // gone[i] flags cookies[i], in the caller's order; the result is built from it at the end.
    std::vector<bool> gone(cookies.size(), false);
    // Newest first: the newest that fit stay, and once one does not, it and every older one go.
    std::vector<std::size_t> order(cookies.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Descending age, stable: ages 5, 9, 7 give the order 1, 2, 0, and equal ages keep the input
    // order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cookies[a].age > cookies[b].age; });
    struct Held {
        std::size_t count = 0, bytes = 0;
        bool full = false;
    };
    // held.bytes never exceeds maxBytes (it grows only while a cookie fits), so the min keeps the
    // unsigned subtraction from wrapping.
    auto fits = [](Held& held, std::size_t bytes, std::size_t maxCount, std::size_t maxBytes) {
        if (!held.full && held.count < maxCount && bytes <= maxBytes - std::min(maxBytes, held.bytes)) {
            ++held.count;
            held.bytes += bytes;
            return true;
        }
        // Once one cookie fails, full stays set and every older cookie fails too, even a smaller
        // one: with 7900 of 8000 bytes held, a newer 200-byte cookie goes, and an older 50-byte
        // one goes after it.
        held.full = true;
        return false;
    };
    std::map<std::string_view, Held> sites;
    for (std::size_t i : order) {
        const Cookie& cookie = cookies[i];
        // headerBytes(kCookieBytes, 0) is 4099, so a name and value over 4096 bytes go; the ||
        // skips fits, so such a cookie takes no room in its site. The map's string_view keys point
        // into cookies, which outlive it.
        gone[i] = cookie.bytes > headerBytes(kCookieBytes, 0) || !fits(sites[cookie.site], cookie.bytes, kSiteCookies, kSiteBytes);
    }
    // The total pass sees only the site pass's survivors, newest first, so a site's removed
    // cookies take no room in the total.
    Held all;
    for (std::size_t i : order)
        if (!gone[i])
            gone[i] = !fits(all, cookies[i].bytes, kTotalCookies, kTotalBytes);
    // Ascending indices, in the caller's order.
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < cookies.size(); ++i)
        if (gone[i])
            indices.push_back(i);
    return indices;
}

std::string WebKitCookies::siteOf(const std::string& domain)
{
    // ".Sub.Example.co.uk" becomes "sub.example.co.uk", whose registrable domain under the public
    // suffix list is "example.co.uk".
    std::string host = lowercaseASCII(domain);
    if (!host.empty() && host.front() == '.')
        host.erase(0, 1);
    GError* error = nullptr;
    const char* base = soup_tld_get_base_domain(host.c_str(), &error);
    // A lookup that fails only means the host is its own site; the error is dropped unreported.
    g_clear_error(&error);
    return base ? std::string(base) : host; // an address, a single name: a site of its own
}

WebKitCookies& WebKitCookies::shared()
{
    // Allocated once and never destroyed, so no destructor runs at exit while GLib callbacks may
    // still reach it.
    static auto* cookies = new WebKitCookies;
    return *cookies;
}

void WebKitCookies::trimStore(const std::string& file)
{
    storeFile_ = file;
    // boundStore returns the kept keys oldest first, so they get ascending ages from nextAge_:
    // three kept cookies get 0, 1 and 2, and nextAge_ ends at 3.
    for (std::string& key : boundStore(file))
        ages_[std::move(key)] = nextAge_++;
    indexStore();
}

void WebKitCookies::indexStore()
{
    struct stat info {};
    // indexed_ is set only once the file exists, so a missing store is tried again by readDone
    // after the engine creates it.
    if (indexed_ || storeFile_.empty() || ::stat(storeFile_.c_str(), &info) != 0)
        return; // none yet: the engine makes it with the first cookie
    indexed_ = true;
    sqlite3* store = nullptr;
    // A failed open may still give a handle, so the close below runs in either case.
    if (sqlite3_open_v2(storeFile_.c_str(), &store, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // Briefly: the engine's own writes meanwhile do not wait.
        sqlite3_busy_timeout(store, 50);
        // IF NOT EXISTS makes it a no-op on later launches.
        if (sqlite3_exec(store, "CREATE INDEX IF NOT EXISTS cookies_by_name_and_host ON moz_cookies (name, host)", nullptr, nullptr, nullptr)
            != SQLITE_OK)
            log("web view: the cookie store %@ cannot be indexed (%@): its cookies' deletions are slower", storeFile_, sqlite3_errmsg(store));
    }
    sqlite3_close(store);
}

std::vector<std::string> WebKitCookies::boundStore(const std::string& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return {}; // none yet
    sqlite3* store = nullptr;
    if (sqlite3_open_v2(file.c_str(), &store, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        log("web view: the cookie store %@ cannot be opened (%@): its cookies are bounded once they change", file, sqlite3_errmsg(store));
        sqlite3_close(store);
        return {};
    }
    // Waits up to two seconds for a lock before a statement gives SQLITE_BUSY.
    sqlite3_busy_timeout(store, 2000);
    sqlite3_stmt* select = nullptr;
    // Row ids stand for age (ORDER BY id), and the CAST makes length count bytes rather than
    // characters.
    if (sqlite3_prepare_v2(store, "SELECT id, name, length(CAST(value AS BLOB)), host, path FROM moz_cookies ORDER BY id", -1, &select,
                           nullptr)
        != SQLITE_OK) {
        log("web view: the cookie store %@ is not of the shape known (%@): its cookies are bounded once they change", file,
            sqlite3_errmsg(store));
        sqlite3_close(store);
        return {};
    }
    std::vector<Cookie> cookies;
    std::vector<sqlite3_int64> ids;
    std::vector<std::string> keys;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select)) == SQLITE_ROW) {
        std::string_view name = columnText(select, 1), domain = columnText(select, 3), path = columnText(select, 4);
        // A NULL value's length is NULL, read here as 0; the max keeps it from going negative.
        sqlite3_int64 valueLength = std::max<sqlite3_int64>(0, sqlite3_column_int64(select, 2));
        ids.push_back(sqlite3_column_int64(select, 0));
        keys.push_back(keyOf(domain, path, name));
        // The age is the position in id order: 0 for the lowest id, rising with each row.
        cookies.push_back(Cookie { siteOf(std::string(domain)), headerBytes(name.size(), size_t(valueLength)), cookies.size() });
    }
    sqlite3_finalize(select);
    // An error part-way through the table leaves the store as it is.
    if (step != SQLITE_DONE) {
        log("web view: the cookie store %@ cannot be read (%@): its cookies are bounded once they change", file, sqlite3_errmsg(store));
        sqlite3_close(store);
        return {};
    }
    std::vector<std::size_t> gone = overBounds(cookies);
    std::vector<bool> kept(cookies.size(), true);
    bool removed = !gone.empty();
    if (removed) {
        sqlite3_stmt* remove = nullptr;
        // Every deletion is in one transaction: a failure at any step stops the loop and rolls all
        // of them back.
        removed = sqlite3_exec(store, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK
            && sqlite3_prepare_v2(store, "DELETE FROM moz_cookies WHERE id = ?", -1, &remove, nullptr) == SQLITE_OK;
        for (std::size_t i : gone) {
            if (!removed)
                break;
            sqlite3_bind_int64(remove, 1, ids[i]);
            removed = sqlite3_step(remove) == SQLITE_DONE && sqlite3_reset(remove) == SQLITE_OK;
            kept[i] = false;
        }
        sqlite3_finalize(remove);
        removed = removed && sqlite3_exec(store, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!removed) {
            log("web view: the cookie store %@ cannot be written (%@): its cookies are bounded once they change", file, sqlite3_errmsg(store));
            sqlite3_exec(store, "ROLLBACK", nullptr, nullptr, nullptr);
            // After the rollback every row is still there, so every key is returned as kept.
            std::fill(kept.begin(), kept.end(), true);
        } else {
            sqlite3_exec(store, "VACUUM", nullptr, nullptr, nullptr); // gives the room back to the disk
            log("web view: the cookie store held %@ cookies, past their bounds: the oldest %@ are removed", cookies.size(), gone.size());
        }
    }
    sqlite3_close(store);
    // Kept keys in id order, oldest first, which trimStore relies on for the ages.
    std::vector<std::string> keptKeys;
    for (std::size_t i = 0; i < cookies.size(); ++i)
        if (kept[i])
            keptKeys.push_back(std::move(keys[i]));
    return keptKeys;
}

void WebKitCookies::watch(WebKitCookieManager* manager)
{
    manager_ = manager;
    // The captureless lambda, turned into a function pointer by the unary +, reaches the singleton
    // through shared(), so no user data is passed.
    g_signal_connect(manager, "changed", G_CALLBACK(+[](WebKitCookieManager*, gpointer) { shared().schedule(); }), nullptr);
}

void WebKitCookies::schedule()
{
    // Only the first change of a burst adds a timer; later ones until it fires are absorbed.
    if (std::exchange(scheduled_, true))
        return;
    // A page sets its cookies in bursts: one reading after the burst.
    g_timeout_add(100, [](gpointer) -> gboolean {
        // Cleared before the reading, so a change during it schedules another.
        shared().scheduled_ = false;
        shared().read();
        return G_SOURCE_REMOVE;
    }, nullptr);
}

void WebKitCookies::read()
{
    // While a reading or its deletions are in flight, any number of changes collapse into one more
    // reading.
    if (reading_) {
        again_ = true;
        return;
    }
    reading_ = true;
    again_ = false;
    webkit_cookie_manager_get_all_cookies(
        manager_, nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            // On an error cookies is NULL, so readDone sees no cookies, deletes none and ends the
            // reading.
            GList* cookies = webkit_cookie_manager_get_all_cookies_finish(reinterpret_cast<WebKitCookieManager*>(manager), result, &error);
            g_clear_error(&error);
            shared().readDone(cookies);
        },
        nullptr);
}

std::uint64_t WebKitCookies::ageOf(const std::string& key)
{
    auto found = ages_.find(key);
    return found != ages_.end() ? found->second : nextAge_++;
}

void WebKitCookies::readDone(GList* list)
{
    std::vector<SoupCookie*> soupCookies;
    std::vector<std::string> keys;
    std::vector<Cookie> cookies;
    // Rebuilt from this reading alone, so cookies no longer present lose their ages.
    std::map<std::string, std::uint64_t> ages;
    for (GList* entry = list; entry; entry = entry->next) {
        auto* cookie = static_cast<SoupCookie*>(entry->data);
        const char* name = soup_cookie_get_name(cookie);
        const char* value = soup_cookie_get_value(cookie);
        const char* domain = soup_cookie_get_domain(cookie);
        const char* path = soup_cookie_get_path(cookie);
        // A missing name or value counts as empty.
        std::string_view nameText(name ? name : ""), valueText(value ? value : "");
        std::string key = keyOf(domain ? domain : "", path ? path : "", nameText);
        std::uint64_t age = ageOf(key);
        ages[key] = age;
        keys.push_back(std::move(key));
        soupCookies.push_back(cookie);
        cookies.push_back(Cookie { siteOf(domain ? domain : ""), headerBytes(nameText.size(), valueText.size()), age });
    }
    ages_ = std::move(ages); // the cookies that went are forgotten
    std::vector<std::size_t> gone = overBounds(cookies);
    if (!cookies.empty())
        indexStore(); // the engine has made its store by now
    if (!gone.empty())
        log("web view: the pages' cookies passed their bounds (%@ cookies): the oldest %@ are deleted", cookies.size(), gone.size());
    // reading_ stays true until every deletion's callback has come back through deletionDone.
    deleting_ = gone.size();
    for (std::size_t i : gone) {
        // Forgotten at once, so the same cookie set again later counts as new.
        ages_.erase(keys[i]);
        webkit_cookie_manager_delete_cookie(
            manager_, soupCookies[i], nullptr,
            [](GObject* manager, GAsyncResult* result, gpointer) {
                webkit_cookie_manager_delete_cookie_finish(reinterpret_cast<WebKitCookieManager*>(manager), result, nullptr);
                shared().deletionDone();
            },
            nullptr);
    }
    // Counts deletions requested, whether or not they succeed.
    deleted_ += gone.size();
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    // With nothing to delete, one pending deletion is made up and finished, so the reading ends
    // through deletionDone in either case.
    if (deleting_ == 0) {
        deleting_ = 1;
        deletionDone();
    }
}

void WebKitCookies::deletionDone()
{
    // Only the last completed deletion goes on; the test on deleting_ keeps it from wrapping below
    // zero.
    if (deleting_ > 0 && --deleting_ > 0)
        return;
    reading_ = false;
    // Changes that came in while reading get one fresh reading.
    if (again_)
        read();
}

} // namespace pf
