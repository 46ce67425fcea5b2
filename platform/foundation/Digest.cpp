/*
 * Computes MD5, SHA-1 and SHA-256 digests, HMACs, random bytes and version-4 UUIDs through
 * OpenSSL's one-shot EVP, HMAC and RAND calls, throwing std::runtime_error when libcrypto reports
 * failure. Each raw result is sized to the length OpenSSL reports. The hex forms run the raw bytes
 * through hexString, with hexStringUppercase built on top of it. A namespace-scope initialiser
 * calls keepCryptoLibraryToTheEnd before main.
 */
#include "platform/foundation/Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace pf {

void keepCryptoLibraryToTheEnd()
{
    // The static makes the init call happen once, however many callers there are. Its result is
    // not acted on.
    static const bool kept = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)kept;
}

namespace {

// Before main(), and so before anything else in the program starts OpenSSL.
const bool cryptoKeptAtStart = (keepCryptoLibraryToTheEnd(), true);

Data digest(const EVP_MD* type, std::string_view bytes)
{
    // Sized from the algorithm, then trimmed to the length EVP_Digest reports.
    Data out(size_t(EVP_MD_get_size(type)));
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, type, nullptr) != 1)
        throw std::runtime_error("message digest failed");
    out.resize(length);
    return out;
}

Data hmac(const EVP_MD* type, std::string_view key, std::string_view bytes)
{
    // EVP_MAX_MD_SIZE fits any supported digest. The buffer is shrunk to the reported length: 20
    // bytes for SHA-1, 32 for SHA-256.
    Data out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    // HMAC reports failure by returning null. The key length goes through an int.
    if (!HMAC(type, key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
              out.data(), &length))
        throw std::runtime_error("keyed digest failed");
    out.resize(length);
    return out;
}

} // namespace

Data md5(std::string_view bytes) { return digest(EVP_md5(), bytes); }
Data sha1(std::string_view bytes) { return digest(EVP_sha1(), bytes); }
Data sha256(std::string_view bytes) { return digest(EVP_sha256(), bytes); }

std::string md5Hex(std::string_view bytes) { return hexString(md5(bytes)); }
std::string md5HexUppercase(std::string_view bytes) { return hexStringUppercase(md5(bytes)); }
std::string sha1Hex(std::string_view bytes) { return hexString(sha1(bytes)); }
std::string sha256Hex(std::string_view bytes) { return hexString(sha256(bytes)); }

std::string hexStringUppercase(const Data& bytes)
{
    std::string hex = hexString(bytes);
    // Only the letters a to f can appear in hexString's output, so only they are raised.
    for (char& c : hex)
        if (c >= 'a' && c <= 'f')
            c = char(c - 'a' + 'A');
    return hex;
}

Data hmacSHA1(std::string_view key, std::string_view bytes) { return hmac(EVP_sha1(), key, bytes); }
Data hmacSHA256(std::string_view key, std::string_view bytes) { return hmac(EVP_sha256(), key, bytes); }

Data randomBytes(size_t count)
{
    Data out(count);
    // A count of 0 skips OpenSSL and returns empty Data.
    if (count > 0 && RAND_bytes(out.data(), int(count)) != 1)
        throw std::runtime_error("the random source failed");
    return out;
}

std::string uuidString()
{
    Data b = randomBytes(16);
    b[6] = std::uint8_t((b[6] & 0x0F) | 0x40); // version 4
    b[8] = std::uint8_t((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    std::string hex = hexStringUppercase(b);
    // 16 bytes give 32 hex digits, cut at 8, 12, 16 and 20 into the 8-4-4-4-12 groups.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" + hex.substr(20);
}

} // namespace pf
