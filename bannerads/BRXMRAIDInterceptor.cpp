#include "bannerads/BRXMRAIDInterceptor.h"

#include "bannerads/BRXSettings.h"
#include "platform/foundation/URL.h"

#include <mutex>
#include <optional>

namespace {
struct Locations {
    std::mutex lock;
    bool allowed = false;
    std::optional<std::string> banner, interstitial, expanded;
};
Locations& locations()
{
    static auto* l = new Locations;
    return *l;
}
std::string defaultPath(const char* file)
{
    std::string host = BRXSettings::scriptHost();
    return host.empty() ? std::string() : "https://" + host + "/mraid/v1/" + file;
}
std::string read(std::optional<std::string> Locations::*which, const char* file)
{
    std::lock_guard guard(locations().lock);
    const auto& value = locations().*which;
    return value ? *value : defaultPath(file);
}
void write(std::optional<std::string> Locations::*which, const std::string& path)
{
    std::optional<pf::URL> url = pf::URL::URLWithString(path);
    if (!path.empty() && (!url || (url->scheme() != "http" && url->scheme() != "https") || !url->host()))
        return;
    std::lock_guard guard(locations().lock);
    locations().*which = path;
}
}

void BRXMRAIDInterceptor::allow()
{
    std::lock_guard guard(locations().lock);
    locations().allowed = true;
}

void BRXMRAIDInterceptor::disallow()
{
    std::lock_guard guard(locations().lock);
    locations().allowed = false;
}

bool BRXMRAIDInterceptor::isAllowed()
{
    std::lock_guard guard(locations().lock);
    return locations().allowed;
}

std::string BRXMRAIDInterceptor::bannerImplementationPath() { return read(&Locations::banner, "mraid_app_banner.js"); }
std::string BRXMRAIDInterceptor::interstitialImplementationPath() { return read(&Locations::interstitial, "mraid_app_interstitial.js"); }
std::string BRXMRAIDInterceptor::expandedBannerImplementationPath() { return read(&Locations::expanded, "mraid_app_expanded_banner.js"); }
void BRXMRAIDInterceptor::setBannerImplementationPath(const std::string& path) { write(&Locations::banner, path); }
void BRXMRAIDInterceptor::setInterstitialImplementationPath(const std::string& path) { write(&Locations::interstitial, path); }
void BRXMRAIDInterceptor::setExpandedBannerImplementationPath(const std::string& path) { write(&Locations::expanded, path); }

void BRXMRAIDInterceptor::resetToDefaultPaths()
{
    std::lock_guard guard(locations().lock);
    locations().banner.reset();
    locations().interstitial.reset();
    locations().expanded.reset();
}
