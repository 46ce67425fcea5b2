#pragma once

#include "platform/foundation/Data.h"

#include <string>
#include <string_view>

namespace pf {

// Message digests, keyed digests and randomness, computed by OpenSSL's libcrypto. Every input is a
// run of bytes: a std::string_view (text in UTF-8) or Data.

// The raw digests: 16 bytes (MD5), 20 (SHA-1), 32 (SHA-256).
Data md5(std::string_view bytes);
Data sha1(std::string_view bytes);
Data sha256(std::string_view bytes);
inline Data md5(const Data& bytes) { return md5(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())); }
inline Data sha1(const Data& bytes) { return sha1(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())); }
inline Data sha256(const Data& bytes) { return sha256(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())); }

// The digests as hexadecimal text, lower case (as most callers compare them) or upper case.
std::string md5Hex(std::string_view bytes);
std::string md5HexUppercase(std::string_view bytes);
std::string sha1Hex(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);
std::string hexStringUppercase(const Data& bytes);

// Keyed digests (HMAC, RFC 2104).
Data hmacSHA1(std::string_view key, std::string_view bytes);
Data hmacSHA256(std::string_view key, std::string_view bytes);

// Bytes from the system's cryptographic random source.
Data randomBytes(size_t count);
// A random (version 4) UUID in the platform's form: upper case, 8-4-4-4-12 hexadecimal digits.
std::string uuidString();

// Starts OpenSSL without its exit handler, once per process: threads still hashing or talking TLS
// while the process ends would otherwise use tables that handler frees (the process's end frees
// them anyway). The platform does it as the program starts; the first use of libssl asks again, in
// case something outside the platform started OpenSSL before.
void keepCryptoLibraryToTheEnd();

} // namespace pf
