#pragma once

#include "platform/foundation/Data.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pf {

// The NTLM handshake over HTTP with NTLMv2 responses: the client's negotiate message, the server's
// challenge message, and the client's authenticate message. Digests through OpenSSL (MD4 from its
// legacy provider, HMAC-MD5).
class Ntlm {
public:
    // What the server's challenge message carries.
    struct Challenge {
        std::uint32_t flags = 0;
        Data serverChallenge; // 8 bytes
        Data targetInfo;      // the AV pairs, as received
        // The server's time (100 ns units since 1601), when the target information holds one.
        std::optional<std::uint64_t> timestamp;
    };
    // The NTLMv2 answers to a challenge.
    struct Responses {
        Data ntChallengeResponse; // NTProofStr followed by the client's blob
        Data lmChallengeResponse; // 24 bytes
        Data sessionBaseKey;      // 16 bytes
    };

    // The negotiate message (asks for Unicode, NTLM with extended session security, a target).
    static Data negotiateMessage();
    // Reads a challenge message; nullopt when it is not one or its fields run past its end.
    static std::optional<Challenge> parseChallengeMessage(const Data& message);

    // NTOWFv2: HMAC-MD5 keyed with the MD4 of the UTF-16LE password over the UTF-16LE of the upper-
    // cased user name and the domain. Nullopt when MD4 is not available from OpenSSL.
    static std::optional<Data> ntowfv2(const std::string& password, const std::string& user, const std::string& domain);
    // The responses for a key, the server's challenge, 8 bytes of client challenge, a time stamp
    // (100 ns since 1601) and the target information. With zeroLmResponse (the server sent its own
    // time stamp) the LM response is 24 zero bytes.
    static Responses ntlmv2Responses(const Data& responseKeyNT, const Data& serverChallenge, const Data& clientChallenge,
        std::uint64_t timestamp, const Data& targetInfo, bool zeroLmResponse);
    // The authenticate message for a challenge; nullopt when MD4 is not available.
    static std::optional<Data> authenticateMessage(const Challenge& challenge, const std::string& user,
        const std::string& password, const std::string& domain, const std::string& workstation,
        const Data& clientChallenge, std::uint64_t timestamp);

    // Seconds since 1970 as an NTLM time stamp.
    static std::uint64_t timestampFromUnixTime(double seconds);
    // UTF-8 text as UTF-16LE bytes.
    static Data utf16LE(const std::string& text);
};

} // namespace pf
