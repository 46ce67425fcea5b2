#pragma once

#include "platform/web/WebViewDelegate.h"

#include <string>

// The delegate of the kit's web views: turns a page's navigations into kit actions and reports its
// loads on the kit's notification centre.
//
// Web actions ("bxmsg" and "banrix" URLs) never load. The actions ad pages use ("click", "close",
// "httpTrack", "log", "open", "touch", "vibrate", "canOpenURLs", "appEvent", "customClose") act
// through the ad views and their opener, which come with the ad views; until then they are refused
// without effect. Every other action name is posted on the kit's notification centre on the next
// turn of the run loop, with the web view as sender (the script's messages to the script
// controller). Of other URLs, http, https and about load, file only with `allowFileAccess`.
//
// The first finished load sets `hasLoadedAtLeastOnce` and posts "webViewDidFinishLoad" (sender the
// web view); every failed load posts "webViewDidFailLoad".
class BRXWebViewDelegate : public pf::WebViewDelegate {
public:
    // The names of the actions ad pages use (the table above).
    static bool isPageActionName(const std::string& name);

    bool hasLoadedAtLeastOnce() const { return hasLoadedAtLeastOnce_; }
    bool allowFileAccess() const { return allowFileAccess_; }
    void setAllowFileAccess(bool allow) { allowFileAccess_ = allow; }

    bool webView_shouldStartLoadWithRequest_navigationType(pf::WebView& webView, const pf::URLRequest& request,
                                                           pf::WebViewNavigationType type) override;
    void webViewDidFinishLoad(pf::WebView& webView) override;
    void webView_didFailLoadWithError(pf::WebView& webView, const pf::Error& error) override;

protected:
    // Called once, at the first finished load.
    virtual void loadedFirstPage(pf::WebView& /*webView*/) { }

private:
    bool hasLoadedAtLeastOnce_ = false;
    bool allowFileAccess_ = false;
};
