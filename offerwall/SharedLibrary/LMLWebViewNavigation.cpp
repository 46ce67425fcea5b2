// The in-app browser's navigation policy, load reports and script bridge: the gate, the routing
// of admitted calls and the "browser" interactor's commands.
#include "offerwall/SharedLibrary/LMLWebView.h"

#include "offerwall/SharedLibrary/LMLWebViewCommandURL.h"
#include "offerwall/SharedLibrary/LMLWebViewInteractorUtil.h"
#include "offerwall/SharedLibrary/LMLWebViewOrigins.h"
#include "offerwall/SharedLibrary/Tool/LMLJSONToolkit.h"
#include "offerwall/SharedLibrary/Tool/LMLNetworkToolkit.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Application.h"

#include <utility>

namespace {

bool isBridgeCallURL(std::string_view url) { return pf::hasPrefixIgnoringASCIICase(url, std::string(LMLWebView::kBridgeScheme) + ":"); }

// YES for text beginning with Y, y, T, t or a digit 1-9 after spaces, a sign and zeros.
bool boolReading(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
        ++i;
    if (i < text.size() && (text[i] == 'Y' || text[i] == 'y' || text[i] == 'T' || text[i] == 't'))
        return true;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    return i < text.size() && text[i] >= '1' && text[i] <= '9';
}

std::string originText(const pf::WebOrigin& origin) { return origin.isKnown() ? origin.toString() : std::string("an unknown origin"); }

} // namespace

// ---- The gate

bool LMLWebView::_admitsBridgeCall(const std::string& url, const pf::WebNavigationInfo& info) const
{
    return _admitsBridgeCall(url, info, LMLWebViewOrigins::kitOrigins());
}

bool LMLWebView::_admitsBridgeCall(const std::string& url, const pf::WebNavigationInfo& info, const std::vector<pf::WebOrigin>& admitted) const
{
    bool caller = LMLWebViewOrigins::isKitOrigin(info.origin, admitted);
    bool page = LMLWebViewOrigins::isKitOrigin(info.mainFrameOrigin, admitted);
    if (caller && page)
        return true;
    std::string shown = url.size() > 200 ? url.substr(0, 200) + "..." : url;
    pf::logMessage("<ERROR>: bridge call refused: " + shown + " from " + originText(info.origin) + " in a page of "
                   + originText(info.mainFrameOrigin) + (caller ? "" : " (the caller is not an admitted origin)")
                   + (page ? "" : " (the page is not an admitted origin)"));
    return false;
}

void LMLWebView::_routeLMLWebViewProtocol(const std::string& url, const pf::WebOrigin& origin, const pf::WebOrigin& pageOrigin)
{
    auto parsed = LMLWebViewCommandURL::parse(url);
    if (!parsed)
        return;
    LMLWebViewCommand command;
    command.query = std::move(parsed->query);
    command.delegate = std::static_pointer_cast<LMLWebViewProtocolDelegate>(selfWebView());
    command.origin = origin;
    command.pageOrigin = pageOrigin;
    if (parsed->interactor == "browser") {
        browser_.performSelector(parsed->selector, command);
        return;
    }
    auto it = _interactors.find(parsed->interactor);
    if (it == _interactors.end() || !it->second)
        return;
    LMLWebViewInteractor& interactor = *it->second;
    if (interactor.respondsToSelector(parsed->selector))
        interactor.performSelector(parsed->selector, command);
    else if (interactor.respondsToActionDict())
        interactor.action_dict(parsed->command, command);
}

bool LMLWebView::hasInterface(const std::string& interface)
{
    if (interface.rfind("lumo://", 0) != 0)
        return false;
    auto parsed = LMLWebViewCommandURL::parse(interface);
    if (!parsed)
        return false;
    if (parsed->interactor == "browser")
        return browser_.respondsToSelector(parsed->selector);
    auto it = _interactors.find(parsed->interactor);
    return it != _interactors.end() && it->second && it->second->respondsToSelector(parsed->selector);
}

void LMLWebView::_actionRequestInfo_result(const LMLWebViewCommand& command, const std::optional<std::string>& result)
{
    LMLWebViewInteractor::_actionRequestInfo_result(command, result);
}

void LMLWebView::addBrowserActions()
{
    std::weak_ptr<LMLWebView> weak = selfWebView();
    auto add = [this, weak](const char* command, std::function<void(LMLWebView&, const LMLWebViewCommand&)> body) {
        browser_.addAction(LMLWebViewCommandURL::selectorForCommand(command), [weak, body](const LMLWebViewCommand& dict) {
            if (auto self = weak.lock())
                body(*self, dict);
        });
    };
    add("open", [](LMLWebView&, const LMLWebViewCommand& dict) {
        const std::string& uri = dict.value("uri");
        if (uri.empty())
            return;
        auto url = pf::URL::URLWithString(uri);
        bool web = url && (pf::hasPrefixIgnoringASCIICase(uri, "http:") || pf::hasPrefixIgnoringASCIICase(uri, "https:"));
        if (!url && LMLNetworkToolkit::isAppStoreLink(uri)) {
            pf::logMessage("<ERROR>: browser/open cannot open a store link that is no URL: " + uri);
            return;
        }
        if (!url || !(web || LMLNetworkToolkit::isAppStoreLink(uri))) {
            pf::logMessage("<ERROR>: browser/open opens http, https and store links only, not " + uri);
            return;
        }
        pf::Application::sharedApplication().openURL(*url);
    });
    add("forward", [](LMLWebView& self, const LMLWebViewCommand&) { self.goForward(); });
    add("back", [](LMLWebView& self, const LMLWebViewCommand&) { self.goBack(); });
    add("close", [](LMLWebView& self, const LMLWebViewCommand&) { self.hideWithAnimation(self.transition()); });
    add("refresh", [](LMLWebView& self, const LMLWebViewCommand&) {
        if (!self.isLoading())
            self.reload();
    });
    add("toolbar", [](LMLWebView& self, const LMLWebViewCommand& dict) { self.setToolbar(boolReading(dict.value("hide"))); });
    add("orientation", [](LMLWebView& self, const LMLWebViewCommand& dict) {
        self._portraitJavaScript = dict.value("portrait_js");
        self._landscapeJavaScript = dict.value("landscape_js");
        self._orientationScriptOrigin = dict.pageOrigin;
    });
    add("prompt", [](LMLWebView& self, const LMLWebViewCommand& dict) {
        self.showPrompt_duration(dict.value("content"), pf::readDouble(dict.value("duration")));
    });
    add("home", [](LMLWebView& self, const LMLWebViewCommand&) {
        if (self._orgRequest)
            self._webView->loadRequest(*self._orgRequest);
    });
    add("recents", [](LMLWebView& self, const LMLWebViewCommand& dict) {
        pf::Array recents;
        for (const auto& url : self._recentRequests)
            recents.emplace_back(url);
        self._actionRequestInfo_result(dict, LMLJSONToolkit::serializeArray(recents));
    });
    add("awake", [](LMLWebView& self, const LMLWebViewCommand& dict) {
        self._awakeJavaScript = dict.value("awake_js");
        self._awakeScriptOrigin = dict.pageOrigin;
    });
    add("hasinterface", [](LMLWebView& self, const LMLWebViewCommand& dict) {
        const std::string& interface = dict.value("interface");
        self._actionRequestInfo_result(dict, std::string(!interface.empty() && self.hasInterface(interface) ? "1" : "0"));
    });
}

// ---- Navigation policy and load reports

bool LMLWebView::webView_shouldStartLoadWithRequest_navigationInfo(pf::WebView& /*webView*/, const pf::URLRequest& request,
                                                                   const pf::WebNavigationInfo& info)
{
    bool loads = decidesToLoad(request, info);
    // A refused load of the home page never starts: the button keeps the image it shows (the home
    // image, unless kHomeStartWait has passed since the press).
    if (!loads && _justPressedBlackButton && info.mainFrame != false && isHomeURL(request.url().absoluteString()))
        _justPressedBlackButton = false;
    return loads;
}

bool LMLWebView::decidesToLoad(const pf::URLRequest& request, const pf::WebNavigationInfo& info)
{
    const pf::URL& url = request.url();
    std::string u = url.absoluteString();
    auto& app = pf::Application::sharedApplication();
    // A bridge call never loads and never leaves the app, whoever would answer to its scheme.
    if (isBridgeCallURL(u)) {
        if (_admitsBridgeCall(u, info))
            _routeLMLWebViewProtocol(u, info.origin, info.mainFrameOrigin);
        return false;
    }
    if (LMLNetworkToolkit::isAppStoreLink(u)) {
        webViewDidFinishLoad(*_webView);
        return !app.openURL(url);
    }
    if (u.rfind("http", 0) != 0 && app.canOpenURL(url))
        return !app.openURL(url);
    _recentRequests.push_back(u);
    if (_recentRequests.size() > kRecentRequestLimit)
        _recentRequests.erase(_recentRequests.begin());
    if (auto delegate = webDelegate())
        if (!delegate->lmWebView_shouldStartLoadWithRequest_navigationType(*this, request, static_cast<int>(info.type)))
            return false;
    return true;
}

void LMLWebView::webViewDidStartLoad(pf::WebView& webView)
{
    // The floating button follows the main frame's loads only. The home button's load, once it
    // starts, shows the close image; after it, only a load the player started in the page (a
    // tapped link, a form sent) brings the home image back. Loads the page or its frames start by
    // themselves (a redirect by script or meta refresh, a timer, a page reloading itself) leave the
    // image as it is: a page that keeps sending the player on cannot take the close image back, so
    // the second tap closes.
    if (std::exchange(_justPressedBlackButton, false))
        _isHomeIcon = false;
    else if (webView.loadStartedByUser())
        _isHomeIcon = true;
    _refreshBlackButtonImage();
    pf::Application::sharedApplication().setNetworkActivityIndicatorVisible(true);
    _updateToolbarState();
    if (auto delegate = webDelegate())
        delegate->lmWebViewDidStartLoad(*this);
}

void LMLWebView::webViewDidFinishLoad(pf::WebView& /*webView*/)
{
    pf::Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
    _updateToolbarState();
    runHostScript();
    if (auto delegate = webDelegate())
        delegate->lmWebViewDidFinishLoad(*this);
}

void LMLWebView::webView_didFailLoadWithError(pf::WebView& /*webView*/, const pf::Error& error)
{
    // The home button's load failing before it started (a URL the engine cannot show) never starts:
    // the button keeps the image it shows, as at a refusal; a load it replaced fails as cancelled,
    // and says nothing of the home page's.
    bool cancelled = error.domain == pf::kURLErrorDomain && error.code == pf::URLErrorCode::Cancelled;
    if (_justPressedBlackButton && !cancelled && isHomeURL(error.userInfo[pf::kURLErrorFailingURLStringKey].stringValue()))
        _justPressedBlackButton = false;
    // The page's web process ended (a page that held it with a script that never ends, or a crash):
    // the page is gone, and loading the home page again may bring the same page back. The button
    // closes.
    if (error.domain == pf::kWebViewErrorDomain && error.code == pf::WebViewErrorCode::WebProcessTerminated) {
        _isHomeIcon = false;
        _justPressedBlackButton = false;
        _refreshBlackButtonImage();
    }
    pf::Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
    _updateToolbarState();
    if (auto delegate = webDelegate())
        delegate->lmWebView_didFailLoadWithError(*this, error);
}

bool LMLWebView::hasHomePage() const { return _orgRequest && !_orgRequest->url().absoluteString().empty(); }

bool LMLWebView::isHomeURL(const std::string& url) const { return hasHomePage() && url == _orgRequest->url().absoluteString(); }

void LMLWebView::runHostScript()
{
    auto it = _interactors.find("util");
    auto util = it == _interactors.end() ? nullptr : std::dynamic_pointer_cast<LMLWebViewInteractorUtil>(it->second);
    if (!util)
        return;
    if (auto script = util->scriptOfOrigin(shownPageOrigin()))
        evaluateJavaScriptWithoutWaiting(*script);
}
