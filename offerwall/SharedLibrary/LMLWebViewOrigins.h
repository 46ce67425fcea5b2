#pragma once

#include "platform/web/WebViewDelegate.h"

#include <string>
#include <string_view>
#include <vector>

// The kit's own origins: the only pages whose calls the in-app browser's script bridge runs. They
// come from the setting kSetting (an array of "scheme://host[:port]" strings, empty by default)
// and from addKitOrigin, which the kit calls for the servers it talks to; nothing else makes an
// origin the kit's. Origins compare by scheme and host (any case) and port, a missing port being
// the scheme's default (80 for http, 443 for https). Main thread.
class LMLWebViewOrigins {
public:
    static constexpr const char* kSetting = "offerwallKitOrigins";

    // The origin of a "scheme://host[:port]" text or URL (its path ignored); unknown when it has
    // no scheme or host.
    static pf::WebOrigin originOfText(std::string_view text);
    // Adds one origin for the rest of the process; false (and nothing added) when the text names
    // none. removeAddedKitOrigins forgets them (tests).
    static bool addKitOrigin(std::string_view text);
    static void removeAddedKitOrigins();
    // The setting's origins, then the added ones, each once.
    static std::vector<pf::WebOrigin> kitOrigins();
    // An unknown origin is never the kit's.
    static bool isKitOrigin(const pf::WebOrigin& origin);
    static bool isKitOrigin(const pf::WebOrigin& origin, const std::vector<pf::WebOrigin>& kitOrigins);
    // Both known and equal after lower-casing the scheme and host, a scheme's default port and no
    // port being the same.
    static bool sameOrigin(const pf::WebOrigin& a, const pf::WebOrigin& b);
    // Scheme and host lower-cased, the scheme's default port as 0 (pf::WebOrigin's form).
    static pf::WebOrigin normalized(const pf::WebOrigin& origin);
};
