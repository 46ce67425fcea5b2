/*
 * Keeps a weak hold on a web-app screen's state, so it can time the screen's page in the ad
 * controller's slot statistics and send the page "onshow" exactly once. The "onshow" waits on two
 * things: setPendingOnShow (the screen is shown) and webViewDidFinishLoad (the page has loaded).
 * Both end in postOnShowEvent, which acts only once both hold.
 */
#include "bannerads/BRXWebAppWebViewDelegate.h"

#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXStatistics.h"
#include "bannerads/BRXWebAppViewController.h"
#include "bannerads/BRXWebView.h"

std::shared_ptr<BRXWebAppWebViewDelegate> BRXWebAppWebViewDelegate::initWithWebAppPrivate(const std::shared_ptr<BRXWebAppViewControllerPrivate>& webAppPrivate)
{
    auto delegate = std::make_shared<BRXWebAppWebViewDelegate>();
    delegate->webAppPrivate_ = webAppPrivate;
    return delegate;
}

void BRXWebAppWebViewDelegate::webViewDidStartLoad(pf::WebView& webView)
{
    // "plpl" is started only when no timing of that name exists yet, so a later load does not
    // restart it.
    auto screen = webAppPrivate_.lock();
    if (screen && screen->adController && !screen->adController->slotStats()->timingNamed("plpl"))
        screen->adController->slotStats()->startTimingNamed_withExplicitEnd("plpl", true);
    BRXWebViewDelegate::webViewDidStartLoad(webView);
}

void BRXWebAppWebViewDelegate::webViewDidFinishLoad(pf::WebView& webView)
{
    auto screen = webAppPrivate_.lock();
    // Guarded by "plpd": the first finished load ends "plpl" and starts "plpd"; later loads touch
    // neither.
    if (screen && screen->adController && !screen->adController->slotStats()->timingNamed("plpd")) {
        screen->adController->slotStats()->endTimingNamed("plpl");
        screen->adController->slotStats()->startTimingNamed_withExplicitEnd("plpd", true);
    }
    BRXWebViewDelegate::webViewDidFinishLoad(webView);
    // Runs after the base call, which sets didReceiveLoadEvent on a BRXWebView; otherwise
    // notifyOfSdkEvent would drop "onshow".
    postOnShowEvent();
}

void BRXWebAppWebViewDelegate::setPendingOnShow(bool pending)
{
    pendingOnShow_ = pending;
    auto screen = webAppPrivate_.lock();
    if (screen && screen->webView && screen->webView->didReceiveLoadEvent())
        postOnShowEvent();
}

void BRXWebAppWebViewDelegate::postOnShowEvent()
{
    if (!pendingOnShow_ || calledOnShow_)
        return;
    auto screen = webAppPrivate_.lock();
    // With no screen or web view the pending flag stays set, so a later call can still send the
    // event.
    if (!screen || !screen->webView)
        return;
    screen->webView->notifyOfSdkEvent("onshow");
    pendingOnShow_ = false;
    calledOnShow_ = true;
}
