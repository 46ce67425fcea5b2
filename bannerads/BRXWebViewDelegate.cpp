#include "bannerads/BRXWebViewDelegate.h"

#include "bannerads/BRXNotification.h"
#include "bannerads/BRXNotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/web/WebView.h"

#include <array>
#include <string_view>

bool BRXWebViewDelegate::isPageActionName(const std::string& name)
{
    static constexpr std::array<std::string_view, 10> names = { "click", "close", "httpTrack", "log", "open", "touch", "vibrate",
        "canOpenURLs", "appEvent", "customClose" };
    for (std::string_view n : names)
        if (n == name)
            return true;
    return false;
}

bool BRXWebViewDelegate::webView_shouldStartLoadWithRequest_navigationType(pf::WebView& webView, const pf::URLRequest& request,
                                                                           pf::WebViewNavigationType /*type*/)
{
    const pf::URL& url = request.url();
    if (BRXNotification::isNotificationURL(url)) {
        std::optional<BRXNotification> action = BRXNotification::notificationFromURL(url);
        if (action && !isPageActionName(action->name()))
            BRXNotificationCenter::defaultCenter().postNotificationFromURL_object_withDelay(url, &webView, 0);
        return false;
    }
    std::string scheme = pf::lowercaseASCII(url.scheme());
    if (scheme == "http" || scheme == "https" || scheme == "about")
        return true;
    if (scheme == "file")
        return allowFileAccess_;
    return false;
}

void BRXWebViewDelegate::webViewDidFinishLoad(pf::WebView& webView)
{
    if (hasLoadedAtLeastOnce_)
        return;
    hasLoadedAtLeastOnce_ = true;
    BRXNotificationCenter::defaultCenter().postNotificationName_object("webViewDidFinishLoad", &webView);
    loadedFirstPage(webView);
}

void BRXWebViewDelegate::webView_didFailLoadWithError(pf::WebView& webView, const pf::Error& /*error*/)
{
    BRXNotificationCenter::defaultCenter().postNotificationName_object("webViewDidFailLoad", &webView);
}
