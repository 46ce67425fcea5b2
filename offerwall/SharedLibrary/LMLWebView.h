#pragma once

#include "offerwall/SharedLibrary/LMLDialogView.h"
#include "offerwall/SharedLibrary/LMLWebViewInteractor.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Keyboard.h"
#include "platform/web/WebView.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {
class BarButtonItem;
class Button;
class Image;
class Label;
class Timer;
class Toolbar;
}

class LMLWebView;

// The dialog delegate of an LMLWebView may also hear of its pages (each operation optional).
class LMLWebViewDelegate : public LMLDialogViewDelegate {
public:
    // NO vetoes the load.
    virtual bool lmWebView_shouldStartLoadWithRequest_navigationType(LMLWebView& /*webView*/, const pf::URLRequest& /*request*/,
                                                                     int /*navigationType*/)
    {
        return true;
    }
    virtual void lmWebViewDidStartLoad(LMLWebView& /*webView*/) { }
    virtual void lmWebViewDidFinishLoad(LMLWebView& /*webView*/) { }
    virtual void lmWebView_didFailLoadWithError(LMLWebView& /*webView*/, const pf::Error& /*error*/) { }
};

// The kit's in-app browser: a dialog showing one web page with a toolbar (back, forward, refresh or
// stop, operation menu, close; at the top on pad layout, else at the bottom), a floating home/close
// button while the toolbar is hidden (the home image loads the home page again; the home page's
// load, once it has started, turns it to the close image, and so does kHomeStartWait passing
// without that start, as when the page holds its web process; a home page refused, or failed
// before it started, within kHomeStartWait leaves the home image (later, the close image shown
// stays); only a later load of the main frame that the player started in the page, a tapped link
// or a form sent, brings the home image back: never one the page or its frames start by
// themselves), a loading bar and a prompt bubble. While
// the keyboard is up, all of them lie in the part of the dialog above it (the toolbar or the
// button directly over it, the page shorter), so that the ways out stay where a tap reaches them;
// when it goes down they are back where they were. For each navigation it
// decides whether the link leaves the application (store links, other applications' schemes),
// is a call of the script bridge ("lumo://"), or loads in place.
//
// The script bridge. A page calls native code by navigating to
// "lumo://<interactor>/<command>?<query>"; such a URL never loads and never leaves the app. The
// call runs only when both the document that made it and the document committed in the main frame
// are of the kit's own origins (LMLWebViewOrigins: a setting and addKitOrigin); any other call,
// and one whose caller nobody could tell, is refused: nothing runs or replies, and one log line
// says so. The interactors are "browser" (this view), "util", "info" and "storage"; a command
// answers, when the query names a callback, by running `callback("<escaped result>")` in the page.
//
// Made with init()/initWithFrame(); subclasses with LMLDialogView::initWithFrame<T>(frame). Main
// thread.
class LMLWebView : public LMLDialogView,
                   public LMLWebViewProtocolDelegate,
                   public pf::WebViewDelegate,
                   public pf::ActionSheetDelegate {
public:
    static constexpr const char* kBridgeScheme = "lumo";
    // The kit's slogan, the pad toolbar's first title.
    static constexpr const char* kSlogan = "路摩广告，点亮应用价值！";
    static constexpr size_t kRecentRequestLimit = 5;
    // How long after the round button's press the home page's load may take to start: then the
    // button shows the close image anyway, so that the next press closes whatever the page's
    // process does (a process held by a script never starts that load).
    static constexpr double kHomeStartWait = 1.0;

    // A browser with the application frame's rectangle, or the given one.
    static std::shared_ptr<LMLWebView> init();
    static std::shared_ptr<LMLWebView> initWithFrame(const pf::Rect& frame);

    explicit LMLWebView(const pf::Rect& frame);
    ~LMLWebView() override;

    // ---- The kit's origins (LMLWebViewOrigins::addKitOrigin): pages of these may call the bridge.
    static bool addKitOrigin(const std::string& origin);

    // ---- Page operations
    // Keeps the request as the home page (the home button's target), then loads it.
    void loadRequest(const pf::URLRequest& request);
    void loadHTMLString_baseURL(const std::string& html, const std::optional<pf::URL>& baseURL);
    void loadData_MIMEType_textEncodingName_baseURL(const pf::Data& data, const std::string& mimeType, const std::string& encoding,
                                                   const std::optional<pf::URL>& baseURL);
    void reload();
    void stopLoading();
    void goBack();
    void goForward();
    std::optional<pf::URLRequest> request() const;
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const;
    bool scalesPageToFit() const;
    void setScalesPageToFit(bool scales);
    // The kit's own scripts go without waiting for the page.
    void evaluateJavaScriptWithoutWaiting(const std::string& script) override;
    pf::WebOrigin shownPageOrigin() const override;

    // ---- Chrome (YES hides)
    void setToolbar(bool hidden);
    void setLoadingbar(bool hidden);
    void showPrompt_duration(const std::string& prompt, double seconds);
    void hidePromptView();

    // ---- Showing: show() always fades in; the others as the dialog's.
    void show(bool animated) override;

    // ---- The script bridge
    // The gate: whether a bridge call may run: its caller's origin and the main frame's committed
    // origin are both kit origins. A refusal is logged once. Subclasses run their own bridge
    // calls through it too.
    bool _admitsBridgeCall(const std::string& url, const pf::WebNavigationInfo& info) const;
    // The same gate for calls that only the given origins may make (a subclass's own pages): both
    // origins must be one of them; an unknown origin in the list admits nothing.
    bool _admitsBridgeCall(const std::string& url, const pf::WebNavigationInfo& info, const std::vector<pf::WebOrigin>& admitted) const;
    // Runs an admitted call of a kit document (origin) in a kit page (pageOrigin).
    void _routeLMLWebViewProtocol(const std::string& url, const pf::WebOrigin& origin, const pf::WebOrigin& pageOrigin);
    // Whether a "lumo://interactor/command" is answered (the action_dict fallback does not count).
    virtual bool hasInterface(const std::string& interface);
    // Fills the interactor table when it is empty: "util", "info", "storage".
    virtual void _createLMLWebViewInteractors();
    std::map<std::string, std::shared_ptr<LMLWebViewInteractor>>& interactors() { return _interactors; }
    // The "browser" interactor: this view's own commands.
    LMLWebViewInteractor& browserInteractor() { return browser_; }
    void _actionRequestInfo_result(const LMLWebViewCommand& command, const std::optional<std::string>& result);

    // ---- State (read by tests and subclasses)
    const std::shared_ptr<pf::WebView>& webView() const { return _webView; }
    const std::shared_ptr<pf::Toolbar>& toolbar() const { return _toolbar; }
    const std::shared_ptr<pf::Button>& blackButton() const { return _blackButton; }
    // Whether the round button shows the home image (a tap goes home) rather than the close image
    // (a tap closes); never without a home page to go to.
    bool isHomeIcon() const { return _isHomeIcon && hasHomePage(); }
    const std::shared_ptr<pf::View>& loadingBar() const { return _loadingbar; }
    const std::shared_ptr<pf::View>& promptView() const { return _promptView; }
    const std::shared_ptr<pf::ActionSheet>& operationActionSheet() const { return _operationActionSheet; }
    const std::vector<std::string>& recentRequests() const { return _recentRequests; }
    const std::shared_ptr<pf::BarButtonItem>& goBackItem() const { return _goBackItem; }
    const std::shared_ptr<pf::BarButtonItem>& goForwardItem() const { return _goForwardItem; }
    const std::shared_ptr<pf::BarButtonItem>& refreshItem() const { return _refreshItem; }
    const std::shared_ptr<pf::BarButtonItem>& stopRefreshItem() const { return _stopRefreshItem; }
    const std::shared_ptr<pf::BarButtonItem>& operationItem() const { return _operationItem; }
    const std::shared_ptr<pf::BarButtonItem>& closeItem() const { return _closeItem; }
    const std::shared_ptr<pf::BarButtonItem>& titleItem() const { return _titleItem; }

    // ---- Layout
    // The bounds less the part at their foot that the keyboard covers while it is up: everything
    // below is laid out in it.
    pf::Rect _frameForContent() const;
    pf::Rect _frameForToolbar() const;
    pf::Rect _frameForWebView() const;
    pf::Rect _frameForBlackButton() const;
    pf::Rect _frameForLoadingBar() const;
    pf::Rect _frameForPromptView(const std::string& text) const;
    pf::Size _sizeForTitle() const;
    void layoutSubviews() override;

    // ---- Hooks
    void _setup() override;
    void _addObservers() override;
    void _removeObservers() override;
    void _deviceOrientationDidChange(const pf::Notification& notification) override;
    void _appWillEnterForeground(const pf::Notification& notification) override;
    void _didDismissFromView(const std::shared_ptr<pf::View>& view) override;
    virtual void _closeAction();
    void _blackButtonPressed();

    // ---- The page view's reports
    bool webView_shouldStartLoadWithRequest_navigationInfo(pf::WebView& webView, const pf::URLRequest& request,
                                                           const pf::WebNavigationInfo& info) override;
    void webViewDidStartLoad(pf::WebView& webView) override;
    void webViewDidFinishLoad(pf::WebView& webView) override;
    void webView_didFailLoadWithError(pf::WebView& webView, const pf::Error& error) override;

    // ---- The operation menu: 0 copies the page's link, 1 opens it in the desktop's browser.
    void _showOperation();
    void actionSheet_clickedButtonAtIndex(pf::ActionSheet& sheet, int buttonIndex) override;

private:
    std::shared_ptr<LMLWebView> selfWebView();
    std::shared_ptr<LMLWebViewDelegate> webDelegate() const;
    void _setupByWebView();
    void addBrowserActions();
    void _buildToolbar();
    void _updateToolbarState();
    void _updateToolbarTitle();
    void _setContentIsLoading(bool loading);
    void _setPromptHidden(bool hidden);
    void _setPrompt(const std::string& prompt);
    void _refreshBlackButtonImage();
    std::shared_ptr<pf::View> makeGlassView(const pf::Rect& frame) const;
    // Shows or hides a glass view as the loading bar and prompt do.
    void animateGlass(const std::shared_ptr<pf::View>& view, bool show, const pf::Rect& frame);
    // Moves a glass view that is shown (not leaving) to the frame.
    static void placeGlass(const std::shared_ptr<pf::View>& view, const pf::Rect& frame);
    // Runs a page-set script only while the origin that set it shows.
    void runPageScript(const std::string& script, const pf::WebOrigin& origin);
    void runHostScript();
    // The navigation policy itself (webView_shouldStartLoadWithRequest_navigationInfo follows the
    // home button's load through it).
    bool decidesToLoad(const pf::URLRequest& request, const pf::WebNavigationInfo& info);
    // A home page to go to: the request of the last loadRequest, unless its URL is empty.
    bool hasHomePage() const;
    bool isHomeURL(const std::string& url) const;

    std::shared_ptr<pf::WebView> _webView;
    std::string _portraitJavaScript, _landscapeJavaScript, _awakeJavaScript;
    pf::WebOrigin _orientationScriptOrigin, _awakeScriptOrigin;
    std::shared_ptr<pf::Toolbar> _toolbar;
    std::shared_ptr<pf::BarButtonItem> _goBackItem, _goForwardItem, _refreshItem, _stopRefreshItem, _operationItem, _closeItem, _titleItem;
    std::shared_ptr<pf::Button> _blackButton;
    bool _isHomeIcon = false;
    std::optional<pf::URLRequest> _orgRequest;
    // The home button asked for the home page, whose load has not started yet; until kHomeStartWait
    // has passed.
    bool _justPressedBlackButton = false;
    std::shared_ptr<pf::Timer> homeStartTimer_;
    std::shared_ptr<pf::View> _loadingbar, _promptView;
    bool loadingbarHidden_ = false; // kept for a bar not built yet
    std::string _prompt;
    std::shared_ptr<pf::Timer> promptTimer_;
    std::shared_ptr<pf::ActionSheet> _operationActionSheet;
    std::map<std::string, std::shared_ptr<LMLWebViewInteractor>> _interactors;
    LMLWebViewInteractor browser_;
    std::vector<std::string> _recentRequests;
    pf::KeyboardFollower keyboardFollower_;
};
