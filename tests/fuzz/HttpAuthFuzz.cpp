// Reads arbitrary bytes as what a server or proxy sends to authenticate: a challenge header, an
// NTLM challenge message, Base64 text. Checks that nothing crashes, that every usable challenge
// can be answered, and that Base64 round-trips.
#include "platform/security/Base64.h"
#include "platform/security/HttpAuthentication.h"
#include "platform/security/Ntlm.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char*>(bytes) + 1, size - 1);
    pf::Data data(bytes + 1, bytes + size);
    switch (bytes[0] % 3) {
    case 0: {
        bool proxy = bytes[0] & 0x80;
        pf::HttpAuthResponse response { proxy ? 407 : 401, { { proxy ? "Proxy-Authenticate" : "WWW-Authenticate", text } } };
        auto auth = pf::HttpAuthentication::createFromResponse(response);
        check(auth != nullptr);
        check(auth->isValid() != auth->error().has_value());
        if (auth->isValid()) {
            pf::Error error;
            auto header = auth->authorizationForRequest({ "user", "password", "DOMAIN" }, "GET", "/path", &error);
            check(header.has_value());
            auth->updateFromResponse(response);
            auth->updateFromResponse({ 200, { { "Authentication-Info", text } } });
        }
        break;
    }
    case 1:
        if (auto challenge = pf::Ntlm::parseChallengeMessage(data)) {
            auto message = pf::Ntlm::authenticateMessage(*challenge, "user", "password", "DOMAIN", "", pf::Data(8, 0xAA), 0);
            check(message.has_value());
        }
        break;
    default:
        if (auto decoded = pf::base64Decode(text)) {
            auto again = pf::base64Decode(pf::base64Encode(*decoded));
            check(again && *again == *decoded);
        }
        break;
    }
    return 0;
}
