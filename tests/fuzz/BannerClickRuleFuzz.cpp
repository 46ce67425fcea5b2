// A random navigation of a banner's ad page (on the fake web engine and the virtual clock) into the
// banner's web-view delegate: the first bytes choose the navigation type, whether the engine marks
// it as the user's gesture, whether the view was touched, the ad engine's state and how long the ad
// has been shown; the rest is the URL. Nothing may crash, and nothing may open or vibrate without
// the gesture. Actions that ping a URL ("click", "httpTrack") are left out: they would reach the
// network.
#include "FuzzHome.h"
#include "bannerads/BRXAdSize.h"
#include "bannerads/BRXBannerWebViewDelegate.h"
#include "bannerads/BRXNotification.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXOpener.h"
#include "bannerads/BRXWebView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/SystemSound.h"
#include "platform/web/FakeWebEngine.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct CountingOpener : BRXOpener {
    void openBrowserToURL_supportedOrientations(const pf::URL&, int) override { ++calls; }
    void openNotification(const BRXNotification&) override { ++calls; }
    void openEmailComposer(const pf::URL&) override { ++calls; }
    void openSmsComposer(const pf::URL&) override { ++calls; }
    void openApp(const pf::URL&) override { ++calls; }
    int calls = 0;
};

struct Setup {
    Setup()
    {
        useFuzzAppHome("fuzz_banner_click_rule");
        pf::Clock::useVirtualTime();
        pf::setLogCapture([](const std::string&) { });
        fakeEngine = pf::FakeWebEngine::install();
        engine = BRXObjectPrivate::initWithFrame({ 0, 0, 320, 50 });
        engine->setAdType_andReloadRequest(BRXAdType::bannerAdTypeForSize(kBRXAdSizeBanner), false);
        opener = std::make_shared<CountingOpener>();
        engine->webViewDelegate()->setOpener(opener);
        opener->setAdController(engine);
    }
    std::shared_ptr<pf::FakeWebEngine> fakeEngine;
    std::shared_ptr<BRXObjectPrivate> engine;
    std::shared_ptr<CountingOpener> opener;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size < 4)
        return 0;
    static const int states[] = { 0, 1, 2, 4, 5, 6, 6, 6, 7, 8 };
    auto type = static_cast<pf::WebViewNavigationType>(data[0] % 6);
    bool gesture = data[1] & 1;
    bool touched = data[1] & 2;
    bool mraid = data[1] & 4;
    int state = states[data[2] % 10];
    double shown = data[3] / 1000.0; // up to 0.255 s
    std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
    std::optional<pf::URL> url = pf::URL::URLWithString(text);
    if (!url)
        return 0;
    if (auto action = BRXNotification::notificationFromURL(*url))
        if (action->name() == "click" || action->name() == "httpTrack")
            return 0;

    auto& engine = *setup.engine;
    engine.changeState(0);
    engine.changeState(6);
    pf::Clock::advance(shown);
    engine.changeState(state);
    engine.setIsMRAID(mraid);
    engine.webView()->setTouched(touched);
    int opened = setup.opener->calls;
    int vibrations = pf::SystemSound::vibrationCount();
    pf::WebNavigationInfo info;
    info.type = type;
    info.userGesture = gesture;
    engine.webViewDelegate()->webView_shouldStartLoadWithRequest_navigationInfo(*engine.webView(), pf::URLRequest(*url), info);
    pf::RunLoop::current().runInMode(pf::kDefaultRunLoopMode, 0, false);
    bool left = setup.opener->calls != opened || pf::SystemSound::vibrationCount() != vibrations;
    if (left && !(gesture && touched && state == 6 && shown >= 0.149))
        std::abort(); // something left the ad without the user's tap on a shown ad
    return 0;
}
