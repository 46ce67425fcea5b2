#include "offerwall/ads/LMADWallLinks.h"

#include "offerwall/SharedLibrary/Tool/LMLNetworkToolkit.h"
#include "offerwall/ads/LMADBannerClickPlan.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"
#include "platform/ui/URLSchemeRegistry.h"

#include <algorithm>
#include <cctype>

bool LMADWallLinks::isOpenableLink(std::string_view url)
{
    return LMADBannerClickPlan::isWebAddress(url) || (!url.empty() && LMLNetworkToolkit::isAppStoreLink(url) && pf::URL::URLWithString(url));
}

bool LMADWallLinks::isRegisteredAppURI(std::string_view uri)
{
    auto url = pf::URL::URLWithString(uri);
    if (!url)
        return false;
    std::string scheme = url->scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (scheme.empty() || scheme == "http" || scheme == "https" || LMLNetworkToolkit::isAppStoreLink(uri))
        return false;
    return pf::URLSchemeRegistry::appForScheme(scheme).has_value();
}

bool LMADWallLinks::openLink(const std::string& url, const char* what)
{
    if (!isOpenableLink(url)) {
        pf::logMessage(std::string("<ERROR>: the wall opens http, https and store links only; ") + what + " not opened: "
                       + (url.size() > 200 ? url.substr(0, 200) + "..." : url));
        return false;
    }
    return pf::Application::sharedApplication().openURL(*pf::URL::URLWithString(url));
}
