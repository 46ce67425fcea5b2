#pragma once

#include "BannerRunLoop.h"
#include "bannerads/BRXNotification.h"
#include "bannerads/BRXOpener.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/web/FakeWebEngine.h"
#include "platform/web/WebView.h"

#include <memory>
#include <string>
#include <vector>

// An opener that only notes what it was asked to open, one line a call.
struct RecordingOpener : BRXOpener {
    void openBrowserToURL_supportedOrientations(const pf::URL& url, int orientations) override
    {
        calls.push_back("browser " + url.absoluteString() + " " + std::to_string(orientations));
    }
    void openNotification(const BRXNotification& action) override { calls.push_back("open " + action.name()); }
    void openEmailComposer(const pf::URL& url) override { calls.push_back("mail " + url.absoluteString()); }
    void openSmsComposer(const pf::URL& url) override { calls.push_back("sms " + url.absoluteString()); }
    void openApp(const pf::URL& url) override { calls.push_back("app " + url.absoluteString()); }
    std::vector<std::string> calls;
};

// Virtual time and the fake web engine for one test; both go back when it ends.
struct FakeWebScope {
    FakeWebScope() : engine(pf::FakeWebEngine::install()) { pf::Clock::useVirtualTime(); }
    ~FakeWebScope()
    {
        pf::WebView::setEngine(nullptr);
        pf::Clock::useRealTime();
    }
    // Lets virtual time pass with the run loop turning.
    static void pass(double seconds)
    {
        for (double t = 0; t < seconds; t += 0.01) {
            pf::Clock::advance(0.01);
            pf::RunLoop::current().runInMode(pf::kDefaultRunLoopMode, 0, true);
        }
        pf::RunLoop::current().runInMode(pf::kDefaultRunLoopMode, 0, true);
    }
    std::shared_ptr<pf::FakeWebEngine> engine;
};

inline pf::URLRequest requestFor(const std::string& url) { return pf::URLRequest(*pf::URL::URLWithString(url)); }

inline pf::WebNavigationInfo navigation(pf::WebViewNavigationType type, bool gesture)
{
    pf::WebNavigationInfo info;
    info.type = type;
    info.userGesture = gesture;
    return info;
}
