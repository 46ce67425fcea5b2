// The canonical ad-page URLs of the MRAID script interceptor's stash: a page's base URL and the
// Referer of its requests, whole or cut to their origin.
#include "bannerads/BRXAdURLStash.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first line is the page's base URL, the rest the Referer of one of its requests.
    size_t newline = text.find('\n');
    std::optional<pf::URL> page = pf::URL::URLWithString(text.substr(0, newline));
    std::optional<pf::URL> referer = newline == std::string_view::npos ? std::nullopt : pf::URL::URLWithString(text.substr(newline + 1));
    if (page) {
        std::optional<pf::URL> canonical = BRXAdURLStash::canonicalURLForURL(*page);
        if (canonical && !page->host().value_or("").empty()) {
            // A page on a host: its canonical URL has a port, so it is its own canonical form.
            std::optional<pf::URL> again = BRXAdURLStash::canonicalURLForURL(*canonical);
            if (!again || again->absoluteString() != canonical->absoluteString())
                std::abort();
            // Without a port of its own a page gets one, and loses its fragment.
            if (!page->port() && canonical->fragment())
                std::abort();
        }
        BRXAdURLStash::add_forView(page, nullptr);
        // The page's own Referer finds it.
        if (canonical && !BRXAdURLStash::entryForReferer(*page))
            std::abort();
    }
    if (referer)
        (void)BRXAdURLStash::entryForReferer(*referer);
    BRXAdURLStash::remove(page);
    if (BRXAdURLStash::count() != 0)
        std::abort();
    return 0;
}
