// The bounds of the pages' cookies: a cookie's size, and per site and in all a number and a size,
// the oldest going first.
#include "platform/web/WebKitCookies.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace pf;

namespace {

using Cookie = WebKitCookies::Cookie;

// `count` cookies of the site of `bytes` each, aged from `firstAge` on, one every `step`.
void add(std::vector<Cookie>& cookies, const std::string& site, size_t count, size_t bytes, uint64_t firstAge, uint64_t step = 1)
{
    for (size_t i = 0; i < count; ++i)
        cookies.push_back(Cookie { site, bytes, firstAge + i * step });
}

// The ages from `first` up to `end`, not including `end`, one every `step`: agesFrom(0, 10, 2) is
// {0, 2, 4, 6, 8}.
std::set<uint64_t> agesFrom(uint64_t first, uint64_t end, uint64_t step = 1)
{
    std::set<uint64_t> ages;
    for (uint64_t age = first; age < end; age += step)
        ages.insert(age);
    return ages;
}

} // namespace

TEST(WebKitCookieBounds, TheOldestPastEachBoundGoAndTheNewestThatFitStay)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<Cookie>&)> make;
        std::set<uint64_t> goneAges;
    };
    // A cookie of one byte more than this is expected to go, and one of exactly this size to stay.
    const size_t largest = WebKitCookies::headerBytes(WebKitCookies::kCookieBytes, 0);
    // Within each case every cookie's age is distinct, so the set of ages names exactly the
    // cookies expected past a bound.
    const Case cases[] = {
        { "within every bound", [](auto& c) { add(c, "a.example", 10, 100, 0); add(c, "b.example", 10, 100, 10); }, {} },
        { "a cookie larger than a cookie may be", [&](auto& c) { add(c, "a.example", 1, largest + 1, 0); add(c, "a.example", 1, largest, 1); }, { 0 } },
        { "a site's number", [](auto& c) { add(c, "a.example", WebKitCookies::kSiteCookies + 20, 10, 0); }, agesFrom(0, 20) },
        { "a site's bytes", [](auto& c) { add(c, "a.example", 3, WebKitCookies::kSiteBytes / 2, 0); }, { 0 } },
        { "a site's bytes: once one does not fit, the older go too",
          [](auto& c) {
              // With half as kSiteBytes / 2, the newest (age 2, half) fits. Age 1 adds half + 50,
              // so the total exceeds kSiteBytes and it goes. Age 0's 50 bytes would fit, but it is
              // expected to go as well.
              c.push_back(Cookie { "a.example", 50, 0 });
              c.push_back(Cookie { "a.example", WebKitCookies::kSiteBytes / 2 + 50, 1 });
              c.push_back(Cookie { "a.example", WebKitCookies::kSiteBytes / 2, 2 });
          },
          { 0, 1 } },
        { "a site's bounds leave the other sites' cookies",
          [](auto& c) {
              // a.example takes the even ages from 0, b.example the odd ages 1 to 39. Only a's
              // five oldest, 0 to 8, are expected to go, while b's older cookies stay.
              add(c, "a.example", WebKitCookies::kSiteCookies + 5, 10, 0, 2);
              add(c, "b.example", 20, 10, 1, 2);
          },
          agesFrom(0, 10, 2) },
        { "the number in all", [](auto& c) {
              // 20 sites of 170 cookies is 3400 cookies. The age is site + 20 × i, so each age
              // from 0 to 3399 occurs once.
              for (uint64_t site = 0; site < 20; ++site)
                  add(c, "s" + std::to_string(site) + ".example", 170, 10, site, 20); // the sites' cookies interleaved
          },
          agesFrom(0, 20 * 170 - WebKitCookies::kTotalCookies) },
        { "the bytes in all", [](auto& c) {
              // 400 sites of 2 cookies is 800 cookies of 3000 bytes, with ages 0 to 799 once each.
              for (uint64_t site = 0; site < 400; ++site)
                  add(c, "s" + std::to_string(site) + ".example", 2, 3000, site, 400);
          },
          agesFrom(0, 800 - WebKitCookies::kTotalBytes / 3000) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Cookie> cookies;
        c.make(cookies);
        std::set<uint64_t> gone;
        // overBounds returns indexes into `cookies`. Mapping them to ages makes the comparison
        // ignore their order.
        for (size_t index : WebKitCookies::overBounds(cookies))
            gone.insert(cookies.at(index).age);
        EXPECT_EQ(gone, c.goneAges);
    }
}
