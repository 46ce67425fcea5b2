#pragma once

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

} // namespace BRXSettings
