/*
 * Builds and reads the three NTLM messages as byte vectors. negotiateMessage starts the handshake,
 * and parseChallengeMessage takes the flags, the 8-byte server challenge and the AV-pair target
 * information from the server's reply. authenticateMessage answers that reply: it derives the
 * NTOWFv2 key from the password (MD4, then HMAC-MD5), builds the NTLMv2 blob and proofs in
 * ntlmv2Responses, and writes a 64-byte header whose field descriptors point at payloads appended
 * behind it. The put/get helpers read and write every integer little-endian and check no bounds,
 * so callers size or check the buffer first.
 */
#include "platform/security/Ntlm.h"

#include "platform/foundation/Strings.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <unicode/unistr.h>

#include <cstring>

namespace pf {

namespace {

const std::uint8_t kSignature[8] = { 'N', 'T', 'L', 'M', 'S', 'S', 'P', 0 };

// The flags this client asks for: Unicode, OEM, request target, NTLM, always sign, extended
// session security, 128-bit and 56-bit. No key exchange: HTTP neither signs nor seals.
constexpr std::uint32_t kNegotiateUnicode = 0x00000001;
constexpr std::uint32_t kNegotiateFlags = 0xA0088207;
constexpr std::uint16_t kAvTimestamp = 7;
constexpr std::uint16_t kAvEOL = 0;

// Little-endian: put16(d, 0, 0x1234) writes 0x34 and then 0x12. The vector must already hold at +
// 2 bytes.
void put16(Data& data, size_t at, std::uint16_t value)
{
    data[at] = std::uint8_t(value);
    data[at + 1] = std::uint8_t(value >> 8);
}

void put32(Data& data, size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        data[at + i] = std::uint8_t(value >> (8 * i));
}

std::uint16_t get16(const Data& data, size_t at) { return std::uint16_t(data[at] | (data[at + 1] << 8)); }

std::uint32_t get32(const Data& data, size_t at)
{
    return std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 | std::uint32_t(data[at + 2]) << 16
        | std::uint32_t(data[at + 3]) << 24;
}

// The low word comes first, matching the little-endian order of the 32-bit reads.
std::uint64_t get64(const Data& data, size_t at) { return std::uint64_t(get32(data, at)) | std::uint64_t(get32(data, at + 4)) << 32; }

Data concat(std::initializer_list<const Data*> parts)
{
    Data all;
    for (const Data* part : parts)
        all.insert(all.end(), part->begin(), part->end());
    return all;
}

Data hmacMD5(const Data& key, const Data& bytes)
{
    // Sized for the largest digest, then cut to the length HMAC wrote, which is 16 bytes for MD5.
    Data mac(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), bytes.data(), bytes.size(), mac.data(), &length);
    mac.resize(length);
    return mac;
}

// MD4 lives in OpenSSL's legacy provider, loaded once into a library context of its own so that
// the rest of the process keeps the default algorithms only.
std::optional<Data> md4(const Data& bytes)
{
    // Initialized once, even with concurrent callers. A failure is kept as null, so later calls
    // return nullopt without trying to load the provider again.
    static EVP_MD* algorithm = [] {
        OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
        if (!context || !OSSL_PROVIDER_load(context, "legacy"))
            return static_cast<EVP_MD*>(nullptr);
        return EVP_MD_fetch(context, "MD4", nullptr);
    }();
    if (!algorithm)
        return std::nullopt;
    Data digest(16);
    unsigned length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, algorithm, nullptr))
        return std::nullopt;
    return digest;
}

// Appends a payload field and fills in its descriptor (length, maximum length, offset).
void addField(Data& message, size_t descriptor, const Data& payload)
{
    // Length and maximum length both hold the payload size. The offset is the message size before
    // the append, so each payload lands exactly where its descriptor says.
    put16(message, descriptor, std::uint16_t(payload.size()));
    put16(message, descriptor + 2, std::uint16_t(payload.size()));
    put32(message, descriptor + 4, std::uint32_t(message.size()));
    message.insert(message.end(), payload.begin(), payload.end());
}

} // namespace

Data Ntlm::utf16LE(const std::string& text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    Data bytes;
    // Writes each UTF-16 code unit low byte first, and a character outside the Basic Multilingual
    // Plane becomes two units (four bytes). Example: "é" gives E9 00.
    for (int i = 0; i < unicode.length(); ++i) {
        char16_t unit = unicode.charAt(i);
        bytes.push_back(std::uint8_t(unit));
        bytes.push_back(std::uint8_t(unit >> 8));
    }
    return bytes;
}

std::uint64_t Ntlm::timestampFromUnixTime(double seconds)
{
    constexpr double kSecondsFrom1601To1970 = 11644473600.0;
    // Shifts the time to 1601 and scales it to 100 ns units: Unix time 0 gives 11644473600 × 10^7
    // = 116444736000000000.
    return static_cast<std::uint64_t>((seconds + kSecondsFrom1601To1970) * 1e7);
}

Data Ntlm::negotiateMessage()
{
    // 32 bytes: the signature, message type 1 at 8, the flags at 12, then the domain descriptor at
    // 16 and the workstation descriptor at 24, both with zero lengths.
    Data message(32, 0);
    std::memcpy(message.data(), kSignature, 8);
    put32(message, 8, 1);
    put32(message, 12, kNegotiateFlags);
    // Empty domain and workstation fields, pointing at the end of the message.
    put32(message, 20, 32);
    put32(message, 28, 32);
    return message;
}

std::optional<Ntlm::Challenge> Ntlm::parseChallengeMessage(const Data& message)
{
    // Needs the fixed header: signature, type 2, flags at 20 and challenge at 24..31. A shorter
    // message or another type is rejected.
    if (message.size() < 32 || std::memcmp(message.data(), kSignature, 8) != 0 || get32(message, 8) != 2)
        return std::nullopt;
    Challenge challenge;
    challenge.flags = get32(message, 20);
    challenge.serverChallenge.assign(message.begin() + 24, message.begin() + 32);
    // The target-information descriptor at 40 is read only when the message reaches 48 bytes.
    // Shorter messages keep an empty targetInfo.
    if (message.size() >= 48) {
        size_t length = get16(message, 40);
        size_t offset = get32(message, 44);
        if (length > 0) {
            // Checking the offset first keeps size - offset from wrapping. Example: a 100-byte
            // message with offset 60 and length 50 fails, since 50 > 40.
            if (offset > message.size() || length > message.size() - offset)
                return std::nullopt;
            challenge.targetInfo.assign(message.begin() + long(offset), message.begin() + long(offset + length));
        }
    }
    // Walk the AV pairs: each is an id, a length and a value, up to the end-of-list pair.
    const Data& info = challenge.targetInfo;
    // A list that ends exactly at its last pair, with no end-of-list pair, is accepted. A
    // truncated pair header or value rejects the whole message.
    for (size_t at = 0; at < info.size();) {
        if (info.size() - at < 4)
            return std::nullopt;
        std::uint16_t id = get16(info, at);
        size_t length = get16(info, at + 2);
        if (info.size() - at - 4 < length)
            return std::nullopt;
        if (id == kAvEOL)
            break;
        // Only an 8-byte time stamp is taken. If several appear, the last one before the
        // end-of-list pair wins.
        if (id == kAvTimestamp && length == 8)
            challenge.timestamp = get64(info, at + 4);
        at += 4 + length;
    }
    return challenge;
}

std::optional<Data> Ntlm::ntowfv2(const std::string& password, const std::string& user, const std::string& domain)
{
    auto ntHash = md4(utf16LE(password));
    if (!ntHash)
        return std::nullopt;
    // The user name goes through uppercase, the domain is used as given, and the two are joined
    // before encoding.
    return hmacMD5(*ntHash, utf16LE(uppercase(user) + domain));
}

Ntlm::Responses Ntlm::ntlmv2Responses(const Data& responseKeyNT, const Data& serverChallenge, const Data& clientChallenge,
    std::uint64_t timestamp, const Data& targetInfo, bool zeroLmResponse)
{
    // The client's blob: version 1.1, reserved, time stamp, client challenge, reserved, the
    // target information, reserved.
    Data blob = { 1, 1, 0, 0, 0, 0, 0, 0 };
    // The time stamp is written low byte first after the 8 header bytes. With an 8-byte client
    // challenge and no target information the blob is 8 + 8 + 8 + 4 + 4 = 32 bytes, so the NT
    // response is 16 + 32 = 48.
    for (int i = 0; i < 8; ++i)
        blob.push_back(std::uint8_t(timestamp >> (8 * i)));
    blob.insert(blob.end(), clientChallenge.begin(), clientChallenge.end());
    blob.insert(blob.end(), 4, 0);
    blob.insert(blob.end(), targetInfo.begin(), targetInfo.end());
    blob.insert(blob.end(), 4, 0);

    Responses responses;
    // The proof is HMAC-MD5 over the server challenge followed by the blob. The session base key
    // below is HMAC-MD5 over this 16-byte proof.
    Data ntProof = hmacMD5(responseKeyNT, concat({ &serverChallenge, &blob }));
    responses.ntChallengeResponse = concat({ &ntProof, &blob });
    if (zeroLmResponse) {
        responses.lmChallengeResponse.assign(24, 0);
    } else {
        // The 16-byte HMAC plus the 8-byte client challenge gives the same 24 bytes as the zeroed
        // response.
        Data lmProof = hmacMD5(responseKeyNT, concat({ &serverChallenge, &clientChallenge }));
        responses.lmChallengeResponse = concat({ &lmProof, &clientChallenge });
    }
    responses.sessionBaseKey = hmacMD5(responseKeyNT, ntProof);
    return responses;
}

std::optional<Data> Ntlm::authenticateMessage(const Challenge& challenge, const std::string& user,
    const std::string& password, const std::string& domain, const std::string& workstation,
    const Data& clientChallenge, std::uint64_t timestamp)
{
    auto key = ntowfv2(password, user, domain);
    if (!key)
        return std::nullopt;
    // When the server sent its own time stamp, it replaces the caller's and the LM response is
    // zeroed.
    bool serverTime = challenge.timestamp.has_value();
    Responses responses = ntlmv2Responses(*key, challenge.serverChallenge, clientChallenge,
        serverTime ? *challenge.timestamp : timestamp, challenge.targetInfo, serverTime);

    // 64-byte header with descriptors for LM (12), NT (20), domain (28), user (36), workstation
    // (44) and session key (52), and the flags at 60. Payloads follow in the order of the addField
    // calls, so the domain's offset is 64.
    Data message(64, 0);
    std::memcpy(message.data(), kSignature, 8);
    put32(message, 8, 3);
    addField(message, 28, utf16LE(domain));
    addField(message, 36, utf16LE(user));
    addField(message, 44, utf16LE(workstation));
    addField(message, 12, responses.lmChallengeResponse);
    addField(message, 20, responses.ntChallengeResponse);
    addField(message, 52, Data {});
    // Keeps only the flags both sides offer, but always sets Unicode, because every string here is
    // sent as UTF-16LE.
    put32(message, 60, (challenge.flags & kNegotiateFlags) | kNegotiateUnicode);
    return message;
}

} // namespace pf
