#pragma once

#include <algorithm>
#include <string_view>

// What the store's two Base64 codecs share: the standard alphabet and the test for ASCII text.
inline constexpr char kBase64StandardAlphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline bool isASCIIText(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}
