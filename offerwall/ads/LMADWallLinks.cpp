/*
 * Decides which links the wall may open and opens them. isOpenableLink accepts what
 * LMADBannerClickPlan calls a web address, or a non-empty store link that also parses as a URL.
 * isRegisteredAppURI accepts a parsed URI whose lowercased scheme is non-empty, is not http or
 * https, is not a store link and has an app registered for it. openLink checks isOpenableLink
 * before handing the URL to the application and logs each refusal. openInstall tries the store
 * sheet first, falls back to openLink, then may start watching for the app's URI.
 */
#include "offerwall/ads/LMADWallLinks.h"

#include "offerwall/SharedLibrary/Tool/LMLNetworkToolkit.h"
#include "offerwall/ads/LMADBannerClickPlan.h"
#include "offerwall/ads/LMStateManager.h"
#include "offerwall/ads/LMStoreKitHelper.h"
#include "offerwall/ads/LMURIDetectData.h"
#include "offerwall/ads/LumoWallAppModel.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"
#include "platform/ui/URLSchemeRegistry.h"

#include <cstdlib>

bool LMADWallLinks::isOpenableLink(std::string_view url)
{
    // A store link must also parse, because openLink dereferences the parsed URL; the empty check
    // comes before the store test.
    return LMADBannerClickPlan::isWebAddress(url) || (!url.empty() && LMLNetworkToolkit::isAppStoreLink(url) && pf::URL::URLWithString(url));
}

bool LMADWallLinks::isRegisteredAppURI(std::string_view uri)
{
    auto url = pf::URL::URLWithString(uri);
    if (!url)
        return false;
    const std::string scheme = pf::lowercaseASCII(url->scheme());
    if (scheme.empty() || scheme == "http" || scheme == "https" || LMLNetworkToolkit::isAppStoreLink(uri))
        return false;
    return pf::URLSchemeRegistry::appForScheme(scheme).has_value();
}

bool LMADWallLinks::openLink(const std::string& url, const char* what)
{
    if (!isOpenableLink(url)) {
        // A non-empty store link that reaches here failed only the URL parse, so the log names
        // that rule; anything else is neither a web address nor a store link.
        const char* rule = LMLNetworkToolkit::isAppStoreLink(url) ? "a store link that is no URL cannot be opened; "
                                                                  : "the wall opens http, https and store links only; ";
        // Long URLs are cut in the log: a 250-character URL logs its first 200 characters plus
        // "...".
        pf::logMessage(std::string("<ERROR>: ") + rule + what + " not opened: " + (url.size() > 200 ? url.substr(0, 200) + "..." : url));
        return false;
    }
    return pf::Application::sharedApplication().openURL(*pf::URL::URLWithString(url));
}

void LMADWallLinks::openInstall(const LumoWallAppModel& app, const char* what)
{
    const std::string link = app.linkURL();
    // Both callables hold their own copies (the link by value, `what` as a std::string), because
    // the helper could run them after this call has returned.
    LMStoreKitHelper::FollowUp followUp {
        [link] { LMLNetworkToolkit::pingURL(link); },
        [link, what = std::string(what)] { return openLink(link, what.c_str()); },
    };
    // An app store ID of 0 skips the sheet; otherwise a false from showAppInAppStore falls back to
    // opening the link directly.
    bool sheet = app.appStoreID() != 0
        && LMStoreKitHelper::defaultStoreKitHelper()->showAppInAppStore(pf::Value(static_cast<std::int64_t>(app.appStoreID())),
                                                                        std::move(followUp));
    if (!sheet)
        openLink(link, what);
    // storeID is parsed with strtol in base 10: "123abc" gives 123, and text with no leading
    // digits gives 0. The product ID is the fixed value 3.
    auto record = LMURIDetectData::initWithADID_productID(pf::Value(static_cast<std::int64_t>(std::strtol(app.storeID().c_str(), nullptr, 10))),
                                                         pf::Value(static_cast<std::int64_t>(3)));
    if (!record)
        return;
    record->URI = app.URI();
    // An empty identifier leaves the record's own identifier as it was.
    if (!app.identifier().empty())
        record->identifier = app.identifier();
    // The device is watched only when the record reports it can detect; otherwise the install link
    // is opened but not tracked.
    if (record->canDetect())
        LMStateManager::startCheckURI(record);
}
