// Web-action URLs of the script and of ad pages, and the query texts the kit reads.
#include "bannerads/BRXNetworkUtilities.h"
#include "bannerads/BRXNotification.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The same bytes go to each reader. No result is checked, so only a crash or a sanitizer report
// counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    BRXNetworkUtilities::dictionaryFromQueryString_withLowercaseKeys(text, true);
    BRXNetworkUtilities::createArrayOfURLsfromHeader(text);
    BRXNetworkUtilities::getImpressionTicketFromUrlPath(text);
    // The URL calls run only on text that parses as a URL. The whole text is then appended to that
    // URL as the value of the query key "k".
    if (std::optional<pf::URL> url = pf::URL::URLWithString(text)) {
        if (auto n = BRXNotification::notificationFromURL(*url))
            (void)n->description();
        BRXNetworkUtilities::parameterValueForKey_fromURL("ai", *url);
        pf::Dictionary pair;
        pair.set("k", pf::Value(std::string(text)));
        BRXNetworkUtilities::appendQueryParameters_toURL(pair, url);
    }
    return 0;
}
