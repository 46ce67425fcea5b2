#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tk::test {

// One banner ad reply of the fake offer-wall server ("/br/v3/req"), field by field. An empty text
// leaves its field out of the reply; FakeOfferwallServer::adOpening fills one in for a test.
struct FakeBannerAd {
    int code = 0;                       // "c"
    std::optional<double> refresh = 30; // "rt"
    std::string statFlags;              // "cc"
    std::string seed;                   // "rsd" (4 characters: the reports' salt)
    std::string encrypted;              // "e" of the ad
    std::string id = "ad";              // "id"
    int adType = 1;                     // "t": 1 text, 2 and 3 image, others a content page
    int openType = 11;                  // "ot"
    int browserType = 0;                // "bo"
    std::optional<unsigned> showLogo;   // "il"
    std::string icon, mark, content;    // "iu", "mu", "cu"
    std::string title, subtitle;        // "tt", "st" of "text"
    std::string sharedTitle, sharedURL; // "st", "su"
    unsigned confirmClick = 0;          // "ic"
    unsigned appStoreID = 0;            // "asid"
    std::string javaScript;             // "js": where the ad's script is
    std::string target;                 // "tu"
    std::vector<std::string> images;    // "imgs"
    std::string ping;                   // "ping"

    // A seed and an "e" no other ad of this process has.
    static std::string freshSeed();
    static std::string freshEncrypted();

    // The reply as JSON text.
    std::string json() const;
};

} // namespace tk::test
