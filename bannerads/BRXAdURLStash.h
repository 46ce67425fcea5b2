#pragma once

#include "platform/foundation/URL.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class BRXObjectPrivate;
class BRXWebView;

// What the MRAID script interceptor needs to know of a stashed page, taken on the main thread when
// the page is entered (the interceptor asks from other threads and never touches the web view).
struct BRXAdURLStashEntry {
    enum class Kind {
        Banner,       // a banner ad's own page: the banner script, and its engine becomes MRAID
        Interstitial, // an interstitial ad's own page: the interstitial script, engine MRAID too
        Expanded,     // any other web view (an expanded or web-app screen): the expanded script
    };
    const BRXWebView* view = nullptr; // who entered it; compared, never followed
    Kind kind = Kind::Expanded;
    std::weak_ptr<BRXObjectPrivate> engine; // the ad's engine for Banner and Interstitial
    std::string origin;                     // "scheme://host:port" of the canonical URL
    std::uint64_t order = 0;                // later entries have higher numbers
};

// The process-wide table from an ad page's canonical URL to its web view, through which the MRAID
// script interceptor finds the page that asks for "mraid.js". Each BRXWebView keeps its own entry
// up to date (entered under its page's base URL and each http page it goes to, removed when it
// goes); entries never keep a view alive. Written on the main thread, read from any thread.
class BRXAdURLStash {
public:
    // One key for the base URL an ad page was loaded under and the Referer its requests carry: a URL
    // with an explicit port stays as it is; otherwise ":80" goes after the host, the fragment is cut
    // and a last "/" is dropped. None when the result is no URL.
    static std::optional<pf::URL> canonicalURLForURL(const pf::URL& url);

    // Enters the view under the URL's canonical form (in place of what was there), noting what the
    // view's delegate makes of it now. Main thread.
    static void add_forView(const std::optional<pf::URL>& url, BRXWebView* view);
    static void remove(const std::optional<pf::URL>& url);
    // The view entered under the URL; main thread (elsewhere it may be gone at once).
    static BRXWebView* viewForURL(const std::optional<pf::URL>& url);

    // From any thread: the entry of the URL.
    static std::optional<BRXAdURLStashEntry> entryForURL(const pf::URL& url);
    // From any thread: the entry of the page a request's Referer names: the page itself, or, for a
    // Referer cut to its origin (what engines send with a request to another origin), the page of
    // that origin entered last.
    static std::optional<BRXAdURLStashEntry> entryForReferer(const pf::URL& referer);
    static std::size_t count();
};
