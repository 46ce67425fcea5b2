#pragma once

#include "bannerads/BRXWebViewDelegate.h"

#include <memory>

class BRXBrowserController;

// The delegate of the in-app browser's page (a landing page: any site). It counts the page's
// navigations (http and https apart) and times the landing page in the ad's statistics, and
// refreshes the browser's toolbar at each start, end and failure of a load.
//
// A landing page is not the ad: of the kit's web actions ("bxmsg" and "banrix" URLs) it may only
// "close" the browser; every other action is dropped with a log line and not announced.
class BRXBrowserWebViewDelegate : public BRXWebViewDelegate {
public:
    static std::shared_ptr<BRXBrowserWebViewDelegate> initWithBrowserController(const std::shared_ptr<BRXBrowserController>& controller);

    std::shared_ptr<BRXBrowserController> browserController() const { return browserController_.lock(); }

    bool webView_shouldStartLoadWithRequest_navigationInfo(pf::WebView& webView, const pf::URLRequest& request,
                                                           const pf::WebNavigationInfo& info) override;
    void webViewDidStartLoad(pf::WebView& webView) override;
    void webViewDidFinishLoad(pf::WebView& webView) override;
    void webView_didFailLoadWithError(pf::WebView& webView, const pf::Error& error) override;

protected:
    bool takesPageAction(const std::string& name) const override { return name == "close"; }

private:
    std::weak_ptr<BRXBrowserController> browserController_;
};
