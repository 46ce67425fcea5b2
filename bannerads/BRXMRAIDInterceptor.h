#pragma once

#include "bannerads/BRXAdURLStash.h"
#include "platform/web/WebRequestInterceptor.h"

#include <memory>
#include <optional>
#include <string>

// Serves ad pages their MRAID implementation script. While allowed, it is registered with the web
// views' request interception and claims a page's http request for "mraid.js" (by any relative or
// absolute URL, never one of the three script locations themselves) whose Referer names an ad page
// in BRXAdURLStash. The page gets the script its web view calls for: a banner ad's page the banner
// script, an interstitial's the interstitial script, any other web view (an expanded or web-app
// screen) the expanded banner script. Serving a banner's or interstitial's script makes its ad an
// MRAID ad (links open the in-app browser), marked on the main thread before the page has loaded.
//
// The scripts are code run in the ad's page, so they come only from https URLs on the kit's script
// host ("bannerScriptHost"), fetched by BRXMRAIDScriptCache; a location of another scheme or host
// counts as none and the request fails with code -1000 (Cocoa error domain), as does a request
// without a location; a fetch that fails answers its error. Either way nothing is marked.
//
// Interception sees plain-http requests only: an ad page loaded over https fetches its "mraid.js"
// from its own server and its ad is never marked MRAID.
//
// The interceptor's claims and answers run on the web layer's threads, never the main thread; the
// allowed flag and the locations are kept under a lock.
class BRXMRAIDInterceptor : public pf::WebRequestInterceptor {
public:
    static constexpr long kNoLocationError = -1000;

    // Registers the interceptor (when not allowed yet) / unregisters it.
    static void allow();
    static void disallow();
    static bool isAllowed();
    static std::string bannerImplementationPath();
    static std::string interstitialImplementationPath();
    static std::string expandedBannerImplementationPath();
    // Only http and https locations are taken, and the empty text, which leaves no location (no
    // script is served); anything else keeps the current one. A location is served only when it is
    // https on the script host.
    static void setBannerImplementationPath(const std::string& path);
    static void setInterstitialImplementationPath(const std::string& path);
    static void setExpandedBannerImplementationPath(const std::string& path);
    // https on the script host: "/mraid/v1/mraid_app_banner.js" and its two siblings.
    static void resetToDefaultPaths();

    // The request's Referer as a URL, none when it has none.
    static std::optional<pf::URL> refererURLFromRequest(const pf::WebInterceptedRequest& request);
    // A request for "mraid.js" that is none of the three locations.
    static bool shouldRedirectForMRAID(const pf::WebInterceptedRequest& request);
    // Allowed, a "mraid.js" request, from a stashed page.
    static bool canInitWithRequest(const pf::WebInterceptedRequest& request);
    // The location to serve to the page of a stash entry (none: no entry), and whether it may be
    // fetched (https on the script host).
    static std::optional<std::string> locationForEntry(const std::optional<BRXAdURLStashEntry>& entry);
    static bool isServableLocation(const std::string& location);

    bool canInterceptRequest(const pf::WebInterceptedRequest& request) override;
    pf::WebInterceptedResponse interceptRequest(const pf::WebInterceptedRequest& request) override;

    // The one interceptor the kit registers.
    static const std::shared_ptr<BRXMRAIDInterceptor>& shared();
};
