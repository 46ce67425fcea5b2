// Ad-server response headers as the fetcher and the expiry reader see them: the input is split
// into "Name: value" lines.
#include "bannerads/BRXAdFetcher.h"
#include "bannerads/BRXCachedFile.h"
#include "bannerads/BRXNetworkUtilities.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
// Takes the fetcher's callbacks and drops them, so the only check on processHTTPHeaders is that it
// returns without crashing.
struct Sink : BRXAdFetcherDelegate {
    void handleAdResponse_withBaseURL(const std::string&, const pf::URL&) override { }
    void didFailToReceiveAdWithError(const pf::Error&) override { }
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    pf::Dictionary headers;
    size_t at = 0;
    // Using <= also reads a last empty line after a trailing newline. Empty input gives one empty
    // line, which has no colon and so sets nothing. After the last line, at = end + 1 passes size
    // and the loop stops.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            headers.set(line.substr(0, colon), line.substr(colon + 1 + (colon + 1 < line.size() && line[colon + 1] == ' ')));
        at = end + 1;
    }
    pf::Value value(headers);
    BRXNetworkUtilities::expirationDateFromHeaders(value);
    // The whole input, not one header's value, goes to both date parsers.
    BRXNetworkUtilities::dateFromHttpDateString(text);
    BRXCachedFile::parseHTTPDate(text);
    auto sink = std::make_shared<Sink>();
    auto fetcher = BRXAdFetcher::initWithDelegate(sink);
    fetcher->processHTTPHeaders(value);
    return 0;
}
