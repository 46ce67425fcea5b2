#pragma once

#include "bannerads/BRXCachedFile.h"
#include "bannerads/BRXWebViewDelegate.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {
class WebView;
}
class BRXScriptPageDelegate;

// The ad object's side of the script controller.
class BRXJavaScriptControllerDelegate {
public:
    virtual ~BRXJavaScriptControllerDelegate() = default;
    // The parameters the script turns into an ad URL; none builds nothing.
    virtual std::optional<pf::Dictionary> requestParameters() = 0;
    // The id the script's answer will carry, given before `requestParameters`.
    virtual void setRequestId(const std::string& requestId) = 0;
    // The script's "loadAdURL" answer (its user info holds "url" and the other keys the script sent).
    virtual void loadAdURL(const pf::Notification& notification) = 0;
    // The script refused the request ("invalidRequest").
    virtual void invalidJavaScriptRequest() = 0;
    // The script could not be had, or its page failed: the object is no longer waiting.
    virtual void failedJavaScriptFile() = 0;
};

// Builds ad URLs with the kit's script: downloads "/ad-script-v40.js" from the script host over
// https (certificate checked, no redirect), keeps it in a cached file revalidated at most once an
// hour (a stored script that is empty or not UTF-8 is dropped and fetched whole, once, instead),
// runs it in one hidden web view and asks it, once per ad request, to turn the request's
// parameters into an ad URL. The script answers with "bxmsg" navigations of its page; only those
// of the hidden page count (see BRXScriptPageDelegate in the source).
//
// Waiting objects are held until they are answered or told of a failure: `pendingDelegates` until
// the script is there (oldest last), then `delegates` under the request id ("1", "2", ... for the
// life of the controller) until the answer. Main thread only.
class BRXJavaScriptController : public BRXCachedFileDelegate, public std::enable_shared_from_this<BRXJavaScriptController> {
public:
    static std::shared_ptr<BRXJavaScriptController> sharedInstance();
    // Drops the shared instance; the next `sharedInstance` makes a new one.
    static void clear();
    // "https://<script host>/ad-script-v40.js"; "" without a script host.
    static std::string scriptURL();
    // Whether a script URL may be run: https from the configured script host.
    static bool isTrustedScriptURL(const std::string& url);
    // "BRXS_buildAdURL(<parameters as JSON>);"
    static std::string buildAdURLCommand(pf::Dictionary parameters);

    BRXJavaScriptController();
    ~BRXJavaScriptController() override;

    // The ad object's entry point: builds its ad URL with the script at `url`.
    void executeJavaScriptFileFromURL_withDelegate(const std::string& url, const std::shared_ptr<BRXJavaScriptControllerDelegate>& delegate);
    void runCommandOnWebView(const std::string& command);
    void buildAdURLFromRequestParameters(const std::optional<pf::Dictionary>& parameters);
    void buildAdURLForPendingDelegates();
    void addPendingDelegate(const std::shared_ptr<BRXJavaScriptControllerDelegate>& delegate);
    void addDelegate(const std::shared_ptr<BRXJavaScriptControllerDelegate>& delegate);
    void removeDelegateWithRequestId(const std::string& requestId);
    void removeAllDelegates();
    // The cached script's source URL; "" without one.
    std::string cachedJavaScriptFileURL() const;
    void clearCachedFile();

    // The script's messages and the hidden page's loads (observed on the kit's centre).
    void loadAdURL(const pf::Notification& notification);
    void invalidRequest(const pf::Notification& notification);
    void loadSdkConstants(const pf::Notification& notification);
    void webViewDidFinishLoad(const pf::Notification& notification);
    void webViewDidFailLoad(const pf::Notification& notification);

    // BRXCachedFileDelegate: a redirect is always refused.
    std::optional<pf::Error> cachedFile_shouldRedirectToURL(BRXCachedFile& file, const pf::URL& url) override;
    void cachedFileDownloadDidEnd(BRXCachedFile& file) override;
    void cachedFile_downloadDidFail(BRXCachedFile& file, const std::optional<pf::Error>& error) override;

    const std::shared_ptr<pf::WebView>& buildAdWebView() const { return buildAdWebView_; }
    std::shared_ptr<BRXWebViewDelegate> buildAdWebViewDelegate() const;
    size_t pendingDelegateCount() const { return pendingDelegates_.size(); }
    size_t delegateCount() const { return delegates_.size(); }

private:
    void startObservingMessages();
    void stopObservingPage();
    void setupBuildAdWebView();
    void dropBuildAdWebView();
    void failedToDownloadJavaScript();
    std::string scriptText() const;
    bool fromHiddenPage(const pf::Notification& notification) const;

    std::shared_ptr<BRXCachedFile> buildAdJS_;
    std::shared_ptr<pf::WebView> buildAdWebView_;
    std::shared_ptr<BRXScriptPageDelegate> buildAdWebViewDelegate_;
    std::deque<std::shared_ptr<BRXJavaScriptControllerDelegate>> pendingDelegates_; // newest first
    std::map<std::string, std::shared_ptr<BRXJavaScriptControllerDelegate>> delegates_;
    std::deque<std::string> pendingJavaScriptCommands_; // newest first
    std::uint32_t requestId_ = 1;
    bool fetchingWholeScript_ = false; // an unusable script was dropped and is fetched whole once
    std::vector<pf::NotificationCenter::ObserverToken> messageObservers_;
    std::vector<pf::NotificationCenter::ObserverToken> pageObservers_;
};
