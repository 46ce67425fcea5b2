#pragma once

#include "platform/foundation/Data.h"

#include <optional>
#include <string>
#include <vector>

// n characters drawn at random (cryptographic source) from A-Z, a-z and 0-9: the kit's salts (4),
// the points string (5) and the installed-app report's "rsd" (10). Any thread.
std::string lml_random_string(unsigned n);

// The scheme every enciphered request of the kit follows: the parameter "s" is "00000", the digit 5,
// the 11-character application id, the salt and the ciphertext, then "," and a server string when
// the request carries one. The cipher key is the MD5 hex of the family's kit key, the application
// secret and the salt; the banner family enciphers bytes, the wall family (wall requests and the
// launch report) text, each with its own prime (LMAdSettings).
namespace LMEncipheredURL {

enum class Family { Banner, Wall };

std::string key(Family family, const std::string& salt);
// The URL, or nothing while the application id has no 11-character form (such a request is never
// sent: the server could not tell whose it is).
std::optional<std::string> build(Family family, const std::string& pathURL, const pf::Data& plaintext, const std::string& salt,
                                 const std::optional<std::string>& extra = std::nullopt);
// The wall family's positional text: the number of values plus one, then the values, each with
// every "&" replaced by "_", joined by "&".
std::string positionalText(const std::vector<std::string>& values);
// "&" -> "_".
std::string replaceAmpersands(std::string text);
// The current time in whole seconds since 1970 (never negative).
std::uint32_t nowSeconds();
// A time or size in a header field: truncated, negative values giving 0.
std::uint64_t truncated(double value);

} // namespace LMEncipheredURL
