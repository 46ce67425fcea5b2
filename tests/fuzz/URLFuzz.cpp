// Parses arbitrary bytes as a URL, resolves it against a base and the other way round, and checks
// that what comes out is always a URL that reads back the same, and that escaping round-trips.
#include "platform/foundation/Strings.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A URL's text is itself a valid URL with the same text.
void checkRoundTrip(const pf::URL& url)
{
    std::string text = url.absoluteString();
    auto again = pf::URL::URLWithString(text);
    check(again.has_value());
    check(again->absoluteString() == text);
    (void)url.path();
    (void)url.host();
    (void)url.port();
    (void)url.user();
    (void)url.password();
    (void)url.lastPathComponent();
    (void)url.pathExtension();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    static const pf::URL base = *pf::URL::URLWithString("http://a/b/c/d;p?q");

    if (auto url = pf::URL::URLWithString(text)) {
        check(url->absoluteString() == text);
        checkRoundTrip(*url);
        checkRoundTrip(url->resolvedAgainst(base));
        checkRoundTrip(url->standardizedURL());
        checkRoundTrip(url->URLByAppendingPathComponent("x:y z"));
        checkRoundTrip(url->URLByDeletingLastPathComponent());
        for (const char* reference : { "../g?y#s", "g", "//h/./x", "?q", "" })
            checkRoundTrip(pf::URL::URLWithString(reference)->resolvedAgainst(*url));
    }

    if (pf::isValidUTF8(text)) {
        for (auto set : { pf::PercentEscaping::URLCharacters, pf::PercentEscaping::UnreservedOnly }) {
            std::string escaped = pf::addingPercentEscapes(text, set);
            check(pf::removingPercentEscapes(escaped) == text);
        }
        pf::QueryItems items { { text, text }, { "k", text } };
        check(pf::queryItemsFromString(pf::queryStringFromItems(items)) == items);
        checkRoundTrip(pf::URL::fileURLWithPath("/" + text));
    }
    (void)pf::queryItemsFromString(text);
    return 0;
}
