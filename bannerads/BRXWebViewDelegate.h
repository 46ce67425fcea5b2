#pragma once

#include "platform/foundation/Value.h"
#include "platform/web/WebViewDelegate.h"

#include <memory>
#include <string>
#include <vector>

class BRXNotification;
class BRXOpener;
class BRXWebView;
namespace pf {
class ViewController;
}

// The delegate of the kit's web views: turns a page's navigations into kit actions and reports its
// loads on the kit's notification centre.
//
// Web actions ("bxmsg" and "banrix" URLs) never load; each is first announced as
// "didReceiveWebAction" on the kit's centre (sender the web view, user info "u" the URL and "a" the
// action's name). The actions of ad pages: "click" (pings the click URL), "close" (the screen gives
// itself up), "httpTrack" (pings the URL), "log" (a console line), "open" (the opener), "touch"
// (the click's signal record), "vibrate", "canOpenURLs" (answered as "openableURLs"), "appEvent",
// "customClose". Any other name is a message of the kit's script: it is posted on the kit's centre
// on the next turn of the run loop when this delegate serves the hidden script page
// (takesScriptMessages), and dropped with a log line when it comes from an ad page.
//
// Of other URLs, http, https and about load, file only with `allowFileAccess`; "mailto", "sms" and
// every other scheme go to the opener and do not load.
//
// Nothing leaves the ad without the user: every call of the opener and "vibrate" need a navigation
// the engine marks as the user's (a tap) in a kit web view touched since its ad was shown
// (mayLeaveAd; the banner's delegate adds its click rule); otherwise the navigation is refused
// with a log line.
//
// The first finished load sets `hasLoadedAtLeastOnce` and posts "webViewDidFinishLoad" (sender the
// web view); every failed load posts "webViewDidFailLoad".
class BRXWebViewDelegate : public pf::WebViewDelegate {
public:
    // At most this many URLs of one "canOpenURLs" are asked about; at most this many characters of
    // one "log" reach the console.
    static constexpr size_t kMaximumCanOpenURLs = 50;
    static constexpr size_t kMaximumLogCharacters = 1000;

    BRXWebViewDelegate();
    ~BRXWebViewDelegate() override;

    // The names of the actions ad pages use (the list above).
    static bool isPageActionName(const std::string& name);
    // The text of a "log" action as the console gets it: control characters escaped ("\n",
    // "\x1b"), cut to kMaximumLogCharacters characters.
    static std::string consoleText(const std::string& text);

    bool hasLoadedAtLeastOnce() const { return hasLoadedAtLeastOnce_; }
    bool allowFileAccess() const { return allowFileAccess_; }
    void setAllowFileAccess(bool allow) { allowFileAccess_ = allow; }
    std::shared_ptr<pf::ViewController> viewController() const { return viewController_.lock(); }
    void setViewController(std::weak_ptr<pf::ViewController> controller) { viewController_ = std::move(controller); }
    const std::shared_ptr<BRXOpener>& opener() const { return opener_; }
    // Replaces the opener (tests watch the calls through one of their own).
    void setOpener(std::shared_ptr<BRXOpener> opener) { opener_ = std::move(opener); }

    // The grammar. The short form counts as a navigation without the user's gesture.
    bool webView_shouldStartLoadWithRequest_navigationType(pf::WebView& webView, const pf::URLRequest& request,
                                                           pf::WebViewNavigationType type) override;
    bool webView_shouldStartLoadWithRequest_navigationInfo(pf::WebView& webView, const pf::URLRequest& request,
                                                           const pf::WebNavigationInfo& info) override;
    void webViewDidFinishLoad(pf::WebView& webView) override;
    void webView_didFailLoadWithError(pf::WebView& webView, const pf::Error& error) override;

    void processTouchSignals(const pf::Dictionary& parameters);
    void processCanOpenURLs_webView(const std::vector<std::string>& urls, pf::WebView& webView);
    // The key's number, or -1 when it is missing or no number.
    static int intForKey_fromDictionary(const std::string& key, const pf::Dictionary& dictionary);

protected:
    // Called once, at the first finished load.
    virtual void loadedFirstPage(pf::WebView& /*webView*/) { }
    // An ad page's "appEvent" with its parameters.
    virtual void processAppEvent(const pf::Dictionary& /*parameters*/) { }
    // Whether the navigation may take the user out of the ad (open something, vibrate): a gesture
    // of the user in a kit web view touched since its ad was shown.
    virtual bool mayLeaveAd(pf::WebView& webView, const pf::WebNavigationInfo& info);
    // Whether the page's unknown actions are the kit script's messages (only its hidden page's are).
    virtual bool takesScriptMessages() const { return false; }
    // Whether the page may use the web action of that name at all (ad pages: every one). An action
    // it may not use is dropped with a log line, unannounced.
    virtual bool takesPageAction(const std::string& /*name*/) const { return true; }

private:
    bool handleAction(pf::WebView& webView, const pf::URL& url, const pf::WebNavigationInfo& info, pf::Dictionary userInfo);
    // mayLeaveAd, with the refusal logged.
    bool allowLeaving(pf::WebView& webView, const pf::WebNavigationInfo& info, const std::string& what);

    bool hasLoadedAtLeastOnce_ = false;
    std::weak_ptr<pf::ViewController> viewController_;
    std::shared_ptr<BRXOpener> opener_;
    bool allowFileAccess_ = false;
};
