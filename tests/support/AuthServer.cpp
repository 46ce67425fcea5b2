/*
 * Acts as an HTTP server or proxy that checks one user's credentials by Basic, Digest or NTLMv2.
 * handle serves each connection in a loop: it logs every request's credentials header and target
 * under the mutex, checks them by the scheme, and answers 200 or a challenge built by
 * challengeResponse. For NTLM, a negotiate message gets a fixed challenge, and verifyNtlm checks
 * the authenticate message only when it follows that challenge on the same connection. A valid
 * CONNECT sent to the proxy hands the connection to ConnectProxy::tunnel.
 */
#include "tests/support/AuthServer.h"

#include "tests/support/ConnectProxy.h"
#include "tests/support/DigestCheck.h"

#include "platform/security/Base64.h"
#include "platform/security/Ntlm.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

namespace tk::test {

namespace {

constexpr const char* kServerChallenge = "\x01\x23\x45\x67\x89\xab\xcd\xef";

// Reads an unsigned little-endian 32-bit value starting at byte `at`; the caller checks the
// bounds.
std::uint32_t le32(const pf::Data& d, size_t at)
{
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | std::uint32_t(d[at + 3]) << 24;
}

// A security buffer of an NTLM message (length at `at`, offset at `at` + 4), or nothing when it
// runs past the message.
std::optional<pf::Data> field(const pf::Data& d, size_t at)
{
    if (at + 8 > d.size())
        return std::nullopt;
    // The 16-bit length comes first; the 16 bits after it (the maximum length) are skipped.
    size_t length = d[at] | d[at + 1] << 8;
    size_t offset = le32(d, at + 4);
    // Checked against the message size so that a bad offset or length yields nothing instead of a
    // read past the end.
    if (offset + length > d.size())
        return std::nullopt;
    return pf::Data(d.begin() + offset, d.begin() + offset + length);
}

std::string fromUtf16LE(const pf::Data& d)
{
    std::string out;
    // Keeps the low byte of each 2-byte unit, which gives the user and domain for ASCII names; an
    // odd last byte is dropped.
    for (size_t i = 0; i + 1 < d.size(); i += 2)
        out += char(d[i]);
    return out;
}

std::string ntlmChallengeMessage()
{
    // The length is given because the signature holds a NUL byte.
    std::string m("NTLMSSP\0", 8);
    auto put32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) m += char(v >> (8 * i)); };
    auto put16 = [&](std::uint16_t v) { m += char(v); m += char(v >> 8); };
    // Message type 2 (challenge).
    put32(2);
    put16(0); put16(0); put32(48);                    // target name: empty
    put32(0x00000001 | 0x00000200 | 0x00080000 | 0x00800000); // unicode, NTLM, ESS, target info
    m.append(kServerChallenge, 8);
    m.append(8, '\0');
    // Offset 48 is the fixed header size: 8 signature, 4 type, 8 target name, 4 flags, 8
    // challenge, 8 reserved and 8 target info bytes.
    put16(4); put16(4); put32(48);                    // target info: just the end marker
    m.append(4, '\0');
    return "NTLM " + pf::base64Encode(pf::Data(m.begin(), m.end()));
}

} // namespace

AuthServer::AuthServer(Scheme scheme, std::string user, std::string password, bool asProxy)
    : scheme_(scheme)
    , user_(std::move(user))
    , password_(std::move(password))
    , asProxy_(asProxy)
    , server_([this](TestPeer& peer) { handle(peer); })
{
}

std::vector<std::string> AuthServer::authorizations() const
{
    std::lock_guard lock(mutex_);
    return authorizations_;
}

std::vector<std::string> AuthServer::requestLines() const
{
    std::lock_guard lock(mutex_);
    return requestLines_;
}

int AuthServer::accepted() const
{
    std::lock_guard lock(mutex_);
    return accepted_;
}

int AuthServer::handshakesAcrossConnections() const
{
    std::lock_guard lock(mutex_);
    return crossConnection_;
}

std::string AuthServer::challengeResponse(const std::string& challenge) const
{
    // A proxy answers with 407 and the Proxy- headers; a server answers with 401 and
    // WWW-Authenticate.
    const int status = asProxy_ ? 407 : 401;
    std::string body = "credentials needed";
    return "HTTP/1.1 " + std::to_string(status) + (asProxy_ ? " Proxy Authentication Required" : " Unauthorized") + "\r\n"
        + (asProxy_ ? "Proxy-Authenticate: " : "WWW-Authenticate: ") + challenge + "\r\n"
        + (closesAfterChallenge_ ? "Connection: close\r\n" : "")
        + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Recomputes the NTLMv2 proof of an authenticate message from the password the server knows.
bool AuthServer::verifyNtlm(const std::string& header) const
{
    // substr(5) drops "NTLM "; the 12 bytes compared are the signature and message type 3.
    auto message = pf::base64Decode(header.substr(5));
    if (!message || message->size() < 64 || std::memcmp(message->data(), "NTLMSSP\0\3\0\0\0", 12) != 0)
        return false;
    auto nt = field(*message, 20);
    auto domain = field(*message, 28);
    auto user = field(*message, 36);
    // The NT response must be longer than its 16-byte proof, since the proof covers the bytes
    // after it.
    if (!nt || !domain || !user || nt->size() <= 16 || fromUtf16LE(*user) != user_)
        return false;
    auto key = pf::Ntlm::ntowfv2(password_, fromUtf16LE(*user), fromUtf16LE(*domain));
    if (!key)
        return false;
    // The NTLMv2 proof is HMAC-MD5 under the NTOWFv2 key over the server challenge followed by the
    // client's blob, and it must equal the response's first 16 bytes.
    pf::Data input(kServerChallenge, kServerChallenge + 8);
    input.insert(input.end(), nt->begin() + 16, nt->end());
    unsigned char proof[EVP_MAX_MD_SIZE];
    unsigned int proofLength = 0;
    HMAC(EVP_md5(), key->data(), int(key->size()), input.data(), input.size(), proof, &proofLength);
    return proofLength == 16 && std::memcmp(proof, nt->data(), 16) == 0;
}

void AuthServer::handle(TestPeer& peer)
{
    // Kept per connection, so an NTLM challenge counts only for an authenticate message that
    // arrives on the same connection.
    bool challengedHere = false;
    while (auto request = peer.readRequest()) {
        std::string credentials = request->headers.value(asProxy_ ? "Proxy-Authorization" : "Authorization").value_or("");
        {
            std::lock_guard lock(mutex_);
            authorizations_.push_back(credentials);
            requestLines_.push_back(request->method + " " + request->target);
        }
        bool valid = false;
        std::string challenge;
        switch (scheme_) {
        case Scheme::Basic:
            valid = credentials == "Basic " + pf::base64Encode(pf::dataFromString(user_ + ":" + password_));
            challenge = std::string("Basic realm=\"") + kRealm + "\"";
            break;
        case Scheme::Digest:
            // The uri directive must equal the request target, so a digest computed for another
            // path fails even with the right password.
            valid = credentials.rfind("Digest ", 0) == 0 && pf::test::DigestCheck::fields(credentials)["username"] == user_
                && pf::test::DigestCheck::fields(credentials)["uri"] == request->target
                && pf::test::DigestCheck::verify(credentials, request->method, password_);
            challenge = std::string("Digest realm=\"") + kRealm + "\", qop=\"auth\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
            break;
        case Scheme::NTLM:
            if (credentials.rfind("NTLM ", 0) == 0) {
                auto message = pf::base64Decode(credentials.substr(5));
                // Byte 8 is the message type; type 1 is a negotiate, which gets the challenge and
                // is not counted as valid.
                if (message && message->size() > 12 && (*message)[8] == 1) {
                    challenge = ntlmChallengeMessage();
                    challengedHere = true;
                    break;
                }
                // An authenticate message with no challenge on this connection is counted and
                // never accepted.
                if (!challengedHere) {
                    std::lock_guard lock(mutex_);
                    ++crossConnection_;
                }
                valid = challengedHere && verifyNtlm(credentials);
            }
            // Reset after any request that is not a negotiate, so one challenge serves one
            // authenticate message.
            challengedHere = false;
            if (challenge.empty())
                challenge = "NTLM";
            break;
        }
        if (valid) {
            {
                std::lock_guard lock(mutex_);
                ++accepted_;
            }
            // After a valid CONNECT the connection becomes the tunnel, so the request loop ends.
            if (asProxy_ && request->method == "CONNECT") {
                ConnectProxy::tunnel(peer, request->target);
                return;
            }
            if (!peer.send("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nwelcome"))
                return;
            continue;
        }
        // Closing after a challenge makes the client retry on a new connection.
        if (!peer.send(challengeResponse(challenge)) || closesAfterChallenge_)
            return;
    }
}

} // namespace tk::test
