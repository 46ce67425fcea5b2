#pragma once

#include "offerwall/ads/LMADWebView.h"
#include "offerwall/ads/LumoWallAppModel.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

// The dialog that shows the wall page (offers or featured app). Besides the ad browser's bridge
// it answers the wall's own calls, "lumo://wall/<action>?<query>", which never load:
//   close                                   hides the dialog with its own transition
//   install  url wadid appid callback_js asid adk uri
//                                           hands the app (and the callback script) to the install block
//   orientation  portrait_js landscape_js   scripts run after a rotation to that orientation
//   ping  url                               a fire-and-forget GET
//   canopenurl  url true_js false_js appid  runs true_js when the URL (or the app) can be opened, else false_js
//   openurl  url                            a store link in the store sheet, else the system opens it
//   settoolbar  hidden                      hides or shows the toolbar
//   showprompt  content duration            the prompt bubble for that many seconds
//   freshopen  url                          a new wall dialog (same delegate and install block) on the URL
// Unknown actions are ignored.
//
// "freshopen" opens one dialog at a time, and only from a dialog on screen that the player is not
// leaving: while a dialog a wall page opened is still open, when the page that asks is in a dialog
// that was closed, or while that dialog's round button shows the close image (the player pressed
// it, and the page loaded at home asks again), the call is refused with a log line (the open
// dialog keeps its page, so nothing changes under the player's finger, and no page stacks dialogs
// over the game or over the way out). Once a dialog a page opened has been closed, that page opens
// the next only from a call the player's tap in it started (the engine's user-gesture fact): a page
// cannot put a new dialog over the game each time the player closes one, as browsers block a
// page's own pop-ups.
//
// Only the wall page may call them: a call runs when the document that made it and the document
// committed in the main frame are both of the origin of the wall page the engine loaded (its URL
// after redirects, fixed when its load finishes), through the browser's gate; others are dropped
// with a log line. A dialog opened by "freshopen" keeps its opener's origin whatever it shows.
// Links it opens ("openurl", "freshopen") are http(s) or store links only. Main thread.
class LMADWallWebView : public LMADWebView {
public:
    using InstallBlock = std::function<void(const std::shared_ptr<LumoWallAppModel>& app, const std::string& callbackJavaScript)>;
    using Query = std::map<std::string, std::string>;
    static constexpr const char* kWallHost = "wall";

    static std::shared_ptr<LMADWallWebView> init();
    static std::shared_ptr<LMADWallWebView> initWithFrame(const pf::Rect& frame);
    explicit LMADWallWebView(const pf::Rect& frame) : LMADWebView(frame) { }

    void setInstallBlock(InstallBlock block) { installBlock_ = std::move(block); }
    const InstallBlock& installBlock() const { return installBlock_; }

    // Loads the wall page: its origin (after redirects) admits the wall's calls once it has loaded.
    void loadWallPage(const pf::URLRequest& request);
    // The origin whose pages may call the wall's actions (unknown: none may).
    const pf::WebOrigin& wallOrigin() const { return wallOrigin_; }
    // Takes an opener's origin for good (a "freshopen" dialog).
    void keepOpenerOrigin(const pf::WebOrigin& origin);

    bool hasInterface(const std::string& interface) override;
    bool webView_shouldStartLoadWithRequest_navigationInfo(pf::WebView& webView, const pf::URLRequest& request,
                                                           const pf::WebNavigationInfo& info) override;
    void webViewDidFinishLoad(pf::WebView& webView) override;
    void webView_didFailLoadWithError(pf::WebView& webView, const pf::Error& error) override;
    // Runs an admitted "lumo://wall" call (no check here).
    void _processInternalProtocol(const std::string& url);
    void _deviceOrientationDidChange(const pf::Notification& notification) override;

    // Whether a URL is a call of the wall's bridge: "lumo://" with the host "wall".
    static bool isWallCall(const std::string& url);
    static bool hasAction(const std::string& action);
    using LMADWebView::_closeAction; // the toolbar's close

    const std::string& portraitJavaScript() const { return portraitJavaScript_; }
    const std::string& landscapeJavaScript() const { return landscapeJavaScript_; }

private:
    using Action = void (LMADWallWebView::*)(const Query&);
    static const std::map<std::string, Action>& actions();
    void _closeAction(const Query& query);
    void _installAction(const Query& query);
    void _orientationAction(const Query& query);
    void _pingAction(const Query& query);
    void _canopenurlAction(const Query& query);
    void _openurlAction(const Query& query);
    void _settoolbarAction(const Query& query);
    void _showpromptAction(const Query& query);
    void _freshopenAction(const Query& query);
    void trustOrigin(const pf::WebOrigin& origin);

    InstallBlock installBlock_;
    std::string portraitJavaScript_, landscapeJavaScript_;
    pf::WebOrigin wallOrigin_;
    bool awaitingWallPage_ = false;
    // The origin of the last page load the view let start, and, once the wall page's load was
    // cancelled by a move of its own, the origin it must finish in.
    pf::WebOrigin lastNavigationOrigin_;
    pf::WebOrigin movedWithin_;
    bool openerOrigin_ = false;
    bool callByPlayer_ = false; // the call being run came from the player's tap in the page
};
