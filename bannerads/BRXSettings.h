#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The banner-ad kit's servers, read from the app's settings (docs/settings.md). Every host is empty
// by default: a request to an empty host fails at once, so the kit reaches no server until one is
// configured. A host is a name with an optional port, never a URL.
namespace BRXSettings {

std::string scriptHost();          // "bannerScriptHost": the ad script "/ad-script-v40.js"
std::string secondScriptHost();    // "bannerSecondScriptHost": the search script "/search/ad-script-v40.js"
std::string adRequestHost();       // "bannerAdRequestHost": the ad-request server
std::string mediationPingHost();   // "bannerMediationPingHost": the mediation ping server
std::string reachabilityHost();    // "bannerReachabilityHost": the reachability probe
std::string pubAdHost();           // "bannerPubAdHost": the PUB ad server
std::string badAdReportHost();     // "bannerBadAdReportHost": the bad-ad report "/s/reportAd" (https)
// The three ad-server domain suffixes (".example.org"): "bannerAdDomainSuffixes", an array.
std::vector<std::string> adDomainSuffixes();

// Limits on what ad servers and ad pages send, each a number setting; a missing one, or one that is
// no number in its range, gives the default.
// "bannerMaxAdSide": the largest width or height, in points, of an ad size or frame a server or
// page asks for ("X-Brxs-Ad-Size", the activation overlay's frame); 1 to 16384, default 1366.
constexpr double kDefaultMaxAdSide = 1366;
double maxAdSide();
// "bannerMaxAdReplyBytes": the largest body of a reply to the kit's connections (ad pages,
// mediation configurations); 1024 to 268435456, default 2097152 (2 MiB).
constexpr std::size_t kDefaultMaxAdReplyBytes = 2097152;
std::size_t maxAdReplyBytes();

} // namespace BRXSettings
