#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class LMLOrderedOperationQueue;

// The offer-wall kit's network helpers: fire-and-forget pings of tracking URLs (one at a time, in
// order, also in the background), store-link tests and query parsing.
class LMLNetworkToolkit {
public:
    // The setting naming the app store's web host that store links point at.
    static constexpr const char* kStoreHostSetting = "storeHost";

    // Queues one GET of an http(s) URL (reloading, 15 s time-out); the answer is ignored, a
    // transport error logged. Empty strings and other schemes send nothing (the latter logged).
    static void pingURL(std::string_view url);
    // The queue pings go through (tests wait on it).
    static std::shared_ptr<LMLOrderedOperationQueue> pingQueue();

    // A text beginning "itms-apps://" or "itms://" (ignoring case), whether or not it parses as a
    // URL; a URL of those schemes; or an http or https URL of the store host: its host (ignoring
    // case) and port (the scheme's default when none is written) are the "storeHost" setting's
    // ("name" or "name:port"). A text that merely holds the store host ("tel:1#<store host>/") is
    // none; with no store host set no web link is one. Callers open a link only once it parses.
    static bool isAppStoreLink(std::string_view text);
    // The number after the first "/id" (ignoring case; no digits give 0, a number too long for 64
    // bits gives the largest one); nothing when there is no "/id".
    static std::optional<long long> extractAppStoreID(std::string_view text);
    // "a=1&b=%E4%B8%AD&c" -> {a: 1, b: 中, c: ""}; values percent-decoded, keys as written; a value
    // that does not decode drops its key. Nothing for empty input or an empty result.
    static std::optional<std::map<std::string, std::string>> parseURLQuery(std::string_view query);
    // Percent-decoded, then escaped again where a URL cannot hold the character; nothing when the
    // escapes do not decode to UTF-8.
    static std::optional<std::string> encodeURLStringSavely(std::string_view text);
};
