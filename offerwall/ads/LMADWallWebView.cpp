#include "offerwall/ads/LMADWallWebView.h"

#include "offerwall/SharedLibrary/LMLLayout.h"
#include "offerwall/SharedLibrary/LMLWebViewOrigins.h"
#include "offerwall/SharedLibrary/Tool/LMLNetworkToolkit.h"
#include "offerwall/ads/LMADWallLinks.h"
#include "offerwall/ads/LMStoreKitHelper.h"
#include "offerwall/ads/LMURIDetectData.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A missing key reads as the empty string. The reference points into the query or into a static,
// so it lives as long as the query does.
const std::string& valueOf(const LMADWallWebView::Query& query, const char* key)
{
    static const std::string none;
    auto it = query.find(key);
    return it == query.end() ? none : it->second;
}

// The dialog a wall page opened ("freshopen"), while it lives.
std::weak_ptr<LMADWallWebView>& freshDialog()
{
    // Weak, so this slot never keeps a closed dialog alive; lock() gives null once the dialog is
    // gone.
    static std::weak_ptr<LMADWallWebView> dialog;
    return dialog;
}

// The dialog whose page opened that one.
std::weak_ptr<LMADWallWebView>& freshOpener()
{
    static std::weak_ptr<LMADWallWebView> opener;
    return opener;
}

} // namespace

std::shared_ptr<LMADWallWebView> LMADWallWebView::init() { return initWithFrame(lml_application_frame_bounds()); }

std::shared_ptr<LMADWallWebView> LMADWallWebView::initWithFrame(const pf::Rect& frame)
{
    return LMLDialogView::initWithFrame<LMADWallWebView>(frame);
}

const std::map<std::string, LMADWallWebView::Action>& LMADWallWebView::actions()
{
    static const std::map<std::string, Action> table {
        { "close", &LMADWallWebView::_closeAction },           { "install", &LMADWallWebView::_installAction },
        { "orientation", &LMADWallWebView::_orientationAction }, { "ping", &LMADWallWebView::_pingAction },
        { "canopenurl", &LMADWallWebView::_canopenurlAction },   { "openurl", &LMADWallWebView::_openurlAction },
        { "settoolbar", &LMADWallWebView::_settoolbarAction },   { "showprompt", &LMADWallWebView::_showpromptAction },
        { "freshopen", &LMADWallWebView::_freshopenAction },
    };
    return table;
}

bool LMADWallWebView::hasAction(const std::string& action) { return actions().count(action) != 0; }

bool LMADWallWebView::isWallCall(const std::string& url)
{
    if (url.rfind("lumo://", 0) != 0)
        return false;
    auto parsed = pf::URL::URLWithString(url);
    return parsed && parsed->host() == std::optional<std::string>(kWallHost);
}

// ---- The wall page and its origin

void LMADWallWebView::trustOrigin(const pf::WebOrigin& origin)
{
    // An unknown origin returns early and leaves the trusted list set earlier unchanged.
    if (!origin.isKnown())
        return;
    // The kit's own origins are always kept, plus exactly one normalized wall origin.
    std::vector<pf::WebOrigin> trusted = LMLWebViewOrigins::kitOrigins();
    trusted.push_back(LMLWebViewOrigins::normalized(origin));
    webView()->setTrustedOrigins(std::move(trusted));
}

void LMADWallWebView::loadWallPage(const pf::URLRequest& request)
{
    // A "freshopen" dialog keeps its opener's origin. Only an ordinary dialog forgets its origin
    // and waits for the page to finish.
    if (!openerOrigin_) {
        wallOrigin_ = {};
        awaitingWallPage_ = true;
        movedWithin_ = {};
    }
    // After the load starts, trust is given at once: to the opener's origin for a "freshopen"
    // dialog, otherwise to the requested URL's origin before redirects. webViewDidFinishLoad later
    // replaces the latter.
    loadRequest(request);
    // The wall's documents name their origin on their calls, from https too.
    trustOrigin(openerOrigin_ ? wallOrigin_ : pf::WebOrigin::ofDocumentURL(request.url()));
}

void LMADWallWebView::keepOpenerOrigin(const pf::WebOrigin& origin)
{
    // Must come before loadWallPage: with openerOrigin_ set, the load no longer clears wallOrigin_
    // or waits for the page.
    wallOrigin_ = origin;
    openerOrigin_ = true;
    awaitingWallPage_ = false;
}

void LMADWallWebView::webViewDidFinishLoad(pf::WebView& webView)
{
    // exchange clears the flag, so only the first load to finish after loadWallPage fixes the
    // origin. Later navigations never change it.
    if (std::exchange(awaitingWallPage_, false)) {
        auto shown = webView.request();
        // With no shown request the origin stays unknown, and no page may call the wall's actions.
        wallOrigin_ = shown ? LMLWebViewOrigins::normalized(pf::WebOrigin::ofDocumentURL(shown->url())) : pf::WebOrigin {};
        // A wall page that moved on by itself must have stayed within its origin.
        if (movedWithin_.isKnown() && wallOrigin_ != movedWithin_)
            wallOrigin_ = {};
        trustOrigin(wallOrigin_);
    }
    LMADWebView::webViewDidFinishLoad(webView);
}

void LMADWallWebView::webView_didFailLoadWithError(pf::WebView& webView, const pf::Error& error)
{
    // A wall page that did not load admits nobody. One whose load was cancelled because the page
    // itself moved on within its origin (location.replace, a link tapped while a picture still
    // loads) is still the wall page: the page it moved to is waited for.
    if (awaitingWallPage_) {
        // A failing URL that does not parse gives an unknown origin, which never matches below.
        auto failing = pf::URL::URLWithString(error.userInfo[pf::kURLErrorFailingURLStringKey].stringValue());
        pf::WebOrigin failed = failing ? LMLWebViewOrigins::normalized(pf::WebOrigin::ofDocumentURL(*failing)) : pf::WebOrigin {};
        // Example: the wall page at origin A calls location.replace to another page of A. Its load
        // is cancelled with a failing URL in A, which equals lastNavigationOrigin_, so the wait
        // goes on with movedWithin_ set to A. Any other failure ends the wait, and wallOrigin_
        // stays unknown.
        bool cancelled = error.domain == pf::kURLErrorDomain && error.code == pf::URLErrorCode::Cancelled;
        if (cancelled && failed.isKnown() && failed == lastNavigationOrigin_)
            movedWithin_ = failed;
        else
            awaitingWallPage_ = false;
    }
    LMADWebView::webView_didFailLoadWithError(webView, error);
}

// ---- The bridge

bool LMADWallWebView::hasInterface(const std::string& interface)
{
    // The ad browser's own interfaces are answered first.
    if (LMADWebView::hasInterface(interface))
        return true;
    if (!isWallCall(interface))
        return false;
    // isWallCall has already parsed this URL, so parsing it again yields a URL.
    return hasAction(pf::URL::URLWithString(interface)->lastPathComponent());
}

bool LMADWallWebView::webView_shouldStartLoadWithRequest_navigationInfo(pf::WebView& webView, const pf::URLRequest& request,
                                                                       const pf::WebNavigationInfo& info)
{
    std::string url = request.url().absoluteString();
    if (!isWallCall(url)) {
        // Ordinary loads go to the ad browser's decision. Only main-frame loads it lets start
        // update lastNavigationOrigin_.
        bool loads = LMADWebView::webView_shouldStartLoadWithRequest_navigationInfo(webView, request, info);
        // What a cancelled load of the wall page is compared with: where the page went next.
        if (loads && info.mainFrame != false)
            lastNavigationOrigin_ = LMLWebViewOrigins::normalized(pf::WebOrigin::ofDocumentURL(request.url()));
        return loads;
    }
    // A wall call never loads, since the method returns false either way. It runs only when the
    // gate admits it against wallOrigin_ alone.
    if (_admitsBridgeCall(url, info, { wallOrigin_ })) {
        // True only while the action runs, and reset afterwards; _freshopenAction reads it.
        callByPlayer_ = info.userGesture;
        _processInternalProtocol(url);
        callByPlayer_ = false;
    }
    return false;
}

void LMADWallWebView::_processInternalProtocol(const std::string& url)
{
    auto parsed = pf::URL::URLWithString(url);
    // Re-checks the host, because this public method does no origin check of its own.
    if (!parsed || parsed->host() != std::optional<std::string>(kWallHost))
        return;
    auto it = actions().find(parsed->lastPathComponent());
    if (it == actions().end())
        return;
    // A query that does not parse becomes empty, so every key reads as "".
    Query query = LMLNetworkToolkit::parseURLQuery(parsed->query().value_or("")).value_or(Query());
    // Holds a shared reference for the length of the action, since an action such as close can
    // hide the view.
    auto self = std::static_pointer_cast<LMADWallWebView>(shared_from_this());
    (self.get()->*(it->second))(query);
}

void LMADWallWebView::_deviceOrientationDidChange(const pf::Notification& notification)
{
    LMADWebView::_deviceOrientationDidChange(notification);
    // The code runs the portrait script for values 1 and 2 and the landscape script for 3 and 4.
    // Other values, or empty scripts, run nothing.
    int orientation = static_cast<int>(pf::Application::sharedApplication().statusBarOrientation());
    if ((orientation == 1 || orientation == 2) && !portraitJavaScript_.empty())
        evaluateJavaScriptWithoutWaiting(portraitJavaScript_);
    else if ((orientation == 3 || orientation == 4) && !landscapeJavaScript_.empty())
        evaluateJavaScriptWithoutWaiting(landscapeJavaScript_);
}

// ---- Actions

void LMADWallWebView::_closeAction(const Query&) { hideWithAnimation(transition()); }

void LMADWallWebView::_installAction(const Query& query)
{
    auto app = std::make_shared<LumoWallAppModel>();
    app->setInternalStoreID(valueOf(query, "wadid"));
    app->setInternalIdentifier(valueOf(query, "appid"));
    app->setInternalLinkURL(valueOf(query, "url"));
    // strtol with base 10 gives 0 for an empty or non-numeric "asid". The result is narrowed to 32
    // bits.
    app->setAppStoreID(static_cast<std::int32_t>(std::strtol(valueOf(query, "asid").c_str(), nullptr, 10)));
    app->setAdKey(valueOf(query, "adk"));
    app->setURI(valueOf(query, "uri"));
    // Without an install block, the app built here is dropped.
    if (installBlock_)
        installBlock_(app, valueOf(query, "callback_js"));
}

void LMADWallWebView::_orientationAction(const Query& query)
{
    // Each call replaces both scripts; a key left out clears that script.
    portraitJavaScript_ = valueOf(query, "portrait_js");
    landscapeJavaScript_ = valueOf(query, "landscape_js");
}

void LMADWallWebView::_pingAction(const Query& query) { LMLNetworkToolkit::pingURL(valueOf(query, "url")); }

void LMADWallWebView::_canopenurlAction(const Query& query)
{
    const std::string& url = valueOf(query, "url");
    const std::string& appid = valueOf(query, "appid");
    // A non-empty "url" takes precedence over "appid". With neither, the answer stays false.
    bool answer = false;
    if (!url.empty()) {
        auto parsed = pf::URL::URLWithString(url);
        answer = parsed && pf::Application::sharedApplication().canOpenURL(*parsed);
    } else if (!appid.empty()) {
        // The record is built with fixed ids and then given the page's appid. The answer needs
        // both canDetect and exist.
        auto record = LMURIDetectData::initWithADID_productID(pf::Value(std::int64_t(1)), pf::Value(std::int64_t(1)));
        record->identifier = appid;
        answer = record->canDetect() && record->exist();
    }
    const std::string& yes = valueOf(query, "true_js");
    const std::string& no = valueOf(query, "false_js");
    if (!yes.empty() && answer)
        evaluateJavaScriptWithoutWaiting(yes);
    else if (!no.empty())
        evaluateJavaScriptWithoutWaiting(no);
}

void LMADWallWebView::_openurlAction(const Query& query)
{
    const std::string& url = valueOf(query, "url");
    if (url.empty())
        return;
    // Links that isOpenableLink rejects go straight to openLink, without the store sheet.
    if (!LMADWallLinks::isOpenableLink(url)) {
        LMADWallLinks::openLink(url, "openurl");
        return;
    }
    // A store link with an ID goes to the store sheet, with a callback that opens the link
    // instead. If showAppInAppStore returns false, control falls through to openLink below.
    if (LMLNetworkToolkit::isAppStoreLink(url))
        if (auto id = LMLNetworkToolkit::extractAppStoreID(url))
            if (LMStoreKitHelper::defaultStoreKitHelper()->showAppInAppStore(
                    pf::Value(static_cast<std::int64_t>(*id)), { {}, [url] { return LMADWallLinks::openLink(url, "openurl"); } }))
                return;
    LMADWallLinks::openLink(url, "openurl");
}

// The "hidden" string is read with boolValueOfString and passed to setToolbar.
void LMADWallWebView::_settoolbarAction(const Query& query) { setToolbar(pf::boolValueOfString(valueOf(query, "hidden"))); }

void LMADWallWebView::_showpromptAction(const Query& query)
{
    // The "duration" text is read as a double, and a missing key reads as "".
    showPrompt_duration(valueOf(query, "content"), pf::readDouble(valueOf(query, "duration")));
}

void LMADWallWebView::_freshopenAction(const Query& query)
{
    const std::string& url = valueOf(query, "url");
    // The link is checked before any state. Only its first 200 characters are logged.
    if (!LMADWallLinks::isOpenableLink(url)) {
        pf::logMessage("<ERROR>: the wall opens http, https and store links only; freshopen not opened: " + url.substr(0, 200));
        return;
    }
    // One dialog opened by a wall page at a time, and only over a dialog the player sees: a page
    // cannot stack dialogs (each with a page of its own) over the game, nor open one from a dialog
    // that was closed.
    if (!isShowing()) {
        pf::logMessage("freshopen refused: the page that asked is not on screen");
        return;
    }
    if (auto open = freshDialog().lock(); open && open->isShowing()) {
        pf::logMessage("freshopen refused: a dialog a wall page opened is still open");
        return;
    }
    // The player has pressed the round button of the dialog that asks (its next tap closes it):
    // the page, reloaded at home, cannot put a dialog over the way out.
    if (!isHomeIcon()) {
        pf::logMessage("freshopen refused: the player is leaving the page that asked");
        return;
    }
    // The dialog this page opened last is closed: the next comes only from the player's tap.
    if (freshOpener().lock().get() == this && !callByPlayer_) {
        pf::logMessage("freshopen refused: the dialog this page opened was closed; only the player's tap opens another");
        return;
    }
    // The new dialog takes the full application bounds.
    auto view = LMADWallWebView::init();
    view->setDelegate(delegate());
    view->setInstallBlock(installBlock_);
    // Set before loadWallPage, so the load keeps the opener's origin instead of waiting for the
    // new page's own.
    view->keepOpenerOrigin(wallOrigin_);
    view->loadWallPage(pf::URLRequest(*pf::URL::URLWithString(url)));
    view->setToolbar(true);
    view->show(true);
    // Recorded only if show actually put the dialog on screen; otherwise no slot is taken and a
    // later "freshopen" is not refused on its account.
    if (view->isShowing()) {
        freshDialog() = view;
        freshOpener() = std::static_pointer_cast<LMADWallWebView>(shared_from_this());
    }
}
