#pragma once

#include "ScriptTestSupport.h"
#include "bannerads/BRXAdSize.h"
#include "bannerads/BRXMRAIDInterceptor.h"
#include "bannerads/BRXMRAIDScriptCache.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXWebView.h"
#include "bannerads/BRXWebViewDelegate.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The web views whose pages ask for MRAID scripts: a banner's or an interstitial's own (with its
// engine), or a plain ad web view as the full-screen screens have.
enum class MRAIDPageKind { Banner, Interstitial, Plain };

// The MRAID interceptor against the fake ad server: the kit's script host is the server's TLS port
// (its authority trusted), so the MRAID scripts come from "/mraid/v1/..." there. Ad pages are
// played by the fake engine under made-up http URLs; their sub-requests pass the interceptor on a
// worker thread as the engine's proxy would ask it. The interceptor is allowed for each test and
// left as it was found.
class MRAIDTest : public ScriptControllerTest {
protected:
    void SetUp() override
    {
        ScriptControllerTest::SetUp();
        wasAllowed_ = BRXMRAIDInterceptor::isAllowed();
        BRXMRAIDInterceptor::allow();
    }
    void TearDown() override
    {
        engines_.clear();
        views_.clear();
        delegates_.clear();
        if (!wasAllowed_)
            BRXMRAIDInterceptor::disallow();
        BRXMRAIDScriptCache::clear();
        pf::UserDefaults::standardUserDefaults()->removeObjectForKey("bad_ad_report_path");
        ScriptControllerTest::TearDown();
    }

    // The kit's settings: the script host and ad-request host of every test, and more.
    void writeSettings(std::map<std::string, std::string> extra = {})
    {
        extra.emplace("bannerScriptHost", server.secureHost());
        extra.emplace("bannerAdRequestHost", server.host());
        home.writeSettings(extra);
    }

    // A web view of the kind; a plain one has the kit's base delegate.
    std::shared_ptr<BRXWebView> webView(MRAIDPageKind kind, std::shared_ptr<BRXObjectPrivate>* engineOut = nullptr)
    {
        std::shared_ptr<BRXWebView> view;
        if (kind == MRAIDPageKind::Plain) {
            view = BRXWebView::initWithFrame({ 0, 0, 320, 480 });
            auto delegate = std::make_shared<BRXWebViewDelegate>();
            view->setDelegate(delegate);
            views_.push_back(view);
            delegates_.push_back(delegate);
        } else {
            auto engine = BRXObjectPrivate::initWithFrame({ 0, 0, 320, 50 });
            if (kind == MRAIDPageKind::Banner)
                engine->setAdType_andReloadRequest(BRXAdType::bannerAdTypeForSize(kBRXAdSizeBanner), false);
            engines_.push_back(engine);
            view = engine->webView();
            if (engineOut)
                *engineOut = engine;
        }
        return view;
    }

    // Loads an ad page as the engine does (HTML under its base URL) that asks for `script` with
    // the Referer given ("" for none) while it loads; what became of that request.
    pf::FakeWebEngine::RequestRecord loadPage(BRXWebView& view, const std::string& baseURL, const std::string& script, const std::string& referer)
    {
        engine->page(baseURL).requests = { { script, referer } };
        size_t before = engine->requests().size();
        view.loadHTMLString_baseURL("<html><script src=\"mraid.js\"></script></html>", pf::URL::URLWithString(baseURL));
        EXPECT_EQ(engine->requests().size(), before + 1);
        return engine->requests().back();
    }
    // Lets the page finish loading.
    static bool loaded(BRXWebView& view)
    {
        return runUntil([&] { return view.didReceiveLoadEvent(); });
    }

    static std::string text(const pf::Data& body) { return pf::stringFromData(body); }
    static std::string kindOf(const pf::FakeWebEngine::RequestRecord& record)
    {
        std::string body = text(record.body);
        size_t at = body.find("kind: \"");
        return at == std::string::npos ? "" : body.substr(at + 7, body.find('"', at + 7) - at - 7);
    }

private:
    bool wasAllowed_ = false;
    std::vector<std::shared_ptr<BRXObjectPrivate>> engines_;
    std::vector<std::shared_ptr<BRXWebView>> views_;
    std::vector<std::shared_ptr<BRXWebViewDelegate>> delegates_;
};

// A request the way a page makes it.
inline pf::WebInterceptedRequest pageRequest(const std::string& url, const std::string& referer)
{
    pf::WebInterceptedRequest request { *pf::URL::URLWithString(url), "GET", pf::HttpHeaders() };
    if (!referer.empty())
        request.headers.set("Referer", referer);
    return request;
}
