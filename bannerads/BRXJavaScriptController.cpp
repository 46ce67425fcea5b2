#include "bannerads/BRXJavaScriptController.h"

#include "bannerads/BRXMacros.h"
#include "bannerads/BRXNotification.h"
#include "bannerads/BRXNotificationCenter.h"
#include "bannerads/BRXSettings.h"
#include "bannerads/BRXStatistics.h"
#include "bannerads/BRXWebViewDelegate.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Strings.h"
#include "platform/web/WebView.h"

namespace {

constexpr const char* kScriptPath = "/ad-script-v40.js";
constexpr double kScriptLifetime = 3600;

// The store that keeps the script's expiry across launches.
constexpr const char* kExpiryStore = "BRXObjectPrivate";
constexpr const char* kExpiryKey = "expireDate";

std::shared_ptr<BRXJavaScriptController>& sharedSlot()
{
    static auto* slot = new std::shared_ptr<BRXJavaScriptController>;
    return *slot;
}

std::string text(const pf::Value& userInfo, std::string_view key)
{
    const pf::Value& v = userInfo[key];
    return v.isString() ? v.string() : std::string();
}

// "host" or "host:port" of a URL, host in lower case.
std::string authorityOf(const pf::URL& url)
{
    std::string authority = pf::lowercaseASCII(url.host().value_or(""));
    if (auto port = url.port())
        authority.append(":").append(std::to_string(*port));
    return authority;
}

} // namespace

// The hidden page's delegate. The page is the script the controller loaded and nothing else, so
// that a message the hidden web view reports can be taken as the script's:
//  - of ordinary navigations only the page's own load passes, before it has finished once: the
//    script cannot take the view to another document, and frames cannot load one either;
//  - a message whose origin the engine names must come from the page's own origin. Engines that
//    name neither the origin nor the frame (WebKitGTK) leave the origin unknown: such a message is
//    taken because the web view reporting it is the hidden one, which holds nothing but the script
//    (by the rule above), and the controller checks the sender of every message it acts on.
// Ad pages' messages are posted with their own web views as senders, which the controller ignores.
class BRXScriptPageDelegate : public BRXWebViewDelegate {
public:
    void setPageURL(std::optional<pf::URL> url) { pageURL_ = std::move(url); }
    // Told when the page ended with its web process once it had loaded (before, its failed load
    // tells the controller already).
    void setPageEnded(std::function<void()> ended) { ended_ = std::move(ended); }

    void webView_didFailLoadWithError(pf::WebView& webView, const pf::Error& error) override
    {
        BRXWebViewDelegate::webView_didFailLoadWithError(webView, error);
        if (hasLoadedAtLeastOnce() && ended_ && error.domain == pf::kWebViewErrorDomain
            && error.code == pf::WebViewErrorCode::WebProcessTerminated)
            ended_();
    }

    bool webView_shouldStartLoadWithRequest_navigationInfo(pf::WebView& webView, const pf::URLRequest& request,
                                                           const pf::WebNavigationInfo& info) override
    {
        const pf::URL& url = request.url();
        if (BRXNotification::isNotificationURL(url)) {
            if (info.origin.isKnown() && !(info.origin == pageOrigin()))
                return false;
            return BRXWebViewDelegate::webView_shouldStartLoadWithRequest_navigationInfo(webView, request, info);
        }
        return !hasLoadedAtLeastOnce() && url.absoluteString() == pageURLString();
    }

protected:
    bool takesScriptMessages() const override { return true; }

private:
    pf::WebOrigin pageOrigin() const { return pageURL_ ? pf::WebOrigin::ofURL(*pageURL_) : pf::WebOrigin {}; }
    std::string pageURLString() const { return pageURL_ ? pageURL_->absoluteString() : std::string("about:blank"); }
    std::optional<pf::URL> pageURL_;
    std::function<void()> ended_;
};

// ---- the shared instance

std::shared_ptr<BRXJavaScriptController> BRXJavaScriptController::sharedInstance()
{
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::make_shared<BRXJavaScriptController>();
        slot->startObservingMessages();
    }
    return slot;
}

void BRXJavaScriptController::clear() { sharedSlot().reset(); }

std::string BRXJavaScriptController::scriptURL()
{
    std::string host = BRXSettings::scriptHost();
    return host.empty() ? std::string() : "https://" + host + kScriptPath;
}

bool BRXJavaScriptController::isTrustedScriptURL(const std::string& text)
{
    // The ad script from the script host, the search script from the second script host.
    std::optional<pf::URL> url = pf::URL::URLWithString(text);
    if (!url || pf::lowercaseASCII(url->scheme()) != "https")
        return false;
    for (const std::string& configured : { BRXSettings::scriptHost(), BRXSettings::secondScriptHost() }) {
        std::string host = pf::lowercaseASCII(configured);
        if (!host.empty() && authorityOf(*url) == host)
            return true;
    }
    return false;
}

std::string BRXJavaScriptController::buildAdURLCommand(pf::Dictionary parameters)
{
    return "BRXS_buildAdURL(" + BRXMacros::jsonifyDictionary(pf::Value(std::move(parameters))).value_or("") + ");";
}

BRXJavaScriptController::BRXJavaScriptController() : buildAdWebViewDelegate_(std::make_shared<BRXScriptPageDelegate>()) { }

BRXJavaScriptController::~BRXJavaScriptController()
{
    auto& center = BRXNotificationCenter::defaultCenter();
    for (auto token : messageObservers_)
        center.removeObserver(token);
    stopObservingPage();
    clearCachedFile();
    dropBuildAdWebView();
}

std::shared_ptr<BRXWebViewDelegate> BRXJavaScriptController::buildAdWebViewDelegate() const { return buildAdWebViewDelegate_; }

void BRXJavaScriptController::startObservingMessages()
{
    auto& center = BRXNotificationCenter::defaultCenter();
    std::weak_ptr<BRXJavaScriptController> self = weak_from_this();
    messageObservers_ = {
        center.addObserver_selector_name_object(self, &BRXJavaScriptController::loadAdURL, "loadAdURL", nullptr),
        center.addObserver_selector_name_object(self, &BRXJavaScriptController::invalidRequest, "invalidRequest", nullptr),
        center.addObserver_selector_name_object(self, &BRXJavaScriptController::loadSdkConstants, "loadSdkConstants", nullptr),
    };
}

void BRXJavaScriptController::stopObservingPage()
{
    auto& center = BRXNotificationCenter::defaultCenter();
    for (auto token : pageObservers_)
        center.removeObserver(token);
    pageObservers_.clear();
}

// ---- starting a build

void BRXJavaScriptController::executeJavaScriptFileFromURL_withDelegate(const std::string& url,
                                                                        const std::shared_ptr<BRXJavaScriptControllerDelegate>& delegate)
{
    if (!delegate)
        return;
    std::optional<pf::URL> source = pf::URL::URLWithString(url);
    if (!source || !isTrustedScriptURL(url)) {
        // Code the page would run: only over https from the script host.
        BRXMacros::pubLog("The ad script is taken only over https from the script host, not from " + url);
        delegate->failedJavaScriptFile();
        return;
    }
    addPendingDelegate(delegate);
    if (cachedJavaScriptFileURL() != url) {
        clearCachedFile();
        buildAdJS_ = BRXCachedFile::initWithDelegate_URL(weak_from_this(), *source);
    }
    BRXStatisticsCore store;
    store.setIdentifier(kExpiryStore);
    const pf::Value& expiry = store.objectForKey(kExpiryKey);
    pf::Date now = pf::Date::now();
    bool fresh = !expiry.isDate() || !(expiry.date() < now);
    if (fresh && !scriptText().empty()) {
        cachedFileDownloadDidEnd(*buildAdJS_);
        return;
    }
    store.setDate_forKey(pf::Value(now.addingTimeInterval(kScriptLifetime)), kExpiryKey);
    store.synchronize();
    // A stored script that cannot run (empty, or not UTF-8) is not revalidated, which the server
    // would answer with "not modified": it goes, and the script is fetched whole.
    if (!buildAdJS_->isDownloading() && buildAdJS_->fileExists() && scriptText().empty()) {
        BRXMacros::pubLog("The stored ad script is unusable; it is fetched again.");
        buildAdJS_->invalidate();
        fetchingWholeScript_ = true;
    }
    // A download in flight is shared: validate() starts none while one runs.
    buildAdJS_->validate();
}

void BRXJavaScriptController::addPendingDelegate(const std::shared_ptr<BRXJavaScriptControllerDelegate>& delegate)
{
    if (delegate)
        pendingDelegates_.push_front(delegate);
}

void BRXJavaScriptController::addDelegate(const std::shared_ptr<BRXJavaScriptControllerDelegate>& delegate)
{
    if (!delegate)
        return;
    std::string id = std::to_string(requestId_++);
    delegate->setRequestId(id);
    delegates_[id] = delegate;
}

void BRXJavaScriptController::removeDelegateWithRequestId(const std::string& requestId) { delegates_.erase(requestId); }

void BRXJavaScriptController::removeAllDelegates()
{
    pendingDelegates_.clear();
    delegates_.clear();
}

std::string BRXJavaScriptController::cachedJavaScriptFileURL() const
{
    return buildAdJS_ && buildAdJS_->sourceURL() ? buildAdJS_->sourceURL()->absoluteString() : std::string();
}

void BRXJavaScriptController::clearCachedFile()
{
    if (buildAdJS_)
        buildAdJS_->cancel();
    buildAdJS_.reset();
}

std::string BRXJavaScriptController::scriptText() const { return buildAdJS_ ? buildAdJS_->contentAsString() : std::string(); }

void BRXJavaScriptController::buildAdURLForPendingDelegates()
{
    if (scriptText().empty()) {
        failedToDownloadJavaScript();
        return;
    }
    while (!pendingDelegates_.empty()) {
        auto delegate = pendingDelegates_.back();
        pendingDelegates_.pop_back();
        addDelegate(delegate);
        buildAdURLFromRequestParameters(delegate->requestParameters());
    }
}

void BRXJavaScriptController::buildAdURLFromRequestParameters(const std::optional<pf::Dictionary>& parameters)
{
    if (scriptText().empty()) {
        failedToDownloadJavaScript();
        return;
    }
    if (!buildAdWebView_)
        setupBuildAdWebView();
    if (parameters)
        runCommandOnWebView(buildAdURLCommand(*parameters));
}

// ---- the hidden page

void BRXJavaScriptController::setupBuildAdWebView()
{
    buildAdWebViewDelegate_ = std::make_shared<BRXScriptPageDelegate>();
    std::weak_ptr<BRXJavaScriptController> owner = weak_from_this();
    // A page that ended with its web process runs no script again: as a page that failed to load.
    buildAdWebViewDelegate_->setPageEnded([owner] {
        if (auto controller = owner.lock())
            controller->webViewDidFailLoad(pf::Notification {});
    });
    buildAdWebView_ = std::make_shared<pf::WebView>(pf::Rect {});
    buildAdWebView_->setHidden(true);
    buildAdWebView_->setDelegate(buildAdWebViewDelegate_);
    auto& center = BRXNotificationCenter::defaultCenter();
    std::weak_ptr<BRXJavaScriptController> self = weak_from_this();
    pageObservers_ = {
        center.addObserver_selector_name_object(self, &BRXJavaScriptController::webViewDidFinishLoad, "webViewDidFinishLoad", buildAdWebView_.get()),
        center.addObserver_selector_name_object(self, &BRXJavaScriptController::webViewDidFailLoad, "webViewDidFailLoad", buildAdWebView_.get()),
    };
    // The page's origin is the ad-request server's, so the script's requests go there.
    std::optional<pf::URL> base;
    if (std::string host = BRXSettings::adRequestHost(); !host.empty())
        base = pf::URL::URLWithString("http://" + host + "/");
    buildAdWebViewDelegate_->setPageURL(base);
    buildAdWebView_->loadHTMLString_baseURL("<html><head><script>" + scriptText() + "</script></head><body></body></html>", base);
}

void BRXJavaScriptController::dropBuildAdWebView()
{
    if (buildAdWebView_) {
        buildAdWebView_->setDelegate({});
        buildAdWebView_->stopLoading();
    }
    buildAdWebView_.reset();
    pendingJavaScriptCommands_.clear();
}

void BRXJavaScriptController::runCommandOnWebView(const std::string& command)
{
    if (!buildAdWebView_ || !buildAdWebViewDelegate_->hasLoadedAtLeastOnce()) {
        pendingJavaScriptCommands_.push_front(command);
        return;
    }
    buildAdWebView_->evaluateJavaScriptWithoutWaiting(command);
}

void BRXJavaScriptController::webViewDidFinishLoad(const pf::Notification&)
{
    stopObservingPage();
    while (!pendingJavaScriptCommands_.empty() && buildAdWebView_) {
        std::string command = pendingJavaScriptCommands_.back();
        pendingJavaScriptCommands_.pop_back();
        buildAdWebView_->evaluateJavaScriptWithoutWaiting(command);
    }
}

void BRXJavaScriptController::webViewDidFailLoad(const pf::Notification&)
{
    stopObservingPage();
    // Nobody waits on a page that will never run: every waiting object hears of it and leaves the
    // lists, and the next build makes a new page.
    std::vector<std::shared_ptr<BRXJavaScriptControllerDelegate>> told;
    for (auto& [id, delegate] : delegates_)
        told.push_back(delegate);
    told.insert(told.end(), pendingDelegates_.begin(), pendingDelegates_.end());
    removeAllDelegates();
    dropBuildAdWebView();
    for (const auto& delegate : told)
        delegate->failedJavaScriptFile();
}

// ---- the script's messages

bool BRXJavaScriptController::fromHiddenPage(const pf::Notification& notification) const
{
    return buildAdWebView_ && notification.object == buildAdWebView_.get();
}

void BRXJavaScriptController::loadAdURL(const pf::Notification& notification)
{
    if (!fromHiddenPage(notification))
        return;
    std::string id = text(notification.userInfo, "request_id");
    auto it = delegates_.find(id);
    if (it == delegates_.end())
        return;
    auto delegate = it->second;
    delegates_.erase(it);
    delegate->loadAdURL(notification);
}

void BRXJavaScriptController::invalidRequest(const pf::Notification& notification)
{
    if (!fromHiddenPage(notification))
        return;
    BRXMacros::pubLog("Invalid Request: " + notification.userInfo.description());
    auto it = delegates_.find(text(notification.userInfo, "request_id"));
    if (it == delegates_.end())
        return;
    auto delegate = it->second;
    delegates_.erase(it);
    delegate->invalidJavaScriptRequest();
}

void BRXJavaScriptController::loadSdkConstants(const pf::Notification& notification)
{
    if (!fromHiddenPage(notification))
        return;
    BRXApplySdkConstants(notification.userInfo.isDictionary() ? notification.userInfo.dictionary() : pf::Dictionary {});
}

// ---- the script file

std::optional<pf::Error> BRXJavaScriptController::cachedFile_shouldRedirectToURL(BRXCachedFile&, const pf::URL& url)
{
    return pf::Error::make("com.banrix.ads", 3, "The ad script is not taken from elsewhere: " + url.absoluteString());
}

void BRXJavaScriptController::cachedFileDownloadDidEnd(BRXCachedFile&)
{
    if (scriptText().empty() && buildAdJS_) {
        // An unusable script is not kept. It is fetched whole once more; a second unusable one
        // fails the waiting objects.
        buildAdJS_->invalidate();
        if (!fetchingWholeScript_) {
            BRXMacros::pubLog("The ad script is unusable; it is fetched again.");
            fetchingWholeScript_ = true;
            buildAdJS_->validate();
            return;
        }
        BRXMacros::pubLog("The ad script fetched again is unusable too.");
        fetchingWholeScript_ = false;
        failedToDownloadJavaScript();
        return;
    }
    fetchingWholeScript_ = false;
    buildAdURLForPendingDelegates();
    runCommandOnWebView("BRXS_getSdkConstants();");
}

void BRXJavaScriptController::cachedFile_downloadDidFail(BRXCachedFile&, const std::optional<pf::Error>&)
{
    fetchingWholeScript_ = false;
    failedToDownloadJavaScript();
}

void BRXJavaScriptController::failedToDownloadJavaScript()
{
    if (!scriptText().empty()) {
        buildAdURLForPendingDelegates();
        return;
    }
    // Told and let go: a later download answers only those who ask again.
    std::deque<std::shared_ptr<BRXJavaScriptControllerDelegate>> told;
    told.swap(pendingDelegates_);
    for (const auto& delegate : told)
        delegate->failedJavaScriptFile();
}
