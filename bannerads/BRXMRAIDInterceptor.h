#pragma once

#include <string>

// Where the MRAID implementation scripts for ad pages come from, and whether the kit serves them.
// The kit's script (through its constants) may move the three locations and switch serving off.
// Serving the scripts to ad pages comes with the ad web views.
class BRXMRAIDInterceptor {
public:
    static void allow();
    static void disallow();
    static bool isAllowed();
    static std::string bannerImplementationPath();
    static std::string interstitialImplementationPath();
    static std::string expandedBannerImplementationPath();
    // Only http and https locations are taken, and the empty text, which leaves no location (no
    // script is served); anything else keeps the current one.
    static void setBannerImplementationPath(const std::string& path);
    static void setInterstitialImplementationPath(const std::string& path);
    static void setExpandedBannerImplementationPath(const std::string& path);
    // https on the script host: "/mraid/v1/mraid_app_banner.js" and its two siblings.
    static void resetToDefaultPaths();
};
