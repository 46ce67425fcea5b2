#pragma once

#include "AdTestSupport.h"
#include "ScriptTestSupport.h"
#include "bannerads/BRXBannerView.h"
#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXRequest.h"
#include "platform/ui/ViewController.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// Notes a banner's events, one line each ("received", "failed <code>").
struct BannerEvents : BRXBannerViewDelegate {
    void adViewDidReceiveAd(BRXBannerView&) override { events.push_back("received"); }
    void adView_didFailToReceiveAdWithError(BRXBannerView&, const pf::Error& error) override
    {
        events.push_back("failed " + std::to_string(error.code));
    }
    std::vector<std::string> events;
};

// The banner-ad kit against the fake ad server: the script served over TLS and played on the fake
// web engine, ad pages from the server's /page. `answer` is the query that decides the server's
// reply to the next ad requests ("status=404", "body=<p>ad</p>&h_X-Brxs-Refresh-Rate=30", ...);
// the request's own parameters follow it in the ad URL.
class AdServerFixture : public ScriptControllerTest {
protected:
    void SetUp() override
    {
        ScriptControllerTest::SetUp();
        auto base = adScriptPlayer(server.host());
        std::string prefix = "url=" + escapedComponent("http://" + server.host() + "/page?");
        engine->setScriptPlayer([this, base, prefix](const std::string& script) {
            auto navigation = base(script);
            if (navigation) {
                size_t at = navigation->url.find(prefix);
                std::string reply = answer;
                for (const auto& [unit, own] : answers)
                    if (script.find("\"slotname\":\"" + unit + "\"") != std::string::npos)
                        reply = own;
                if (at != std::string::npos)
                    navigation->url.insert(at + prefix.size(), escapedComponent(reply + "&"));
            }
            return navigation;
        });
        root = std::make_shared<pf::ViewController>();
        parent = std::make_shared<pf::View>(pf::Rect { 0, 0, 320, 480 });
    }
    void TearDown() override
    {
        EXPECT_EQ(BRXObjectPrivate::fullScreenAdsShown(), 0) << "a full-screen ad left up holds back every later banner's refresh";
        EXPECT_TRUE(runUntilPingsEnd()) << "a ping that never ended";
        parent.reset();
        ScriptControllerTest::TearDown();
    }

    // A banner as the game makes it: 320x50, its unit, delegate and root view controller, in a view.
    template <typename View = BRXBannerView>
    std::shared_ptr<View> gameBanner()
    {
        auto banner = View::initWithFrame({ 0, 0, 320, 50 });
        banner->setAdUnitID("a1c7f0e925b3d48");
        banner->setDelegate(delegate);
        banner->setRootViewController(root);
        parent->addSubview(banner);
        return banner;
    }
    // The game's request: its one test device.
    static std::shared_ptr<BRXRequest> gameRequest()
    {
        auto request = BRXRequest::request();
        request->setTestDevices(std::vector<std::string> { "Simulator" });
        return request;
    }
    std::string adPage(const std::string& extra = "") const
    {
        return "body=" + escapedComponent("<html><body>ad</body></html>") + "&h_X-Brxs-Tracking-Urls=" + escapedComponent(server.url("/imp")) + extra;
    }
    bool heardEvent() { return runUntil([&] { return !delegate->events.empty(); }); }

    std::string answer;
    std::map<std::string, std::string> answers; // by ad unit, in place of `answer`
    std::shared_ptr<BannerEvents> delegate = std::make_shared<BannerEvents>();
    std::shared_ptr<pf::ViewController> root;
    std::shared_ptr<pf::View> parent;
};
