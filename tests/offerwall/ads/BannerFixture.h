#pragma once

#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLMapView.h"
#include "offerwall/SharedLibrary/LMLPhotoBrowserView.h"
#include "offerwall/ads/LMADBanner.h"
#include "offerwall/ads/LMADBannerConfirmClickView.h"
#include "offerwall/ads/LMADBannerInternal.h"
#include "offerwall/ads/LMADGlobalBannerManager.h"
#include "offerwall/ads/LMADWebView.h"
#include "offerwall/ads/LMAdBannerData.h"
#include "offerwall/ads/LMStoreKitHelper.h"
#include "offerwall/ads/LumoView.h"
#include "platform/foundation/Random.h"
#include "platform/host/HeadlessHost.h"
#include "platform/net/InjectedReachabilityBackend.h"
#include "platform/net/NetworkReachability.h"
#include "platform/telephony/CallCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/RecordingURLOpener.h"
#include "platform/ui/URLSchemeRegistry.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/FakeWebEngine.h"
#include "platform/web/WebView.h"
#include "tests/offerwall/ads/AdsFixture.h"
#include "tests/support/ImageServer.h"

namespace tk::test {

// Keeps what a banner view tells.
class DelegateRecorder : public LumoDelegate {
public:
    void didReceiveAd(LumoView&) override { events.push_back("receive"); }
    void didFailToReceiveAd_error(LumoView&, const pf::Error& error) override { events.push_back("fail " + std::to_string(error.code)); }
    void willPresentScreen(LumoView&) override { events.push_back("willPresent"); }
    void didPresentScreen(LumoView&) override { events.push_back("didPresent"); }
    void willDismissScreen(LumoView&) override { events.push_back("willDismiss"); }
    void didDismissScreen(LumoView&) override { events.push_back("didDismiss"); }
    std::vector<std::string> events;
};

// A headless app with a root controller whose view holds the banners, the fake offer-wall server,
// a picture server and the fake web engine, on virtual time.
class BannerFixture : public AdsFixture {
protected:
    void SetUp() override
    {
        AdsFixture::SetUp();
        pf::NetworkReachability::setBackend(backend);
        backend->setFlags(pf::ReachabilityFlag::Reachable);
        host = std::make_unique<pf::HeadlessHost>();
        host->launch(std::make_shared<pf::ApplicationDelegate>());
        engine = pf::FakeWebEngine::install();
        window = std::make_shared<pf::Window>();
        root = std::make_shared<pf::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        startServer();
        LMLDeviceInfo::sharedInstance();
        images.setBody("/icon.png", "image/png", "icon bytes");
        images.setBody("/mark.png", "image/png", "mark bytes");
        images.setBody("/content.png", "image/png", "content bytes");
        host->runPending();
    }
    void TearDown() override
    {
        views.clear();
        // Jobs of banners already gone still read the cache: they end before the home goes.
        EXPECT_TRUE(runUntil([] { return LMADBanner::pendingJobsInProcess() == 0; }));
        pf::Random::script({});
        host->runPending();
        LMADGlobalBannerManager::resetSharedInstance();
        LMStoreKitHelper::resetDefaultStoreKitHelper();
        pf::URLSchemeRegistry::unregisterScheme("tel");
        window.reset();
        root.reset();
        pf::WebView::setEngine(nullptr);
        host.reset();
        AdsFixture::TearDown();
        pf::NetworkReachability::setBackend(nullptr);
    }

    // A banner view of the size in the root view at (0, y).
    std::shared_ptr<LumoView> place(int identifier = 1, double y = 300)
    {
        auto view = LumoView::initWithContentSizeIdentifier_delegate(identifier, delegate);
        view->setFrame({ { 0, y }, view->frame().size });
        root->view()->addSubview(view);
        views.push_back(view);
        host->runPending();
        return view;
    }
    static constexpr const char* kLanding = "\"ic\":0,\"tu\":\"http://127.0.0.1:9/landing\"";
    // The "d" record of an ad reply: a text ad of the open type and destination, with extra fields.
    std::string ad(const std::string& extra = "", const std::string& dest = kLanding, int openType = 11) const
    {
        return "{\"id\":\"ad1\",\"t\":1,\"ot\":" + std::to_string(openType) + ",\"bo\":0,\"e\":\"BE1\",\"src\":{\"il\":1,\"iu\":\""
            + images.url("/icon.png") + "\",\"mu\":\"" + images.url("/mark.png") + "\",\"cu\":\"" + images.url("/content.png")
            + "\",\"text\":{\"tt\":\"Title\",\"st\":\"Sub\"}},\"dest\":{" + dest + "}" + extra + "}";
    }
    // The handler answers the next ad request with the record; the request is made and the new
    // content swapped in (the transition's time passed) and its display report settled.
    void serve(LumoView& view, const std::string& record, const std::string& code = "0")
    {
        server.set("/br/v3/req", { { "d", record }, { "c", code } });
        auto banner = view.banner();
        auto handler = banner->request();
        auto before = banner->internal();
        handler->sendAdRequest(false);
        ASSERT_TRUE(runUntil([&] { return !handler->isRequestingForAd() && banner->pendingContentJobs() == 0; }));
        host->runPending();
        host->advance(0.6);
        ASSERT_TRUE(runUntil([&] { return !handler->isRequestingForDisplay(); }));
        host->runPending();
    }
    int hits(const char* path) { return server.hits(path); }
    std::vector<std::string> opened() const
    {
        std::vector<std::string> urls;
        for (const auto& opening : host->urlOpener().openings())
            urls.push_back(opening.url);
        return urls;
    }
    void tap(const std::shared_ptr<LMADBanner>& banner, pf::Point point)
    {
        host->tapAtPoint(pf::HeadlessHost::screenPoint(*banner, point));
    }
    void tapMiddle(const std::shared_ptr<LMADBanner>& banner) { tap(banner, { banner->bounds().midX(), banner->bounds().midY() }); }
    // Waits for the click report, then returns its decoded header.
    pf::Value clickReport(int count = 1)
    {
        EXPECT_TRUE(runUntil([&] { return hits("/br/v3/clk") >= count; }));
        return lastReceived("/br/v3/clk")["header"];
    }

    std::shared_ptr<pf::InjectedReachabilityBackend> backend = std::make_shared<pf::InjectedReachabilityBackend>();
    std::unique_ptr<pf::HeadlessHost> host;
    std::shared_ptr<pf::FakeWebEngine> engine;
    std::shared_ptr<pf::Window> window;
    std::shared_ptr<pf::ViewController> root;
    ImageServer images;
    std::shared_ptr<DelegateRecorder> delegate = std::make_shared<DelegateRecorder>();
    std::vector<std::shared_ptr<LumoView>> views;
};

} // namespace tk::test
