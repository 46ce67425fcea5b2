/*
 * Serves the MRAID script to ad pages. A web request for "mraid.js" whose Referer matches an ad
 * URL stash entry is answered with the script at the location for that entry's kind (banner,
 * interstitial or expanded banner). The script is fetched through BRXMRAIDScriptCache, and the
 * engine of a banner or interstitial is marked as MRAID on the main run loop. The allowed flag and
 * the three location overrides live in one mutex-guarded struct, because interceptor threads read
 * them. allow() and disallow() register and unregister the shared interceptor with the platform.
 */
#include "bannerads/BRXMRAIDInterceptor.h"

#include "bannerads/BRXMRAIDScriptCache.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXSettings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/URL.h"

#include <mutex>
#include <optional>

namespace {
// An unset location means the default under the script host. `allowed` mirrors whether the shared
// interceptor is registered.
struct Locations {
    std::mutex lock;
    bool allowed = false;
    std::optional<std::string> banner, interstitial, expanded;
};
// Never freed: interceptor threads may still ask while the process exits.
Locations& locations()
{
    static auto* l = new Locations;
    return *l;
}
// Gives "" when no script host is set, which later makes locationForEntry give none.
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
// A non-empty path is ignored unless it parses as http or https with a host. An empty path is
// stored as "", not reset, so that kind then has no location. An http path is stored but never
// served, since isServableLocation needs https.
void write(std::optional<std::string> Locations::*which, const std::string& path)
{
    std::optional<pf::URL> url = pf::URL::URLWithString(path);
    if (!path.empty() && (!url || (url->scheme() != "http" && url->scheme() != "https") || !url->host()))
        return;
    std::lock_guard guard(locations().lock);
    locations().*which = path;
}
pf::WebInterceptedResponse failed(pf::Error error)
{
    pf::WebInterceptedResponse response;
    response.error = std::move(error);
    return response;
}
}

const std::shared_ptr<BRXMRAIDInterceptor>& BRXMRAIDInterceptor::shared()
{
    static auto* interceptor = new std::shared_ptr<BRXMRAIDInterceptor>(std::make_shared<BRXMRAIDInterceptor>());
    return *interceptor;
}

void BRXMRAIDInterceptor::allow()
{
    std::lock_guard guard(locations().lock);
    // The check and the registration happen under the same lock, so repeated calls register only
    // once.
    if (locations().allowed)
        return;
    locations().allowed = true;
    pf::WebRequestInterceptor::registerInterceptor(shared());
}

void BRXMRAIDInterceptor::disallow()
{
    std::lock_guard guard(locations().lock);
    if (!locations().allowed)
        return;
    locations().allowed = false;
    pf::WebRequestInterceptor::unregisterInterceptor(shared());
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

std::optional<pf::URL> BRXMRAIDInterceptor::refererURLFromRequest(const pf::WebInterceptedRequest& request)
{
    std::optional<std::string> referer = request.headers.value("Referer");
    // A missing or empty Referer gives none, so such a request is never intercepted.
    if (!referer || referer->empty())
        return std::nullopt;
    return pf::URL::URLWithString(*referer);
}

bool BRXMRAIDInterceptor::shouldRedirectForMRAID(const pf::WebInterceptedRequest& request)
{
    // Every http request of every page comes here: the name first, the locations (which may read
    // the settings) only for "mraid.js".
    if (request.url.lastPathComponent() != "mraid.js")
        return false;
    // Requests for the configured implementation URLs themselves pass through. The match is on the
    // whole absolute string, so any difference in query or case makes the request a candidate
    // again.
    std::string absolute = request.url.absoluteString();
    for (const std::string& location : { bannerImplementationPath(), interstitialImplementationPath(), expandedBannerImplementationPath() })
        if (absolute == location)
            return false;
    return true;
}

bool BRXMRAIDInterceptor::canInitWithRequest(const pf::WebInterceptedRequest& request)
{
    if (!isAllowed() || !shouldRedirectForMRAID(request))
        return false;
    std::optional<pf::URL> referer = refererURLFromRequest(request);
    // Both the allowed flag and a stash entry for the Referer are needed.
    return referer && BRXAdURLStash::entryForReferer(*referer);
}

std::optional<std::string> BRXMRAIDInterceptor::locationForEntry(const std::optional<BRXAdURLStashEntry>& entry)
{
    using Kind = BRXAdURLStashEntry::Kind;
    std::string location;
    // With no entry, the expanded banner's location is used.
    switch (entry ? entry->kind : Kind::Expanded) {
    case Kind::Banner:
        location = bannerImplementationPath();
        break;
    case Kind::Interstitial:
        location = interstitialImplementationPath();
        break;
    case Kind::Expanded:
        location = expandedBannerImplementationPath();
        break;
    }
    // A location is empty when there is neither a script host nor an override, or when an override
    // was set to "".
    if (location.empty())
        return std::nullopt;
    return location;
}

bool BRXMRAIDInterceptor::isServableLocation(const std::string& location)
{
    std::optional<pf::URL> url = pf::URL::URLWithString(location);
    std::string scriptHost = pf::lowercaseASCII(BRXSettings::scriptHost());
    if (!url || url->scheme() != "https" || scriptHost.empty())
        return false;
    std::optional<int> port = url->port();
    std::string authority = pf::lowercaseASCII(url->host().value_or("")) + (port ? std::string(":").append(std::to_string(*port)) : std::string());
    return authority == scriptHost;
}

bool BRXMRAIDInterceptor::canInterceptRequest(const pf::WebInterceptedRequest& request) { return canInitWithRequest(request); }

pf::WebInterceptedResponse BRXMRAIDInterceptor::interceptRequest(const pf::WebInterceptedRequest& request)
{
    std::optional<pf::URL> referer = refererURLFromRequest(request);
    // The stash entry is looked up again here, so the entry's kind decides the location.
    std::optional<BRXAdURLStashEntry> entry = referer ? BRXAdURLStash::entryForReferer(*referer) : std::nullopt;
    std::optional<std::string> location = locationForEntry(entry);
    if (!location || !isServableLocation(*location))
        return failed(pf::Error::make(pf::kCocoaErrorDomain, kNoLocationError, "There is no MRAID script to serve to this page."));

    // isServableLocation has already parsed this location, so URLWithString yields a value here.
    BRXMRAIDScriptCache::Script script = BRXMRAIDScriptCache::scriptAtURL(*pf::URL::URLWithString(*location));
    if (script.error)
        return failed(*script.error);

    if (entry && entry->kind != BRXAdURLStashEntry::Kind::Expanded) {
        // Queued before the page has its script, so before the page's load can end.
        std::weak_ptr<BRXObjectPrivate> engine = entry->engine;
        // The engine is held weakly, so it may be gone by the time the task runs. setIsMRAID runs
        // on the main run loop, while interception may run on other threads.
        pf::RunLoop::main().perform([engine] {
            if (auto e = engine.lock())
                e->setIsMRAID(true);
        });
    }
    pf::WebInterceptedResponse response;
    // Body and MIME type form the whole answer. `script.body` is moved, so `script` is not used
    // after this point.
    response.mimeType = "application/javascript";
    response.body = std::move(script.body);
    return response;
}
