/*
 * Sets up a headless app with a key window, the fake web engine and the fake offer-wall server.
 * Two channels of wall feedback go into one ordered string list, `recorder->events`: delegate
 * callbacks through WallRecorder, and "LUMO_" notifications through an observer on the default
 * center. Tests make walls with makeWall, run the loop with eventsReach or runUntil, then compare
 * the events and the URLs from opened(). TearDown undoes SetUp roughly in reverse, with the
 * observer removed first and AdsFixture last.
 */
#pragma once

#include "offerwall/SharedLibrary/LMLWebViewOrigins.h"
#include "offerwall/ads/LMADGlobalWallManager.h"
#include "offerwall/ads/LMADWallManager.h"
#include "offerwall/ads/LMADWallWebView.h"
#include "offerwall/ads/LMStoreKitHelper.h"
#include "offerwall/ads/LumoWall.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Device.h"
#include "platform/ui/RecordingURLOpener.h"
#include "platform/ui/Window.h"
#include "platform/web/FakeWebEngine.h"
#include "platform/web/WebView.h"
#include "tests/offerwall/ads/AdsFixture.h"

#include <string>
#include <vector>

namespace tk::test {

// Keeps, in one list, the wall notifications posted and what the wall's delegate is told.
class WallRecorder : public LumoWallDelegate {
public:
    void didReceiveFeaturedApp(LumoWall&) override { events.push_back("didReceiveFeaturedApp"); }
    // Each failure callback goes through add, so its entry carries the error code after the name.
    void didFailToReceiveFeaturedApp_error(LumoWall&, const pf::Error& e) override { add("didFailToReceiveFeaturedApp", e); }
    void didReceiveOffers(LumoWall&) override { events.push_back("didReceiveOffers"); }
    void didFailToReceiveOffers_error(LumoWall&, const pf::Error& e) override { add("didFailToReceiveOffers", e); }
    // Only info.count() is kept, so a test can check how many earned-points entries arrived but
    // not what they hold.
    void didReceiveEarnedPoints_info(LumoWall&, const pf::Value& info) override
    {
        events.push_back("didReceiveEarnedPoints " + std::to_string(info.count()));
    }
    void didFailToReceiveEarnedPoints_error(LumoWall&, const pf::Error& e) override { add("didFailToReceiveEarnedPoints", e); }
    void didShowWallView(LumoWall&) override { events.push_back("didShowWallView"); }
    void didDismissWallView(LumoWall&) override { events.push_back("didDismissWallView"); }
    void didReceiveFeaturedAppData_appModel(LumoWall&, const std::shared_ptr<LumoWallAppModel>& app) override
    {
        events.push_back("didReceiveFeaturedAppData " + app->storeID());
    }
    void didFailToReceiveFeaturedAppData_error(LumoWall&, const pf::Error& e) override { add("didFailToReceiveFeaturedAppData", e); }
    void didReceiveOffersAppData_offersApp(LumoWall&, const std::vector<std::shared_ptr<LumoWallAppModel>>& apps) override
    {
        events.push_back("didReceiveOffersAppData " + std::to_string(apps.size()));
    }
    void didReceiveMoreOffersAppData_offersApp(LumoWall&, const std::vector<std::shared_ptr<LumoWallAppModel>>& apps) override
    {
        events.push_back("didReceiveMoreOffersAppData " + std::to_string(apps.size()));
    }
    void didFailToReceiveOffersAppData_error(LumoWall&, const pf::Error& e) override { add("didFailToReceiveOffersAppData", e); }
    void didFailToReceiveMoreOffersAppData_error(LumoWall&, const pf::Error& e) override { add("didFailToReceiveMoreOffersAppData", e); }

    // Failures read "<name> <code>": an error with code 404 becomes "didFailToReceiveOffers 404".
    void add(const std::string& what, const pf::Error& error) { events.push_back(what + " " + std::to_string(error.code)); }
    std::vector<std::string> events;
};

// A headless app with a window, the fake web engine and the fake offer-wall server, on virtual
// time; the wall notifications land in `recorder` ("post <name> [<error code>|<count>]").
class WallFixture : public AdsFixture {
protected:
    void SetUp() override
    {
        AdsFixture::SetUp();
        host = std::make_unique<pf::HeadlessHost>();
        // `app` points at what the host's launch returned; turnTo uses it, and TearDown resets the
        // host only after everything else.
        app = &host->launch(std::make_shared<pf::ApplicationDelegate>());
        // Paired with endGeneratingDeviceOrientationNotifications in TearDown.
        pf::Device::currentDevice().beginGeneratingDeviceOrientationNotifications();
        engine = pf::FakeWebEngine::install();
        window = std::make_shared<pf::Window>();
        window->makeKeyAndVisible();
        startServer();
        // The block keeps only names that start with "LUMO_", because rfind at position 0 tests
        // for a prefix.
        token = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
            "", nullptr, nullptr, [this](const pf::Notification& note) {
                if (note.name.rfind("LUMO_", 0) != 0)
                    return;
                std::string line = "post " + note.name;
                const pf::Value& info = note.userInfo;
                // The suffix is picked in this order: an error dictionary's code, then the size of
                // the offers array, then the size of the earned-points array. For example, a
                // userInfo whose error entry is {code: 7} gives "post LUMO_… 7".
                if (info.isDictionary() && info[LMADWallManager::kErrorKey].isDictionary())
                    line += " " + std::to_string(info[LMADWallManager::kErrorKey]["code"].int64Value());
                else if (info.isDictionary() && info[LMADWallManager::kOffersAppKey].isArray())
                    line += " " + std::to_string(info[LMADWallManager::kOffersAppKey].count());
                else if (info.isDictionary() && info[LMADWallManager::kEarnedPointsKey].isArray())
                    line += " " + std::to_string(info[LMADWallManager::kEarnedPointsKey].count());
                recorder->events.push_back(line);
            });
        // Runs the work queued during setup, so the test body starts from a settled host.
        host->runPending();
    }
    void TearDown() override
    {
        // Removed first so that notifications posted while the walls are torn down do not land in
        // the recorder.
        pf::NotificationCenter::defaultCenter().removeObserver(token);
        walls.clear();
        // Releasing the walls can queue work of its own; running it here lets it finish while the
        // host and the engine still exist.
        host->runPending();
        LMStoreKitHelper::resetDefaultStoreKitHelper();
        LMLWebViewOrigins::removeAddedKitOrigins();
        pf::Device::currentDevice().endGeneratingDeviceOrientationNotifications();
        window.reset();
        // Detaches the fake engine before the host goes.
        pf::WebView::setEngine(nullptr);
        host.reset();
        AdsFixture::TearDown();
    }
    // A new wall telling the recorder.
    std::shared_ptr<LumoWall> makeWall()
    {
        auto wall = LumoWall::init();
        // Every wall shares the one recorder, so all of their callbacks interleave in a single
        // list.
        wall->setDelegate(recorder);
        // Holding the wall here keeps it alive until TearDown clears the list.
        walls.push_back(wall);
        return wall;
    }
    static std::shared_ptr<LMADWallManager> engineOf(const LumoWall& wall)
    {
        // Looks up the manager that the global wall manager keeps for this wall.
        return LMADGlobalWallManager::sharedGlobalWallManager().wallManagerForWall(wall);
    }
    // Runs the main loop until the recorder holds `count` more events than at `mark`.
    bool eventsReach(size_t count) { return runUntil([&] { return recorder->events.size() >= count; }); }
    std::vector<std::string> opened() const
    {
        // The URLs the host's recording opener was asked to open, in the order they were asked.
        std::vector<std::string> urls;
        for (const auto& opening : host->urlOpener().openings())
            urls.push_back(opening.url);
        return urls;
    }

    void turnTo(pf::InterfaceOrientation orientation)
    {
        // The status bar is set without animation before the device turns. The interface
        // orientation becomes a device orientation by its numeric value.
        app->setStatusBarOrientation_animated(orientation, false);
        host->rotate(static_cast<pf::DeviceOrientation>(orientation));
    }

    std::unique_ptr<pf::HeadlessHost> host;
    pf::Application* app = nullptr;
    std::shared_ptr<pf::FakeWebEngine> engine;
    std::shared_ptr<pf::Window> window;
    // A fresh recorder for each fixture instance, so events never carry over between tests.
    std::shared_ptr<WallRecorder> recorder = std::make_shared<WallRecorder>();
    std::vector<std::shared_ptr<LumoWall>> walls;
    // Kept so that TearDown can remove exactly this observer.
    pf::NotificationCenter::ObserverToken token;
};

} // namespace tk::test
