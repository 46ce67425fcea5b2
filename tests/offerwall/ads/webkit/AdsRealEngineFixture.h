#pragma once

#include "offerwall/SharedLibrary/LMLWebViewOrigins.h"
#include "offerwall/SharedLibrary/LMLWebViewStorage.h"
#include "offerwall/ads/LMADGlobalBannerManager.h"
#include "platform/host/HeadlessHost.h"
#include "platform/net/InjectedReachabilityBackend.h"
#include "platform/net/NetworkReachability.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebView.h"
#include "tests/offerwall/ads/AdsFixture.h"
#include "tests/platform/web/WebKitTestSupport.h"
#include "tests/support/RunUntil.h"
#include "tests/support/ScreenHeight.h"

#include <functional>

namespace tk::test {

// The offer-wall kit on WebKitGTK (under Xvfb when there is no display): a fresh kit home, the fake
// offer-wall server with every kit host pointed at it, a headless app with one full-screen key
// window on the 480-point phone (the screens drawn for docs/images show it), a reachable network,
// and web views on the real engine. Time is virtual: pump() moves it a frame at a time while the
// engine works in real time.
class AdsRealEngineFixture : public AdsFixture {
protected:
    ScreenHeight phone { 480 };

    void SetUp() override
    {
        const std::string display = pf::test::WebKitTest::programEnvironmentFailure();
        AdsFixture::SetUp();
        ASSERT_TRUE(display.empty()) << display;
        pf::WebView::setEngine(pf::WebKitEngine::shared());
        pf::NetworkReachability::setBackend(reachability);
        reachability->setFlags(pf::ReachabilityFlag::Reachable);
        host = std::make_unique<pf::HeadlessHost>();
        app = &host->launch(std::make_shared<pf::ApplicationDelegate>());
        window = std::make_shared<pf::Window>();
        window->makeKeyAndVisible();
        startServer();
    }
    void TearDown() override
    {
        LMADGlobalBannerManager::resetSharedInstance();
        if (host)
            host->runPending();
        window.reset();
        host.reset();
        LMLWebViewOrigins::removeAddedKitOrigins();
        LMLWebViewStorage::resetSharedInstance();
        pf::WebView::setEngine(nullptr);
        AdsFixture::TearDown();
        pf::NetworkReachability::setBackend(nullptr);
    }

    // Runs the app frame by frame (virtual time, never ahead of real time: runPacedUntil) until the
    // condition holds; false after the real time cap.
    bool pump(const std::function<bool()>& condition, double capSeconds = 30)
    {
        return tk::test::runPacedUntil([&](double seconds) { host->advance(seconds); }, [&] { host->runPending(); }, condition,
                                       pf::HeadlessHost::kFrameInterval, capSeconds);
    }

    std::shared_ptr<pf::InjectedReachabilityBackend> reachability = std::make_shared<pf::InjectedReachabilityBackend>();
    std::unique_ptr<pf::HeadlessHost> host;
    pf::Application* app = nullptr;
    std::shared_ptr<pf::Window> window;
};

} // namespace tk::test
