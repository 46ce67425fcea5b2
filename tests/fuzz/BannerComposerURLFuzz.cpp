// "mailto" and "sms" links of ad pages, cut into what the mail and message composers get.
#include "bannerads/BRXComposerURL.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    BRXComposerURL::Mail mail = BRXComposerURL::mailFromURLString(text);
    BRXComposerURL::Text message = BRXComposerURL::textFromURLString(text);
    // Every list item is trimmed and not empty; the one To recipient likewise.
    for (const auto* list : { &mail.to, &mail.cc, &mail.bcc, &message.recipients })
        for (const std::string& item : *list)
            if (item.empty() || item.front() == ' ' || item.back() == ' ')
                std::abort();
    if (mail.to.size() > 1)
        std::abort();
    return 0;
}
