/*
 * Builds the kit's enciphered request URLs. key() hashes the family's kit key, the current
 * application secret and a salt. build() enciphers the plaintext with that key and the family's
 * prime, then lays out path, fixed prefix, application id, salt and ciphertext. The other helpers
 * shape values for those plaintexts and headers.
 */
#include "offerwall/ads/LMEncipheredURL.h"

#include "offerwall/SharedLibrary/Tool/LMLDataToolkit.h"
#include "offerwall/ads/LMAdSettings.h"
#include "offerwall/ads/LMDevConfiguration.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Random.h"

#include <cmath>

std::string lml_random_string(unsigned n)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i)
        out += kLetters[pf::Random::next() % 62];
    return out;
}

namespace LMEncipheredURL {

std::string key(Family family, const std::string& salt)
{
    std::string kitKey = family == Family::Banner ? LMAdSettings::bannerKitKey() : LMAdSettings::wallKitKey();
    return LMLDataToolkit::md5HexDigest(kitKey + LMDevConfiguration::appSecret() + salt);
}

std::optional<std::string> build(Family family, const std::string& pathURL, const pf::Data& plaintext, const std::string& salt,
                                 const std::optional<std::string>& extra)
{
    std::optional<std::string> appID = LMDevConfiguration::appID();
    if (!appID)
        return std::nullopt;
    std::string cipherKey = key(family, salt);
    std::string ciphertext = family == Family::Banner
        ? LMLDataToolkit::encryptedWithNSData_withKey_prime(plaintext, cipherKey, LMAdSettings::bannerPrime())
        : LMLDataToolkit::encryptedWithNSString_withKey_prime(pf::stringFromData(plaintext), cipherKey, LMAdSettings::wallPrime());
    // With a 4-character salt, the value of s holds six fixed characters, eleven of id and four of
    // salt, so the ciphertext begins at its 22nd character.
    std::string url = pathURL + "?s=000005" + *appID + salt + ciphertext;
    if (extra)
        url += "," + *extra;
    return url;
}

std::string replaceAmpersands(std::string text)
{
    for (char& c : text)
        if (c == '&')
            c = '_';
    return text;
}

std::string positionalText(const std::vector<std::string>& values)
{
    // The count is one more than the number of values: {"a&b", "c"} gives "3&a_b&c".
    std::string text = std::to_string(values.size() + 1);
    for (const std::string& value : values) {
        text += '&';
        text += replaceAmpersands(value);
    }
    return text;
}

std::uint64_t truncated(double value)
{
    // Written as a negated test so that NaN also gives 0.
    if (!(value > 0))
        return 0;
    if (value >= 18446744073709551615.0)
        return UINT64_MAX;
    return std::uint64_t(value);
}

std::uint32_t nowSeconds() { return std::uint32_t(truncated(pf::Clock::now())); }

} // namespace LMEncipheredURL
