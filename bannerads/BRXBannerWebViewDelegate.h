#pragma once

#include "bannerads/BRXWebViewDelegate.h"

#include <memory>

class BRXObjectPrivate;

// The delegate of an ad's web view: reports the page's load to the engine (ad shown, or failed)
// and decides what is an ad click. A failed load counts only while the engine waits for the page it
// handed to the view (state 5): before that the view still shows the last ad, whose failures do
// not end the request under way (a refresh goes on). A click is a navigation of a page shown (engine state 6) for at
// least 0.15 s, not a reload nor a move in the history, in a web view touched since the ad was
// shown; a click that would load an http(s) page opens it in the in-app browser instead (through
// the click URL of the ad's statistics), and the banner's page never moves. Every way out of the ad
// needs a click made with the user's tap.
class BRXBannerWebViewDelegate : public BRXWebViewDelegate {
public:
    static constexpr double kMinimumSecondsBeforeClick = 0.15;

    // Becomes the delegate of the engine's web view; the opener's ad controller is the engine.
    static std::shared_ptr<BRXBannerWebViewDelegate> initWithObjectPrivate(const std::shared_ptr<BRXObjectPrivate>& engine);
    ~BRXBannerWebViewDelegate() override;

    std::shared_ptr<BRXObjectPrivate> objectPrivate() const { return objectPrivate_.lock(); }
    bool isClick(pf::WebViewNavigationType type) const;

    bool webView_shouldStartLoadWithRequest_navigationInfo(pf::WebView& webView, const pf::URLRequest& request,
                                                           const pf::WebNavigationInfo& info) override;
    void webViewDidFinishLoad(pf::WebView& webView) override;
    void webView_didFailLoadWithError(pf::WebView& webView, const pf::Error& error) override;

protected:
    void processAppEvent(const pf::Dictionary& parameters) override;
    bool mayLeaveAd(pf::WebView& webView, const pf::WebNavigationInfo& info) override;

private:
    std::weak_ptr<BRXObjectPrivate> objectPrivate_;
};
