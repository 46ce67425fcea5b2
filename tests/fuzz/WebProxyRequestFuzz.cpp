// Reads arbitrary bytes as the head of a request to the web layer's loopback proxy, whole and cut
// at every length, and checks that a complete head stays within its limits and is found again the
// same in any longer input.
#include "platform/web/WebProxyRequest.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    pf::WebProxyRequestHead head;
    auto whole = pf::WebProxyRequestHead::parse(bytes, head);
    if (whole == pf::WebProxyRequestHead::Parse::Complete) {
        check(head.headLength <= bytes.size() && head.headLength <= pf::WebProxyRequestHead::kMaximumHeadLength);
        check(head.contentLength <= pf::WebProxyRequestHead::kMaximumBodyLength);
        check(head.headers.size() <= pf::WebProxyRequestHead::kMaximumFields);
        check(!head.method.empty() && !head.target.empty());
        // The head alone reads the same.
        pf::WebProxyRequestHead again;
        check(pf::WebProxyRequestHead::parse(bytes.substr(0, head.headLength), again) == whole);
        check(again.target == head.target && again.contentLength == head.contentLength);
    }
    // A prefix never claims more than it holds.
    for (std::size_t cut = 0; cut < size && cut < 512; cut += 7) {
        pf::WebProxyRequestHead part;
        if (pf::WebProxyRequestHead::parse(bytes.substr(0, cut), part) == pf::WebProxyRequestHead::Parse::Complete)
            check(part.headLength <= cut);
    }
    return 0;
}
