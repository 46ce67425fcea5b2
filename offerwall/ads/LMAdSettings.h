#pragma once

#include <cstdint>
#include <string>

// The offer-wall kit's servers and cipher keys, read from the app's settings (docs/settings.md) on
// each use. The hosts are empty by default: a request to an empty host fails at once, so the kit
// reaches no server until one is configured. A host is a name with an optional port, never a URL.
// The kit keys and primes default to the values the kit is built with.
namespace LMAdSettings {

std::string statHost();   // "offerwallStatHost": launch and installed-app reports
std::string adHost();     // "offerwallAdHost": banner statistics, requests, displays and clicks
std::string wallHost();   // "offerwallWallHost": wall init, effect and points queries
std::string imageHost();  // "offerwallImageHost": the kit's static images (the default mark)

std::string bannerKitKey();   // "offerwallBannerKitKey"
std::int32_t bannerPrime();   // "offerwallBannerPrime"
std::string wallKitKey();     // "offerwallWallKitKey": the wall and launch-report family
std::int32_t wallPrime();     // "offerwallWallPrime"

} // namespace LMAdSettings
