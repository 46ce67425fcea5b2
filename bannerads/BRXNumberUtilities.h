#pragma once

#include <string>
#include <string_view>

// Number and digest texts of the banner-ad kit.
class BRXNumberUtilities {
public:
    // "%f" without trailing zeros, and without the point when nothing follows it: 1.5, 2, 0.
    static std::string stringWithFloat(float value);
    // 32 lowercase hexadecimal digits.
    static std::string md5OfString(std::string_view text);
};
