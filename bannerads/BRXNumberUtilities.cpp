/*
 * Formats floats as short decimal text, and hashes text to an MD5 hex digest through the platform
 * helper.
 */
#include "bannerads/BRXNumberUtilities.h"

#include "platform/foundation/Digest.h"
#include "platform/foundation/Strings.h"

std::string BRXNumberUtilities::stringWithFloat(float value)
{
    // The float is widened to double for "%f", which gives six decimals: 1.5f gives "1.500000",
    // trimmed to "1.5".
    std::string text = pf::format("%f", double(value));
    // Only text with a point is trimmed, so "inf" keeps its form and "10.000000" becomes "10", not
    // "1".
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
    }
    return text;
}

std::string BRXNumberUtilities::md5OfString(std::string_view text) { return pf::md5Hex(text); }
