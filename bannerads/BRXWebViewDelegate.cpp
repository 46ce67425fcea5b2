/*
 * Decides, for each navigation a kit web view asks about, whether it loads, and turns the kit's
 * web-action URLs into work. The navigation check first points the opener at the current screen
 * and web view and refuses same-page anchors and MRAID landing links. It then routes action URLs
 * to handleAction and other schemes to the opener, the file rule or a normal load; every way out
 * of the ad goes through allowLeaving. Finished loads mark the web view loaded and push the
 * status-bar orientation to the page. Only the delegate's first load is announced and passed to
 * loadedFirstPage.
 */
#include "bannerads/BRXWebViewDelegate.h"

#include "bannerads/BRXClickTracker.h"
#include "bannerads/BRXIdentifierUtilities.h"
#include "bannerads/BRXNetworkUtilities.h"
#include "bannerads/BRXNotification.h"
#include "bannerads/BRXNotificationCenter.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXOpener.h"
#include "bannerads/BRXSignal.h"
#include "bannerads/BRXStatistics.h"
#include "bannerads/BRXWebAppViewController.h"
#include "bannerads/BRXWebView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/media/SystemSound.h"
#include "platform/ui/Application.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace {

// A missing dictionary, a missing key and a non-string value all give an empty string.
std::string stringParameter(const std::optional<pf::Dictionary>& parameters, const char* key)
{
    if (!parameters)
        return {};
    const pf::Value& value = parameters->get(key);
    return value.isString() ? value.string() : std::string();
}

std::optional<pf::URL> urlParameter(const std::optional<pf::Dictionary>& parameters, const char* key)
{
    std::string text = stringParameter(parameters, key);
    // An empty string gives nullopt without parsing; any other string gives whatever URLWithString
    // returns.
    return text.empty() ? std::nullopt : pf::URL::URLWithString(text);
}

} // namespace

BRXWebViewDelegate::BRXWebViewDelegate() : opener_(std::make_shared<BRXOpener>()) { }

BRXWebViewDelegate::~BRXWebViewDelegate()
{
    // The opener can be set from outside and may outlive this delegate, so its links to the
    // screen, engine and views are cleared.
    if (opener_) {
        opener_->setViewController({});
        opener_->setAdController({});
        opener_->setWebView({});
        opener_->setOpeningWebView({});
    }
}

bool BRXWebViewDelegate::isPageActionName(const std::string& name)
{
    // An exact, case-sensitive match against these ten names.
    static constexpr std::array<std::string_view, 10> names = { "click", "close", "httpTrack", "log", "open", "touch", "vibrate",
        "canOpenURLs", "appEvent", "customClose" };
    for (std::string_view n : names)
        if (n == name)
            return true;
    return false;
}

std::string BRXWebViewDelegate::consoleText(const std::string& text)
{
    std::string out;
    size_t characters = 0;
    // characters counts UTF-8 characters, not bytes: an escaped control byte counts as one
    // character, and so does a multi-byte character. For example, 1200 two-byte characters are cut
    // to 1000 characters, which is 2000 bytes.
    for (size_t i = 0; i < text.size() && characters < kMaximumLogCharacters; ++characters) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Control bytes and DEL are written as visible escapes, so the logged line holds no raw
        // line breaks; for example, byte 0x1b becomes \x1b.
        if (c < 0x20 || c == 0x7f) {
            switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                char escaped[8];
                // Eight bytes hold "\x", two hex digits and the terminator.
                std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
                out += escaped;
            }
            }
            ++i;
            continue;
        }
        // One UTF-8 character: its lead byte and the continuation bytes after it.
        size_t end = i + 1;
        // Continuation bytes match 10xxxxxx and are copied together with their lead byte, so the
        // cut never splits a character; a stray continuation byte at i counts as one character.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
            ++end;
        out.append(text, i, end - i);
        i = end;
    }
    return out;
}

int BRXWebViewDelegate::intForKey_fromDictionary(const std::string& key, const pf::Dictionary& dictionary)
{
    const pf::Value& value = dictionary.get(key);
    // A number is truncated to int, and a string is read through pf::Value's intValue; any other
    // type gives -1.
    if (value.isNumber())
        return int(value.intValue());
    if (value.isString())
        return int(pf::Value(value.string()).intValue());
    return -1;
}

bool BRXWebViewDelegate::mayLeaveAd(pf::WebView& webView, const pf::WebNavigationInfo& info)
{
    auto* adView = dynamic_cast<BRXWebView*>(&webView);
    // Both are needed: the engine's user-gesture flag counts only in a BRXWebView touched since
    // its ad was shown, and any other web view is refused.
    return info.userGesture && adView && adView->touched();
}

bool BRXWebViewDelegate::allowLeaving(pf::WebView& webView, const pf::WebNavigationInfo& info, const std::string& what)
{
    if (mayLeaveAd(webView, info))
        return true;
    pf::log("An ad page asked for %@ without the user's tap: refused.", what);
    return false;
}

bool BRXWebViewDelegate::webView_shouldStartLoadWithRequest_navigationType(pf::WebView& webView, const pf::URLRequest& request,
                                                                           pf::WebViewNavigationType type)
{
    pf::WebNavigationInfo info;
    info.type = type;
    // Only the type is filled in; every other field keeps WebNavigationInfo's default.
    return webView_shouldStartLoadWithRequest_navigationInfo(webView, request, info);
}

bool BRXWebViewDelegate::webView_shouldStartLoadWithRequest_navigationInfo(pf::WebView& webView, const pf::URLRequest& request,
                                                                           const pf::WebNavigationInfo& info)
{
    const pf::URL& url = request.url();
    std::string absolute = url.absoluteString();
    // A URL with no absolute string is refused outright.
    if (absolute.empty())
        return false;
    // Lowercased so that "HTTP" or "MailTo" match the comparisons below.
    std::string scheme = pf::lowercaseASCII(url.scheme());

    // Every request carrying a User-Agent header updates the kit's stored user-agent string.
    if (std::optional<std::string> agent = request.valueForHTTPHeaderField("User-Agent"))
        BRXNetworkUtilities::setUserAgentString(*agent);

    auto* adView = dynamic_cast<BRXWebView*>(&webView);
    // Set on every navigation, so the opener acts for the current screen and web view.
    if (opener_) {
        opener_->setViewController(viewController_);
        if (adView)
            opener_->setWebView(std::static_pointer_cast<BRXWebView>(adView->shared_from_this()));
    }

    if (info.type == pf::WebViewNavigationType::LinkClicked) {
        // A link to an anchor in the page already shown is refused. For example, "p#a" against a
        // current "p#b" compares equal without fragments, so the load returns false.
        if (url.fragment()) {
            std::optional<pf::URL> current = webView.request() ? std::optional<pf::URL>(webView.request()->url()) : info.pageURL;
            if (current
                && BRXNetworkUtilities::urlStringWithoutHashFragment(current->absoluteString())
                    == BRXNetworkUtilities::urlStringWithoutHashFragment(absolute))
                return false;
        }
        auto engine = opener_ ? opener_->adController() : nullptr;
        // rfind at 0 is a prefix test, so both http and https match. In an MRAID ad such links
        // never load in the ad's page; with the user's tap they open in the browser.
        if (scheme.rfind("http", 0) == 0 && engine && engine->isMRAID()) {
            if (allowLeaving(webView, info, "a landing page"))
                opener_->openBrowserToURL_supportedOrientations(url, 1);
            return false;
        }
    }

    pf::Dictionary userInfo;
    userInfo.set("u", absolute);

    // Action URLs return before the general announcement below; handleAction posts its own
    // announcement with "a" added, so each action is announced once.
    if (BRXNotification::isNotificationURL(url))
        return handleAction(webView, url, info, std::move(userInfo));

    // Navigations of type Other are announced only when the path has two or more characters: "/ad"
    // is announced, "/" and "" are not.
    if (info.type != pf::WebViewNavigationType::Other || url.path().size() >= 2)
        BRXNotificationCenter::defaultCenter().postNotificationName_object_userInfo("didReceiveWebAction", &webView, pf::Value(userInfo));

    if (scheme == "mailto") {
        if (allowLeaving(webView, info, "the mail composer"))
            opener_->openEmailComposer(url);
        return false;
    }
    if (scheme == "sms") {
        if (allowLeaving(webView, info, "the message composer"))
            opener_->openSmsComposer(url);
        return false;
    }
    if (scheme == "file")
        return allowFileAccess_;
    if (scheme == "about")
        return true;
    // Every scheme still left, other than http and https, is handed to openApp and never loads.
    if (scheme != "http" && scheme != "https") {
        if (allowLeaving(webView, info, "another application"))
            opener_->openApp(url);
        return false;
    }
    // The view is entered in the URL stash again only when the URL changed, so a reload of the
    // same URL keeps its entry.
    if (adView && (!adView->vars()->url || adView->vars()->url->absoluteString() != absolute))
        adView->vars()->setURL_forView(url, adView);
    return true;
}

bool BRXWebViewDelegate::handleAction(pf::WebView& webView, const pf::URL& url, const pf::WebNavigationInfo& info, pf::Dictionary userInfo)
{
    // An action URL that does not parse is refused without any announcement.
    std::optional<BRXNotification> action = BRXNotification::notificationFromURL(url);
    if (!action)
        return false;
    const std::string& name = action->name();
    // Checked before the announcement, so a refused name is never posted.
    if (!takesPageAction(name)) {
        pf::log("A page that is not the ad's sent the action %@: dropped.", consoleText(name));
        return false;
    }
    const auto& parameters = action->parameters();
    userInfo.set("a", name);
    BRXNotificationCenter::defaultCenter().postNotificationName_object_userInfo("didReceiveWebAction", &webView, pf::Value(userInfo));

    auto engine = opener_ ? opener_->adController() : nullptr;
    if (name == "click") {
        if (std::optional<pf::URL> target = urlParameter(parameters, "u")) {
            // With an engine, the target passes through its slot statistics, which return the URL
            // to ping; without one, the target is pinged as given.
            pf::URL clickURL = engine ? engine->slotStats()->updateStatsAndReturnSpamClickURL(*target) : *target;
            BRXClickTrackerCollection::sharedInstance()->trackURL(clickURL);
        }
    } else if (name == "close") {
        if (auto screen = std::dynamic_pointer_cast<BRXViewController>(viewController()))
            screen->relinquishScreen();
    } else if (name == "httpTrack") {
        if (std::optional<pf::URL> target = urlParameter(parameters, "u"))
            BRXClickTrackerCollection::sharedInstance()->trackURL(*target);
    } else if (name == "log") {
        pf::log("%@", consoleText(stringParameter(parameters, "string")));
    } else if (name == "open") {
        if (allowLeaving(webView, info, "an opening"))
            opener_->openNotification(*action);
    } else if (name == "touch") {
        // Missing parameters become an empty dictionary, so tx, ty and td all read as -1.
        processTouchSignals(parameters.value_or(pf::Dictionary()));
    } else if (name == "vibrate") {
        if (allowLeaving(webView, info, "a vibration"))
            pf::SystemSound::playSystemSound(pf::SystemSound::kSystemSoundIDVibrate);
    } else if (name == "canOpenURLs") {
        // The "urls" parameter is split on commas. For example, 60 URLs are cut to the first 50,
        // and the answer goes back to the page as "openableURLs".
        std::vector<std::string> urls = pf::componentsSeparatedByString(stringParameter(parameters, "urls"), ",");
        if (urls.size() > kMaximumCanOpenURLs) {
            pf::log("An ad page asked about %d URLs at once: only the first %d are answered.", int(urls.size()), int(kMaximumCanOpenURLs));
            urls.resize(kMaximumCanOpenURLs);
        }
        processCanOpenURLs_webView(urls, webView);
    } else if (name == "appEvent") {
        processAppEvent(parameters.value_or(pf::Dictionary()));
    } else if (name == "customClose") {
        if (auto screen = std::dynamic_pointer_cast<BRXWebAppViewController>(viewController()))
            screen->setUseCustomClose(stringParameter(parameters, "custom_close") == "1");
    } else if (takesScriptMessages()) {
        BRXNotificationCenter::defaultCenter().postNotificationFromURL_object_withDelay(url, &webView, 0);
    } else {
        pf::log("An ad page sent the unknown action %@: dropped.", consoleText(name));
    }
    // Every action answers false, so an action URL never loads.
    return false;
}

void BRXWebViewDelegate::processTouchSignals(const pf::Dictionary& parameters)
{
    brx_signal_set_touch(intForKey_fromDictionary("tx", parameters), intForKey_fromDictionary("ty", parameters),
        intForKey_fromDictionary("td", parameters));
}

void BRXWebViewDelegate::processCanOpenURLs_webView(const std::vector<std::string>& urls, pf::WebView& webView)
{
    pf::Dictionary answer = BRXIdentifierUtilities::sharedInstance().canOpenURLs(urls);
    BRXNotificationCenter::postJSNotification_userInfo_webView("openableURLs", pf::Value(std::move(answer)), webView);
}

void BRXWebViewDelegate::webViewDidFinishLoad(pf::WebView& webView)
{
    if (auto* adView = dynamic_cast<BRXWebView*>(&webView)) {
        // Runs on every finished load, not just the first: it pushes the status-bar orientation
        // with the change event, then marks the page loaded.
        adView->forceRotateToOrientation(int(pf::Application::sharedApplication().statusBarOrientation()));
        adView->setDidReceiveLoadEvent(true);
    }
    // The flag belongs to the delegate, so when one delegate serves several loads, only its first
    // is announced.
    if (hasLoadedAtLeastOnce_)
        return;
    hasLoadedAtLeastOnce_ = true;
    BRXNotificationCenter::defaultCenter().postNotificationName_object("webViewDidFinishLoad", &webView);
    loadedFirstPage(webView);
}

void BRXWebViewDelegate::webView_didFailLoadWithError(pf::WebView& webView, const pf::Error& /*error*/)
{
    // Posted on every failure; the error itself is not passed on.
    BRXNotificationCenter::defaultCenter().postNotificationName_object("webViewDidFailLoad", &webView);
}
