/*
 * Keeps one process-wide map, guarded by a mutex, from the text of a canonical URL to what is
 * known of the web view entered under it. Every write and lookup first passes the URL through
 * canonicalURLForURL, so a page's base URL and its requests' Referer meet under one key.
 * add_forView copies the view's engine and kind at entry time and stamps a rising order number,
 * which entryForReferer uses to pick an origin's latest page. Lookups return copies made under the
 * lock.
 */
#include "bannerads/BRXAdURLStash.h"

#include "bannerads/BRXBannerWebViewDelegate.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXWebView.h"
#include "platform/foundation/Strings.h"

#include <map>
#include <mutex>

namespace {

// The lock covers both the map and nextOrder; since nextOrder starts at 1, every stored entry has
// an order of at least 1.
struct Stash {
    std::mutex lock;
    std::map<std::string, BRXAdURLStashEntry> entries;
    std::uint64_t nextOrder = 1;
};

// Never freed: interceptor threads may still ask while the process exits.
Stash& stash()
{
    static auto* s = new Stash;
    return *s;
}

// None stays none; otherwise the canonical form, which may itself be none.
std::optional<pf::URL> canonicalOf(const std::optional<pf::URL>& url)
{
    return url ? BRXAdURLStash::canonicalURLForURL(*url) : std::nullopt;
}

std::string originOf(const pf::URL& canonical)
{
    std::optional<int> port = canonical.port();
    return pf::lowercaseASCII(canonical.scheme()) + "://" + pf::lowercaseASCII(canonical.host().value_or(""))
        + (port ? std::string(":").append(std::to_string(*port)) : std::string());
}

// A null view, a delegate of another type or no live engine leaves Kind::Expanded and an empty
// engine.
BRXAdURLStashEntry entryFor(BRXWebView* view)
{
    BRXAdURLStashEntry entry;
    entry.view = view;
    auto delegate = view ? std::dynamic_pointer_cast<BRXBannerWebViewDelegate>(view->delegate()) : nullptr;
    if (auto engine = delegate ? delegate->objectPrivate() : nullptr) {
        entry.kind = engine->adType().isInterstitial() ? BRXAdURLStashEntry::Kind::Interstitial : BRXAdURLStashEntry::Kind::Banner;
        entry.engine = engine;
    }
    return entry;
}

} // namespace

std::optional<pf::URL> BRXAdURLStash::canonicalURLForURL(const pf::URL& url)
{
    if (url.port())
        return url;
    std::string text = url.absoluteString();
    if (url.hasAuthority() && !url.host().value_or("").empty()) {
        // ":80" after the host, in the authority only (the host's name may also stand in the
        // scheme, path or query, which stay as they are).
        size_t start = text.find("//") + 2;
        size_t end = text.find_first_of("/?#", start);
        if (end == std::string::npos)
            end = text.size();
        size_t hostEnd = end;
        if (hostEnd > start && text[hostEnd - 1] == ':') // an empty port: "http://a:/"
            --hostEnd;
        text = text.substr(0, hostEnd) + ":80" + text.substr(end);
    }
    // Cuts from the last "#" to the end.
    if (size_t hash = text.rfind('#'); hash != std::string::npos)
        text.erase(hash);
    if (!text.empty() && text.back() == '/')
        text.pop_back();
    // A failed parse gives none.
    return pf::URL::URLWithString(text);
}

// Engine and origin are worked out before the lock is taken; an existing entry under the same key
// is replaced and gets a new, higher order.
void BRXAdURLStash::add_forView(const std::optional<pf::URL>& url, BRXWebView* view)
{
    std::optional<pf::URL> canonical = canonicalOf(url);
    if (!canonical)
        return;
    BRXAdURLStashEntry entry = entryFor(view);
    entry.origin = originOf(*canonical);
    std::lock_guard guard(stash().lock);
    entry.order = stash().nextOrder++;
    stash().entries[canonical->absoluteString()] = std::move(entry);
}

// Erases by key whatever view is entered there.
void BRXAdURLStash::remove(const std::optional<pf::URL>& url)
{
    std::optional<pf::URL> canonical = canonicalOf(url);
    if (!canonical)
        return;
    std::lock_guard guard(stash().lock);
    stash().entries.erase(canonical->absoluteString());
}

BRXWebView* BRXAdURLStash::viewForURL(const std::optional<pf::URL>& url)
{
    std::optional<BRXAdURLStashEntry> entry = url ? entryForURL(*url) : std::nullopt;
    return entry ? const_cast<BRXWebView*>(entry->view) : nullptr;
}

std::optional<BRXAdURLStashEntry> BRXAdURLStash::entryForURL(const pf::URL& url)
{
    std::optional<pf::URL> canonical = canonicalOf(url);
    if (!canonical)
        return std::nullopt;
    std::lock_guard guard(stash().lock);
    auto found = stash().entries.find(canonical->absoluteString());
    if (found == stash().entries.end())
        return std::nullopt;
    return found->second;
}

std::optional<BRXAdURLStashEntry> BRXAdURLStash::entryForReferer(const pf::URL& referer)
{
    std::optional<pf::URL> canonical = canonicalOf(referer);
    if (!canonical)
        return std::nullopt;
    const std::string& path = canonical->percentEncodedPath();
    bool originOnly = canonical->hasAuthority() && (path.empty() || path == "/") && !canonical->query() && !canonical->fragment();
    std::string origin = originOf(*canonical);
    std::lock_guard guard(stash().lock);
    // An exact match wins before any origin search.
    auto found = stash().entries.find(canonical->absoluteString());
    if (found != stash().entries.end())
        return found->second;
    if (!originOnly)
        return std::nullopt;
    // Linear scan: among entries of the same origin the highest order, the one entered last, wins;
    // with none, nothing is returned.
    const BRXAdURLStashEntry* latest = nullptr;
    for (const auto& [k, entry] : stash().entries)
        if (entry.origin == origin && (!latest || entry.order > latest->order))
            latest = &entry;
    if (!latest)
        return std::nullopt;
    return *latest;
}

std::size_t BRXAdURLStash::count()
{
    std::lock_guard guard(stash().lock);
    return stash().entries.size();
}
