#pragma once

#include "offerwall/ads/LMSpotManager.h"
#include "offerwall/ads/LMSpotView.h"
#include "offerwall/ads/LMStateManager.h"
#include "offerwall/ads/LumoSpot.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"
#include "tests/support/FakeOfferwallServer.h"
#include "tests/support/StoreTestHome.h"

#include <string>
#include <vector>

namespace tk::test {

// An open-data app record of the fake server's kind (store id n, points 10n, URI "spotappN://"),
// expiring `exp` seconds on; its spot picture a 280 x 200 PNG on the server unless given.
inline std::string spotAppJSON(const FakeOfferwallServer& server, int n, int exp = 86400, const std::string& spot = "")
{
    const std::string id = std::to_string(n);
    const std::string picture = spot.empty() ? server.url("/img/spot" + id + ".png?w=280&h=200&rgb=cc6633") : spot;
    return "{\"wadid\":" + id + ",\"appid\":\"org.example.app" + id + "\",\"name\":\"应用\",\"points\":" + std::to_string(10 * n)
        + ",\"uri\":\"spotapp" + id + "://\",\"siu\":\"\",\"liu\":\"\",\"spot\":\"" + picture + "\",\"url\":\""
        + server.url("/get?app=" + id) + "\",\"asid\":" + std::to_string(100 + n) + ",\"k\":\"K" + id
        + "\",\"exp\":" + std::to_string(exp) + ",\"gpm\":\"安装并打开\"}";
}

// The open-data list the server answers from now on.
inline void serveSpotApps(const FakeOfferwallServer& server, const std::vector<std::string>& apps)
{
    std::string list = "[";
    for (const auto& app : apps)
        list += (list.size() > 1 ? "," : "") + app;
    server.set("/opendata", { { "d", list + "]" } });
}

// Sends the launch report, requests spot ads and waits for the list and every picture in the cache.
inline bool fetchSpotADs(bool rewarded)
{
    LMStateManager::launch();
    auto wait = [](const std::function<bool()>& condition) { return runMainLoopWithWatchdog(condition, 10.0); };
    if (!wait([] { return LMStateManager::launchRequestSentBefore(); }))
        return false;
    LumoSpot::requestSpotADs(rewarded);
    auto manager = LMSpotManager::sharedInstance();
    if (!wait([&] { return manager->scheduledCount() > 0; }))
        return false;
    return wait([&] {
        for (const auto& app : manager->ads())
            if (!LMSpotManager::isSpotCached(*app))
                return false;
        return true;
    });
}

// The spot dialog shown in the window, if any.
inline std::shared_ptr<LMSpotView> shownSpotIn(const pf::Window& window)
{
    for (const auto& host : window.subviews())
        for (const auto& view : host->subviews())
            if (auto spot = std::dynamic_pointer_cast<LMSpotView>(view))
                return spot;
    return nullptr;
}

} // namespace tk::test
