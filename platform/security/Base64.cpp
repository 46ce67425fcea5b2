#include "platform/security/Base64.h"

#include <openssl/evp.h>

namespace pf {

std::string base64Encode(const Data& bytes)
{
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

std::optional<Data> base64Decode(std::string_view text)
{
    std::string padded(text);
    size_t padding = 0;
    while (padding < padded.size() && padded[padded.size() - 1 - padding] == '=')
        ++padding;
    if (padding > 2 || padded.size() % 4 == 1)
        return std::nullopt;
    while (padded.size() % 4 != 0) {
        padded += '=';
        ++padding;
    }
    if (padded.empty())
        return Data {};
    // Padding may only end the text.
    if (padded.find('=') < padded.size() - padding)
        return std::nullopt;
    Data bytes(padded.size() / 4 * 3);
    int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(padded.data()), static_cast<int>(padded.size()));
    if (length < 0)
        return std::nullopt;
    bytes.resize(static_cast<size_t>(length) - padding);
    return bytes;
}

} // namespace pf
