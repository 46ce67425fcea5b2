// The wall engine: its set-up, reporting, the two pages, the wall page's reports and installs.
// The apps as records and the earned points are in LMADWallManagerData.cpp.
#include "offerwall/ads/LMADWallManager.h"

#include "offerwall/SharedLibrary/Tool/LMLNetworkToolkit.h"
#include "offerwall/ads/LMADGlobalWallManager.h"
#include "offerwall/ads/LMADWallLinks.h"
#include "offerwall/ads/LMADWallWebView.h"
#include "offerwall/ads/LMRequestError.h"
#include "offerwall/ads/LMStateManager.h"
#include "offerwall/ads/LMStoreKitHelper.h"
#include "offerwall/ads/LMURIDetectData.h"
#include "offerwall/ads/LumoWall.h"
#include "platform/ui/Application.h"
#include "platform/ui/FullScreenClaim.h"

#include <cstdlib>

namespace {

// Builds one request handler. All of them share the engine's URL constructor; openData is true
// only for the two record handlers, and wallType is 2 for both featured handlers, 0 for the offers
// page and 1 for the offers records.
std::shared_ptr<LMADWallRequestHandler> makePageHandler(int tag, int wallType, bool openData,
                                                        const std::shared_ptr<LMWallURLConstructor>& constructor)
{
    auto handler = LMADWallRequestHandler::create();
    handler->tag = tag;
    handler->wallType = wallType;
    handler->isOpenData = openData;
    handler->URLConstructor = constructor;
    return handler;
}

} // namespace

// setUp calls shared_from_this, which throws inside a constructor, so it runs only once a
// shared_ptr owns the engine; an engine built directly never observes the stop notification.
std::shared_ptr<LMADWallManager> LMADWallManager::wallManager()
{
    auto manager = std::make_shared<LMADWallManager>();
    manager->setUp();
    return manager;
}

LMADWallManager::LMADWallManager()
    : URLConstructor_(std::make_shared<LMWallURLConstructor>())
    , featuredAppPage_(makePageHandler(kFeaturedAppPageTag, 2, false, URLConstructor_))
    , featuredAppData_(makePageHandler(kFeaturedAppDataTag, 2, true, URLConstructor_))
    , offersPage_(makePageHandler(kOffersPageTag, 0, false, URLConstructor_))
    , offersData_(makePageHandler(kOffersDataTag, 1, true, URLConstructor_))
    , featuredAppOpenData_(std::make_shared<LMADWallOpenDataHandler>())
    , offersOpenData_(std::make_shared<LMADWallOpenDataHandler>())
    , userAccount_(std::make_shared<LMADWallUserAccountHandler>())
{
    // The featured record fetch asks for one app without page info; the offers record handler
    // keeps its defaults until requestOffersAppData_pageCount sets its page count.
    featuredAppOpenData_->pageCount = 1;
    featuredAppOpenData_->appendPageInfo = false;
    userAccount_->tag = kUserAccountTag;
    userAccount_->URLConstructor = URLConstructor_;
}

void LMADWallManager::setUp()
{
    // Only this engine's own account handler stops its timer.
    std::weak_ptr<LMADWallManager> weak = shared_from_this();
    // The observer is filtered on userAccount_ as its object. The block captures the engine weakly
    // so the centre does not keep it alive, and the token is removed in the destructor.
    stopToken_ = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
        LMADWallUserAccountHandler::kStopQueryUserAccountNotification, userAccount_.get(), nullptr, [weak](const pf::Notification&) {
            if (auto self = weak.lock())
                self->stopQueryUserAccountTimer();
        });
}

LMADWallManager::~LMADWallManager()
{
    // The observer goes first, so no stop notification arrives during teardown; then the timer is
    // stopped and the view's install block is cleared, so the view no longer carries this wall's
    // key.
    pf::NotificationCenter::defaultCenter().removeObserver(stopToken_);
    if (queryTimer_)
        queryTimer_->invalidate();
    if (wallView_)
        wallView_->setInstallBlock(nullptr);
}

void LMADWallManager::setWall(const std::shared_ptr<LumoWall>& wall)
{
    wall_ = wall;
    // A null wall keeps the earlier key, so a cleared engine can still be found by its old
    // registry key.
    if (wall)
        wallKey_ = LMADGlobalWallManager::keyForWall(*wall);
}

pf::Value LMADWallManager::errorValue(const pf::Error& error)
{
    // The code is widened to int64 so the dictionary holds it as a number.
    return pf::Value::makeDictionary({ { "domain", error.domain }, { "code", static_cast<std::int64_t>(error.code) }, { "userInfo", error.userInfo } });
}

pf::Error LMADWallManager::requestFailure(const std::shared_ptr<LMAdWallData>& reply, const std::optional<pf::Error>& error)
{
    // A reply's code wins even when an error also came, e.g. a reply with code 3 yields request
    // error 3. An error from another domain, such as a network one, becomes kConnectionFailedCode.
    if (reply)
        return LMRequestError::requestErrorWithCode(reply->code());
    if (error && error->domain == LMRequestError::kDomain)
        return *error;
    return LMRequestError::requestErrorWithCode(LMRequestError::kConnectionFailedCode);
}

void LMADWallManager::report(const char* name, const pf::Value& userInfo, const std::function<void(LumoWallDelegate&, LumoWall&)>& tell)
{
    // The notification is posted even with no wall or delegate; only the delegate call needs them,
    // so a delegate is never told about a released wall.
    pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo(name, nullptr, userInfo);
    auto wall = wall_.lock();
    if (!wall)
        return;
    if (auto delegate = delegate_.lock())
        tell(*delegate, *wall);
}

void LMADWallManager::reportError(const char* name, const pf::Error& error, const std::function<void(LumoWallDelegate&, LumoWall&)>& tell)
{
    report(name, pf::Value::makeDictionary({ { kErrorKey, errorValue(error) } }), tell);
}

// ---- Pages

void LMADWallManager::requestPage(const std::shared_ptr<LMADWallRequestHandler>& handler, bool rewarded, bool featured)
{
    // isRewarded is set on the shared handler before sending, so it also applies to whatever that
    // handler sends later.
    handler->isRewarded = rewarded;
    auto self = shared_from_this();
    // The completion holds the engine strongly, so it stays alive until the reply comes.
    handler->sendInitRequestWithCompletion([self, featured](std::shared_ptr<LMAdWallRequestData> reply, std::optional<pf::Error> error) {
        // Success needs both a reply and code 0; a reply with code 5 takes the failure path and
        // reports request error 5.
        if (reply && reply->code() == 0) {
            if (featured)
                self->report(kFeaturedAppNotification, pf::Value(), [](LumoWallDelegate& d, LumoWall& w) { d.didReceiveFeaturedApp(w); });
            else
                self->report(kOffersNotification, pf::Value(), [](LumoWallDelegate& d, LumoWall& w) { d.didReceiveOffers(w); });
            return;
        }
        pf::Error failure = requestFailure(reply, error);
        // Capturing failure by reference is sound because report calls tell before it returns,
        // while failure is still in scope.
        if (featured)
            self->reportError(kFeaturedAppErrorNotification, failure,
                              [&failure](LumoWallDelegate& d, LumoWall& w) { d.didFailToReceiveFeaturedApp_error(w, failure); });
        else
            self->reportError(kOffersErrorNotification, failure,
                              [&failure](LumoWallDelegate& d, LumoWall& w) { d.didFailToReceiveOffers_error(w, failure); });
    });
}

void LMADWallManager::requestFeaturedApp(bool rewarded) { requestPage(featuredAppPage_, rewarded, true); }
void LMADWallManager::requestOffers(bool rewarded) { requestPage(offersPage_, rewarded, false); }
bool LMADWallManager::showFeaturedApp(int animation) { return showPage(featuredAppPage_, animation); }
bool LMADWallManager::showOffers(int animation) { return showPage(offersPage_, animation); }

bool LMADWallManager::showPage(const std::shared_ptr<LMADWallRequestHandler>& handler, int animation)
{
    // Without a page from an init reply nothing is made or shown.
    std::optional<std::string> page = handler->responseURL();
    // A page string that does not parse counts as no page.
    std::optional<pf::URL> url = page ? pf::URL::URLWithString(*page) : std::nullopt;
    // Nor while another part of the program holds the screen (the dialog would not come up).
    if (!url || pf::FullScreenClaim::isHeldByOtherThan(LMLDialogView::kScreenOwner))
        return false;
    // One view is made once and reused for both pages; it holds the engine only weakly as its
    // delegate.
    if (!wallView_) {
        wallView_ = LMADWallWebView::init();
        wallView_->setDelegate(std::weak_ptr<LMLDialogViewDelegate>(shared_from_this()));
    }
    int tag = handler->tag;
    // The tag tells lmWebViewDidFinishLoad which handler's script to run and tells the install
    // block which handler reports installs.
    wallView_->setTag(tag);
    wallView_->setToolbar(true);
    // The block finds the engine by its key: a released wall's engine is no longer there.
    std::string key = wallKey_;
    // The block captures the key and tag by value rather than the engine, so the view does not
    // keep the engine alive. It stores the page's callback before the install so that
    // _installApp_tag can run it.
    wallView_->setInstallBlock([key, tag](const std::shared_ptr<LumoWallAppModel>& app, const std::string& callback) {
        auto engine = LMADGlobalWallManager::sharedGlobalWallManager().wallManagerForKey(key);
        if (!engine || !app)
            return;
        engine->installCallback_ = callback;
        engine->userInstallApp_tag(*app, tag);
    });
    // The page loads with the protocol's cache policy and a 60-second timeout.
    wallView_->loadWallPage(pf::URLRequest(*url, pf::URLRequest::UseProtocolCachePolicy, kPageTimeout));
    wallView_->showWithAnimation(animation);
    return true;
}

// ---- The wall page's reports

void LMADWallManager::lmWebViewDidFinishLoad(LMLWebView& webView)
{
    const std::shared_ptr<LMADWallRequestHandler>* handler = nullptr;
    // The view's tag is matched against the two page handlers; a view with any other tag gets no
    // script.
    if (webView.tag() == featuredAppPage_->tag)
        handler = &featuredAppPage_;
    else if (webView.tag() == offersPage_->tag)
        handler = &offersPage_;
    if (!handler)
        return;
    std::optional<std::string> script = (*handler)->responseJavaScript();
    // An empty or missing script is skipped; the script is not awaited.
    if (script && !script->empty())
        webView.evaluateJavaScriptWithoutWaiting(*script);
}

void LMADWallManager::adDialogViewDidAppear(LMLDialogView& dialog)
{
    // Only the engine's own wall view counts; other dialogs that report to this delegate are
    // ignored.
    if (&dialog != static_cast<LMLDialogView*>(wallView_.get()))
        return;
    report(kWallViewOpenedNotification, pf::Value(), [](LumoWallDelegate& d, LumoWall& w) { d.didShowWallView(w); });
}

void LMADWallManager::adDialogViewDidDisappear(LMLDialogView& dialog)
{
    if (&dialog != static_cast<LMLDialogView*>(wallView_.get()))
        return;
    report(kWallViewClosedNotification, pf::Value(), [](LumoWallDelegate& d, LumoWall& w) { d.didDismissWallView(w); });
}

// ---- Installs

const std::shared_ptr<LMADWallRequestHandler>& LMADWallManager::installHandlerForTag(int tag) const
{
    // Any tag not listed, including kOffersPageTag and kUserAccountTag, falls through to the
    // offers page handler.
    switch (tag) {
    case kFeaturedAppPageTag: return featuredAppPage_;
    case kFeaturedAppDataTag: return featuredAppData_;
    case kOffersDataTag: return offersData_;
    default: return offersPage_;
    }
}

void LMADWallManager::userInstallFeaturedAppWithData(const LumoWallAppModel& app) { userInstallApp_tag(app, kFeaturedAppDataTag); }
void LMADWallManager::userInstallOffersAppWithData(const LumoWallAppModel& app) { userInstallApp_tag(app, kOffersDataTag); }

void LMADWallManager::userInstallApp_tag(const LumoWallAppModel& app, int tag)
{
    auto self = shared_from_this();
    // The app is copied so that the completion works on a snapshot that lives as long as the
    // request.
    auto copy = app.copy();
    // The counter rises when a report is sent and falls when its reply comes; success or failure,
    // the install goes on either way.
    ++installsUnderWay_;
    installHandlerForTag(tag)->sendInstallRequest_withCompletion(*copy, [self, copy, tag](std::shared_ptr<LMAdWallData>, std::optional<pf::Error>) {
        --self->installsUnderWay_;
        self->_installApp_tag(*copy, tag);
    });
}

void LMADWallManager::_installApp_tag(const LumoWallAppModel& app, int tag)
{
    auto copy = app.copy();
    // open runs at most once: the shared flag is set on the first call, so whichever of the script
    // reply and the timer comes second does nothing. The URI parse is dereferenced only after
    // isRegisteredAppURI has shown it parses.
    auto open = [copy, done = std::make_shared<bool>(false)] {
        if (std::exchange(*done, true))
            return;
        // An installed app is opened, and the store or link still follows.
        if (!copy->URI().empty() && LMADWallLinks::isRegisteredAppURI(copy->URI()))
            pf::Application::sharedApplication().openURL(*pf::URL::URLWithString(copy->URI()));
        LMADWallLinks::openInstall(*copy, "install link");
    };
    // The page's callback first, in the page that asked for the install: the rest follows once it
    // has run, or kInstallCallbackWait after it was sent, whichever comes first (never waiting on
    // the page on the main thread).
    if (installCallback_.empty() || (tag != kFeaturedAppPageTag && tag != kOffersPageTag) || !wallView_) {
        open();
        return;
    }
    wallView_->webView()->evaluateJavaScript(installCallback_, [open](std::optional<std::string>) { open(); });
    // The timer is not kept and captures only the app copy and the flag, so releasing the engine
    // does not cancel it.
    pf::Timer::scheduledTimerWithTimeInterval(kInstallCallbackWait, false, [open](pf::Timer&) { open(); });
}
