// Reads arbitrary header fields ("Name: value" lines after a first line holding the URL path) as a
// response would carry them, and runs everything URL responses and the URL cache read from them:
// MIME type, charset, length, suggested file name, freshness, storing and revalidation rules, and
// the keyed-archive round trip, which must give the same fields back.
#include "platform/net/URLCache.h"
#include "platform/net/URLResponse.h"

#include <cstdlib>
#include <string>

using namespace pf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t lineEnd = text.find('\n');
    auto url = URL::URLWithString("http://127.0.0.1/" + text.substr(0, std::min(lineEnd, size_t(200))));
    if (!url)
        url = URL::URLWithString("http://127.0.0.1/");
    HttpHeaders headers;
    size_t at = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            headers.add(line.substr(0, colon), line.substr(colon + 1));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    URLResponse response = URLResponse::HTTPResponse(*url, 200, headers);
    (void)response.textEncoding();
    std::string name = response.suggestedFilename();
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        std::abort();
    if (response.expectedContentLength() < -1)
        std::abort();
    (void)URLCache::isFresh(response, Date(1800000000));
    (void)URLCache::mayStoreResponse(URLRequest(*url), response);
    if (URLCache::canRevalidate(response))
        (void)URLCache::responseUpdatedBy304(response, headers);
    auto back = URLResponse::fromArchivedObject(response.archivedObject());
    if (!back || back->headers().fields() != response.headers().fields() || back->MIMEType() != response.MIMEType())
        std::abort();
    return 0;
}
