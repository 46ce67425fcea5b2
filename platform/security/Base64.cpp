/*
 * Base64 conversion built on OpenSSL's block routines. Encoding sizes the output from the input
 * length. Decoding first checks alphabet and padding itself, then restores padding so OpenSSL sees
 * whole four-character groups, and trims the zero bytes that padding adds.
 */
#include "platform/security/Base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace pf {

std::string base64Encode(const Data& bytes)
{
    // Four characters per started three-byte group, plus one for the terminating NUL that
    // EVP_EncodeBlock writes.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

std::optional<Data> base64Decode(std::string_view text)
{
    size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::string_view body = text.substr(0, text.size() - padding);
    bool alphabet = std::all_of(body.begin(), body.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    });
    // A lone leftover character cannot carry a whole byte, and text that keeps its padding must
    // come in whole groups of four.
    if (!alphabet || padding > 2 || body.size() % 4 == 1 || (padding > 0 && (body.empty() || text.size() % 4 != 0)))
        return std::nullopt;
    std::string whole(body);
    size_t added = (4 - whole.size() % 4) % 4;
    whole.append(added, '=');
    Data bytes(whole.size() / 4 * 3);
    int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(whole.data()), static_cast<int>(whole.size()));
    if (length < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts three bytes for every group, padded or not, so each added "=" leaves
    // one zero byte to drop: "TWE" becomes "TWE=", decodes to 3 bytes, and keeps 2.
    bytes.resize(static_cast<size_t>(length) - added);
    return bytes;
}

} // namespace pf
