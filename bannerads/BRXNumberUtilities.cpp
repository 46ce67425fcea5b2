#include "bannerads/BRXNumberUtilities.h"

#include "platform/foundation/Digest.h"

#include <cstdio>

std::string BRXNumberUtilities::stringWithFloat(float value)
{
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%f", double(value));
    std::string text(buffer, n > 0 ? size_t(n) : 0);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
    }
    return text;
}

std::string BRXNumberUtilities::md5OfString(std::string_view text) { return pf::md5Hex(text); }
