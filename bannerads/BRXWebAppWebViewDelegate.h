#pragma once

#include "bannerads/BRXWebViewDelegate.h"

#include <memory>

class BRXWebAppViewControllerPrivate;

// The delegate of a web-app screen's page (the ad's own): times the page in the ad's statistics
// and sends it "onshow" once, when the screen is shown (pendingOnShow) and the page has loaded,
// whichever comes last.
class BRXWebAppWebViewDelegate : public BRXWebViewDelegate {
public:
    // The companion of the delegate's screen (not kept alive).
    static std::shared_ptr<BRXWebAppWebViewDelegate> initWithWebAppPrivate(const std::shared_ptr<BRXWebAppViewControllerPrivate>& webAppPrivate);

    void webViewDidStartLoad(pf::WebView& webView) override;
    void webViewDidFinishLoad(pf::WebView& webView) override;
    void postOnShowEvent();
    bool pendingOnShow() const { return pendingOnShow_; }
    // Posts "onshow" at once when the screen's page has already loaded.
    void setPendingOnShow(bool pending);
    bool calledOnShow() const { return calledOnShow_; }

private:
    std::weak_ptr<BRXWebAppViewControllerPrivate> webAppPrivate_;
    bool pendingOnShow_ = false;
    bool calledOnShow_ = false;
};
