/*
 * Watches the in-app browser's page loads: link clicks and form submissions are counted by scheme
 * in the ad's statistics, the first load starts the "plpl" timing, and the first finish ends it
 * and starts "plpd". Each callback also hands on to BRXWebViewDelegate and then refreshes the
 * browser's toolbar, if the browser still exists.
 */
#include "bannerads/BRXBrowserWebViewDelegate.h"

#include "bannerads/BRXBrowserController.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXOpener.h"
#include "bannerads/BRXStatistics.h"
#include "platform/foundation/Strings.h"

std::shared_ptr<BRXBrowserWebViewDelegate> BRXBrowserWebViewDelegate::initWithBrowserController(const std::shared_ptr<BRXBrowserController>& controller)
{
    auto delegate = std::make_shared<BRXBrowserWebViewDelegate>();
    delegate->browserController_ = controller;
    return delegate;
}

bool BRXBrowserWebViewDelegate::webView_shouldStartLoadWithRequest_navigationInfo(pf::WebView& webView, const pf::URLRequest& request,
                                                                                  const pf::WebNavigationInfo& info)
{
    // Only navigations the user makes are counted; reloads and history moves are not. The scheme
    // is lowercased, so "HTTPS" counts as https; other schemes count nowhere.
    if (info.type == pf::WebViewNavigationType::LinkClicked || info.type == pf::WebViewNavigationType::FormSubmitted) {
        if (auto engine = opener()->adController()) {
            std::string scheme = pf::lowercaseASCII(request.url().scheme());
            if (scheme == "http")
                engine->slotStats()->incrementPageNavigationCount();
            else if (scheme == "https")
                engine->slotStats()->incrementSSLPageNavigationCount();
        }
    }
    // Whether the load goes ahead is left to the base class, after counting.
    return BRXWebViewDelegate::webView_shouldStartLoadWithRequest_navigationInfo(webView, request, info);
}

void BRXBrowserWebViewDelegate::webViewDidStartLoad(pf::WebView& webView)
{
    // The timing starts only when none of that name exists yet, so later loads in the same browser
    // do not restart it.
    if (auto engine = opener()->adController())
        if (!engine->slotStats()->timingNamed("plpl"))
            engine->slotStats()->startTimingNamed_withExplicitEnd("plpl", true);
    BRXWebViewDelegate::webViewDidStartLoad(webView);
    if (auto browser = browserController())
        browser->refreshToolbar();
}

void BRXBrowserWebViewDelegate::webViewDidFinishLoad(pf::WebView& webView)
{
    if (auto engine = opener()->adController()) {
        // The "plpd" check lets only the first finished load end "plpl"; later finishes change no
        // timing.
        if (!engine->slotStats()->timingNamed("plpd")) {
            engine->slotStats()->endTimingNamed("plpl");
            engine->slotStats()->startTimingNamed_withExplicitEnd("plpd", true);
        }
    }
    BRXWebViewDelegate::webViewDidFinishLoad(webView);
    if (auto browser = browserController())
        browser->refreshToolbar();
}

void BRXBrowserWebViewDelegate::webView_didFailLoadWithError(pf::WebView& webView, const pf::Error& error)
{
    BRXWebViewDelegate::webView_didFailLoadWithError(webView, error);
    if (auto browser = browserController())
        browser->refreshToolbar();
}
