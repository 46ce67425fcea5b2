#include "platform/security/Base64.h"
#include "platform/security/HttpAuthentication.h"
#include "platform/security/Ntlm.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pf {
namespace {

Data hex(std::string_view text)
{
    Data bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(std::uint8_t(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return bytes;
}

Data slice(const Data& data, size_t from, size_t length) { return Data(data.begin() + long(from), data.begin() + long(from + length)); }
std::uint32_t u32(const Data& d, size_t at) { return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | std::uint32_t(d[at + 3]) << 24; }
std::uint16_t u16(const Data& d, size_t at) { return std::uint16_t(d[at] | d[at + 1] << 8); }
// The payload a message's field descriptor (length, maximum length, offset) points at.
Data field(const Data& message, size_t descriptor) { return slice(message, u32(message, descriptor + 4), u16(message, descriptor)); }

// The example of the NTLM protocol's documentation (NTLMv2 authentication): user "User" in domain
// "Domain", password "Password", server "Server", time stamp 0, client challenge aa..aa, server
// challenge 0123456789abcdef, and the target information it gives.
const Data kServerChallenge = hex("0123456789abcdef");
const Data kClientChallenge = hex("aaaaaaaaaaaaaaaa");
const Data kTargetInfo = hex("02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000");
const Data kResponseKeyNT = hex("0c868a403bfd7a93a3001ef22ef02e3f");

// A challenge message: signature, type 2, target name "Server", flags, server challenge, target
// information, version; the payload after the 56-byte head.
Data challengeMessage(const Data& targetInfo, std::uint32_t flags = 0xe28a8233)
{
    Data targetName = Ntlm::utf16LE("Server");
    Data message(56, 0);
    std::memcpy(message.data(), "NTLMSSP", 8);
    auto put16 = [&](size_t at, size_t v) { message[at] = std::uint8_t(v); message[at + 1] = std::uint8_t(v >> 8); };
    auto put32 = [&](size_t at, std::uint32_t v) { for (int i = 0; i < 4; ++i) message[at + i] = std::uint8_t(v >> (8 * i)); };
    put32(8, 2);
    put16(12, targetName.size());
    put16(14, targetName.size());
    put32(16, 56);
    put32(20, flags);
    std::copy(kServerChallenge.begin(), kServerChallenge.end(), message.begin() + 24);
    put16(40, targetInfo.size());
    put16(42, targetInfo.size());
    put32(44, std::uint32_t(56 + targetName.size()));
    Data version = hex("060070170000000f");
    std::copy(version.begin(), version.end(), message.begin() + 48);
    message.insert(message.end(), targetName.begin(), targetName.end());
    message.insert(message.end(), targetInfo.begin(), targetInfo.end());
    return message;
}

TEST(NtlmTest, ComputesTheDocumentedNtlmV2Values)
{
    auto key = Ntlm::ntowfv2("Password", "User", "Domain");
    ASSERT_TRUE(key) << "MD4 must be available from OpenSSL's legacy provider";
    EXPECT_EQ(hexString(*key), "0c868a403bfd7a93a3001ef22ef02e3f");

    Ntlm::Responses responses = Ntlm::ntlmv2Responses(*key, kServerChallenge, kClientChallenge, 0, kTargetInfo, false);
    EXPECT_EQ(hexString(slice(responses.ntChallengeResponse, 0, 16)), "68cd0ab851e51c96aabc927bebef6a1c");
    EXPECT_EQ(hexString(responses.lmChallengeResponse), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    EXPECT_EQ(hexString(responses.sessionBaseKey), "8de40ccadbc14a82f15cb0ad0de95ca3");
    // The blob after the proof: version 1.1, reserved, time, client challenge, reserved, target info, reserved.
    Data blob = slice(responses.ntChallengeResponse, 16, responses.ntChallengeResponse.size() - 16);
    EXPECT_EQ(hexString(slice(blob, 0, 28)), "0101000000000000" "0000000000000000" "aaaaaaaaaaaaaaaa" "00000000");
    EXPECT_EQ(slice(blob, 28, kTargetInfo.size()), kTargetInfo);
    EXPECT_EQ(blob.size(), 28 + kTargetInfo.size() + 4);

    // The user name is upper-cased, the domain is not.
    EXPECT_EQ(Ntlm::ntowfv2("Password", "user", "Domain"), key);
    EXPECT_NE(Ntlm::ntowfv2("Password", "User", "DOMAIN"), key);
}

TEST(NtlmTest, ReadsChallengeMessagesAndRejectsBrokenOnes)
{
    auto challenge = Ntlm::parseChallengeMessage(challengeMessage(kTargetInfo));
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->serverChallenge, kServerChallenge);
    EXPECT_EQ(challenge->targetInfo, kTargetInfo);
    EXPECT_EQ(challenge->flags, 0xe28a8233u);
    EXPECT_FALSE(challenge->timestamp);

    Data good = challengeMessage(kTargetInfo);
    Data wrongType = good;
    wrongType[8] = 1;
    Data wrongSignature = good;
    wrongSignature[0] = 'X';
    Data infoPastEnd = good;
    infoPastEnd[44] = 0xF0;
    Data badPairs = challengeMessage(hex("02002000440000")); // a pair longer than the information
    for (const Data& broken : { wrongType, wrongSignature, infoPastEnd, badPairs, slice(good, 0, 31) })
        EXPECT_FALSE(Ntlm::parseChallengeMessage(broken));
}

TEST(NtlmTest, RunsTheHandshakeOverHttp)
{
    auto auth = HttpAuthentication::createFromResponse({ 401, { { "WWW-Authenticate", "NTLM" }, { "WWW-Authenticate", "Basic realm=\"x\"" } } });
    ASSERT_TRUE(auth && auth->isValid());
    EXPECT_EQ(auth->method(), "NTLM");
    EXPECT_TRUE(auth->requiresAccountDomain());
    EXPECT_TRUE(auth->requiresOrderedRequests());
    EXPECT_EQ(auth->realm(), "");

    // Step one: the negotiate message.
    auto negotiate = auth->authorizationForRequest({ "Domain\\User", "Password", "" }, "GET", "/");
    ASSERT_TRUE(negotiate);
    ASSERT_EQ(negotiate->substr(0, 5), "NTLM ");
    auto type1 = base64Decode(negotiate->substr(5));
    ASSERT_TRUE(type1);
    EXPECT_EQ(std::string(type1->begin(), type1->begin() + 8), std::string("NTLMSSP\0", 8));
    EXPECT_EQ(u32(*type1, 8), 1u);
    EXPECT_TRUE(u32(*type1, 12) & 0x00000001) << "asks for Unicode";
    EXPECT_TRUE(u32(*type1, 12) & 0x00000200) << "asks for NTLM";

    // Step two: the server's challenge, then the authenticate message.
    auth->updateFromResponse({ 401, { { "WWW-Authenticate", "NTLM " + base64Encode(challengeMessage(kTargetInfo)) } } });
    ASSERT_TRUE(auth->isValid());
    auto authenticate = auth->authorizationForRequest({ "Domain\\User", "Password", "" }, "GET", "/");
    ASSERT_TRUE(authenticate);
    auto type3 = base64Decode(authenticate->substr(5));
    ASSERT_TRUE(type3);
    EXPECT_EQ(u32(*type3, 8), 3u);
    EXPECT_EQ(field(*type3, 28), Ntlm::utf16LE("Domain")) << "the domain comes from DOMAIN\\user";
    EXPECT_EQ(field(*type3, 36), Ntlm::utf16LE("User"));
    Data nt = field(*type3, 20);
    ASSERT_GT(nt.size(), 44u);
    Data blob = slice(nt, 16, nt.size() - 16);
    std::uint64_t time = 0;
    for (int i = 7; i >= 0; --i)
        time = time << 8 | blob[8 + i];
    Data clientChallenge = slice(blob, 16, 8);
    EXPECT_EQ(slice(blob, 28, kTargetInfo.size()), kTargetInfo);
    // The proof must be the one the documented key gives for this message's own time and client challenge.
    Ntlm::Responses expected = Ntlm::ntlmv2Responses(kResponseKeyNT, kServerChallenge, clientChallenge, time, kTargetInfo, false);
    EXPECT_EQ(nt, expected.ntChallengeResponse);
    EXPECT_EQ(field(*type3, 12), expected.lmChallengeResponse);

    // A third 401 means the credentials were refused.
    auth->updateFromResponse({ 401, { { "WWW-Authenticate", "NTLM" } } });
    EXPECT_FALSE(auth->isValid());
    EXPECT_EQ(auth->error()->code, HttpAuthErrorCode::BadPassword);
}

TEST(NtlmTest, UsesTheServersTimeStampWhenItSendsOne)
{
    // Target information with a time stamp pair (id 7) before the end of the list.
    Data info = hex("02000c0044006f006d00610069006e00" "07000800" "0011223344556677" "00000000");
    auto challenge = Ntlm::parseChallengeMessage(challengeMessage(info));
    ASSERT_TRUE(challenge && challenge->timestamp);
    EXPECT_EQ(*challenge->timestamp, 0x7766554433221100u);

    auto message = Ntlm::authenticateMessage(*challenge, "User", "Password", "Domain", "", kClientChallenge, 1234);
    ASSERT_TRUE(message);
    EXPECT_EQ(field(*message, 12), Data(24, 0)) << "with the server's time the LM response is zeros";
    Data nt = field(*message, 20);
    EXPECT_EQ(slice(nt, 24, 8), hex("0011223344556677"));
}

} // namespace
} // namespace pf
