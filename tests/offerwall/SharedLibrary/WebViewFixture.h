#pragma once

#include "ViewsFixture.h"

#include "offerwall/SharedLibrary/LMLWebView.h"
#include "offerwall/SharedLibrary/LMLWebViewInteractorUtil.h"
#include "offerwall/SharedLibrary/LMLWebViewOrigins.h"
#include "offerwall/SharedLibrary/LMLWebViewStorage.h"
#include "platform/web/FakeWebEngine.h"

#include <memory>
#include <string>
#include <vector>

namespace tk::test {

// The in-app browser on the fake web engine, in a headless app on virtual time. Pages call the
// bridge through call(): the shown page's script, or a frame's document inside it, navigates to
// the URL, and the engine reports the call as WebKitGTK would (the caller's origin from the
// Referer it sends).
class WebViewFixture : public ViewsFixture {
protected:
    static constexpr const char* kKit = "http://127.0.0.1:8001";
    static constexpr const char* kForeign = "http://127.0.0.1:8002";

    void SetUp() override
    {
        ViewsFixture::SetUp();
        debugAlerts = LMLWebViewInteractorUtil::showsDebugAlerts();
        engine = pf::FakeWebEngine::install();
        engine->setScriptPlayer([this](const std::string& script) -> std::optional<pf::FakeWebEngine::Navigation> {
            if (script.rfind("call:", 0) != 0)
                return std::nullopt;
            return pending;
        });
    }
    void TearDown() override
    {
        view.reset();
        host->runPending();
        pf::WebView::setEngine(nullptr);
        LMLWebViewOrigins::removeAddedKitOrigins();
        LMLWebViewStorage::resetSharedInstance();
        LMLWebViewInteractorUtil::setShowsDebugAlerts(debugAlerts);
        ViewsFixture::TearDown();
    }

    // A browser showing the page, loaded and finished.
    std::shared_ptr<LMLWebView> open(const std::string& url, pf::Rect frame = { 0, 0, 320, 480 })
    {
        auto browser = LMLWebView::initWithFrame(frame);
        browser->loadRequest(pf::URLRequest(*pf::URL::URLWithString(url)));
        host->advance(0.5);
        return browser;
    }

    // The shown page's document (or, with `from`, a document framed in it) navigates to the URL
    // (or asks for it as an image or a fetch, or navigates a frame it removes at once); the
    // scripts the view ran in the page meanwhile (the replies).
    std::vector<std::string> call(LMLWebView& browser, const std::string& url, const std::string& from = "",
                                  const std::string& frameAbove = "",
                                  pf::FakeWebEngine::Navigation::Kind kind = pf::FakeWebEngine::Navigation::Kind::Navigation,
                                  bool frameRemoved = false)
    {
        pending = pf::FakeWebEngine::Navigation {};
        pending.url = url;
        std::string page = browser.request() ? browser.request()->url().absoluteString() : std::string();
        pending.originURL = from.empty() ? page : from;
        pending.mainFrame = from.empty();
        if (!from.empty())
            pending.ancestorURLs = { frameAbove.empty() ? page : frameAbove };
        if (!frameAbove.empty())
            pending.ancestorURLs.push_back(page);
        pending.kind = kind;
        pending.frameRemoved = frameRemoved;
        size_t mark = engine->evaluatedScripts().size();
        browser.webView()->evaluateJavaScriptWithoutWaiting("call:" + url);
        // The page's script, the call it makes, the reply.
        for (int pass = 0; pass < 3; ++pass)
            host->runPending();
        return scriptsSince(mark);
    }

    // The scripts the view ran in its pages since the mark (the pages' own calls left out).
    std::vector<std::string> scriptsSince(size_t mark) const
    {
        std::vector<std::string> scripts;
        for (size_t i = mark; i < engine->evaluatedScripts().size(); ++i)
            if (engine->evaluatedScripts()[i].rfind("call:", 0) != 0)
                scripts.push_back(engine->evaluatedScripts()[i]);
        return scripts;
    }

    std::shared_ptr<pf::FakeWebEngine> engine;
    std::shared_ptr<LMLWebView> view;
    pf::FakeWebEngine::Navigation pending;
    bool debugAlerts = false;
};

} // namespace tk::test
