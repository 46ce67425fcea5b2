/*
 * Wraps an ad engine (BRXObjectPrivate) stored in the private-object table under this
 * interstitial's address and forwards ad unit, delegate, load and cancel calls to it; these calls
 * do nothing when no engine is found. setUp must run once a shared_ptr owns the object, because it
 * registers weak references to self; init does both. Presenting either hands the engine's web view
 * to a web app view controller or passes to mediation, and then marks the interstitial used. The
 * splash path reads a time-out and installs a BRXInterstitialAppController as the SDK delegate
 * before loading.
 */
#include "bannerads/BRXInterstitial.h"

#include "bannerads/BRXBannerWebViewDelegate.h"
#include "bannerads/BRXClickTracker.h"
#include "bannerads/BRXInterstitialAppController.h"
#include "bannerads/BRXMacros.h"
#include "bannerads/BRXNotificationCenter.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXPrivateUtilities.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXWebAppViewController.h"
#include "bannerads/BRXWebView.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Screen.h"

std::shared_ptr<BRXInterstitial> BRXInterstitial::init()
{
    // Made through init so that weak_from_this works inside setUp; an object built with the plain
    // constructor has no engine.
    auto interstitial = std::make_shared<BRXInterstitial>();
    interstitial->setUp();
    return interstitial;
}

void BRXInterstitial::setUp()
{
    auto engine = BRXObjectPrivate::initWithFrame(pf::Screen::mainScreen().bounds());
    engine->setInterstitial(weak_from_this());
    BRXPrivateUtilities::setPrivateObject_forKey(engine, this);
    // The view controller gets the engine's web view now, so presenting later only hands over the
    // delegate manager, orientations and the engine.
    viewController_ = std::make_shared<BRXWebAppViewController>(engine->webView());
    engine->webViewDelegate()->setViewController(viewController_);
    std::weak_ptr<BRXInterstitial> self = weak_from_this();
    // Only notifications sent for this engine's web view reach webAction, and the weak self means
    // the center does not keep the interstitial alive.
    webActionObserverId_ = BRXNotificationCenter::defaultCenter()
                               .addObserver_selector_name_object(self, &BRXInterstitial::webAction, "didReceiveWebAction", engine->webView().get())
                               .id;
}

BRXInterstitial::~BRXInterstitial()
{
    // Detaches the engine from this interstitial and its view controller and stops its actions
    // before the table entry is dropped, so any remaining holder of the engine no longer reaches
    // this object.
    auto engine = privateObject();
    if (engine) {
        engine->webViewDelegate()->setViewController({});
        engine->setInterstitial({});
        engine->cancelPendingAndFutureActions();
    }
    if (webActionObserverId_)
        BRXNotificationCenter::defaultCenter().removeObserver(pf::NotificationCenter::ObserverToken { *webActionObserverId_ });
    BRXPrivateUtilities::removePrivateObjectForKey(this);
}

std::shared_ptr<BRXObjectPrivate> BRXInterstitial::privateObject() const { return BRXPrivateUtilities::privateObjectOfType<BRXObjectPrivate>(this); }

std::string BRXInterstitial::adUnitID() const
{
    auto engine = privateObject();
    return engine ? engine->adUnitID() : std::string();
}

void BRXInterstitial::setAdUnitID(const std::string& adUnitID)
{
    if (auto engine = privateObject())
        engine->setAdUnitID(adUnitID);
}

std::shared_ptr<BRXInterstitialDelegate> BRXInterstitial::delegate() const
{
    auto engine = privateObject();
    return engine ? engine->delegateManager()->interstitialDelegate() : nullptr;
}

void BRXInterstitial::setDelegate(std::weak_ptr<BRXInterstitialDelegate> delegate)
{
    if (auto engine = privateObject()) {
        engine->delegateManager()->setInterstitialDelegate(std::move(delegate));
        engine->delegateManager()->setInterstitial(weak_from_this());
    }
}

void BRXInterstitial::loadRequest(const std::shared_ptr<BRXRequest>& request)
{
    // The request is stored before the used check so that the usage error can cite it.
    request_ = request;
    if (hasBeenUsed_) {
        sendInterstitialUsageError();
        return;
    }
    if (auto engine = privateObject())
        engine->loadRequest(request);
}

bool BRXInterstitial::isReady() const
{
    auto engine = privateObject();
    // The interstitial counts as ready only while the engine is in state 6.
    return engine && engine->state() == 6;
}

void BRXInterstitial::presentFromRootViewController(const std::shared_ptr<pf::ViewController>& controller)
{
    if (hasBeenUsed_) {
        sendInterstitialUsageError();
        return;
    }
    if (!isReady()) {
        BRXMacros::pubLog("Cannot present interstitial.  It is not ready.");
        return;
    }
    auto engine = privateObject();
    // Non-mediated path: clears the web view's delegate and gives the controller the engine's
    // delegate manager, orientations and the engine itself before the engine drops its web view.
    if (!engine->isMediating()) {
        engine->webView()->setDelegate({});
        if (viewController_) {
            viewController_->setDelegateManager(engine->delegateManager());
            viewController_->setSupportedOrientations(engine->supportedOrientations());
            viewController_->setAdController(engine);
        }
        engine->setWebView(nullptr);
        // The engine's pending tracking URLs are sent at the moment of presentation.
        BRXClickTrackerCollection::sharedInstance()->trackURLs(engine->pendingTrackingURLs());
        if (viewController_)
            viewController_->presentFromViewController(controller);
        // The controller is released after one presentation; hasBeenUsed_ already blocks a second.
        viewController_.reset();
    } else {
        engine->presentMediatedInterstitialFromRootViewController(controller);
    }
    hasBeenUsed_ = true;
}

std::optional<int> BRXInterstitial::splashTimeoutSeconds()
{
    // A missing value gives 5, and a string is parsed as a number first; the result is truncated,
    // e.g. 2.9 gives 2.
    pf::Value stored = pf::UserDefaults::standardUserDefaults()->objectForKey("applicationTimeout");
    if (stored.isNull())
        return 5;
    double seconds = stored.isString() ? pf::Value(stored.string()).doubleValue() : stored.doubleValue();
    // Written as !(seconds > 0) so that NaN gives none along with 0 and negatives.
    if (!(seconds > 0))
        return std::nullopt;
    // 2147483648 is one past the largest int; e.g. a stored 3e9 is logged and gives 5.
    if (!(seconds < 2147483648.0)) {
        BRXMacros::pubLog(pf::format("Ignoring the stored applicationTimeout: \"%@\" is out of range.", stored.stringValue()));
        return 5;
    }
    return int(seconds);
}

void BRXInterstitial::loadAndDisplayRequest_usingWindow_initialImage(const std::shared_ptr<BRXRequest>& request,
                                                                     const std::shared_ptr<pf::Window>& window,
                                                                     const std::shared_ptr<pf::Image>& image)
{
    auto engine = privateObject();
    if (!engine)
        return;
    // Set before the used check, so even a refused call records that the splash path was taken.
    engine->setCalledLoadAndDisplayRequest(true);
    request_ = request;
    if (hasBeenUsed_) {
        sendInterstitialUsageError();
        return;
    }
    std::optional<int> timeout = splashTimeoutSeconds();
    if (!timeout) {
        BRXMacros::pubLog("Interstitial has zero timeout.  Not displaying.");
        return;
    }
    // The app controller takes over the window before the load starts and, as the SDK delegate,
    // presents the ad or restores the window when the load ends.
    auto controller = BRXInterstitialAppController::initWithWindow_image_timeout_interstitial(window, image, *timeout, shared_from_this());
    engine->delegateManager()->setSdkInterstitialDelegate(controller);
    engine->delegateManager()->setInterstitial(weak_from_this());
    engine->loadRequest(request);
}

void BRXInterstitial::cancel()
{
    if (auto engine = privateObject())
        engine->cancelPendingAndFutureActions();
}

void BRXInterstitial::webAction(const pf::Notification& notification)
{
    const pf::Value& info = notification.userInfo;
    // A userInfo without a string "a" entry counts as a navigation, as does "open"; any other
    // action leaves the engine alone.
    const pf::Value& action = info.isDictionary() ? info.dictionary().get("a") : pf::Value();
    if (!action.isString() || action.string() == "open")
        if (auto engine = privateObject(); engine && engine->state() != 5)
            engine->cancelPendingActions();
}

void BRXInterstitial::sendInterstitialUsageError()
{
    // Usage errors are code 6 with no HTTP status and no custom message.
    sendInterstitialError(BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(6, request_.get(), 0, std::nullopt));
}

void BRXInterstitial::sendInterstitialError(const pf::Error& error)
{
    const pf::Value& description = error.userInfo.isDictionary() ? error.userInfo.dictionary().get(pf::Error::kLocalizedDescriptionKey) : pf::Value();
    BRXMacros::pubLog(description.isString() ? description.string() : std::string());
    auto engine = privateObject();
    if (!engine)
        return;
    // Pending actions are cancelled and the engine moved to state 7 before the delegate manager
    // reports the failure.
    engine->cancelPendingActions();
    engine->changeState(7);
    engine->delegateManager()->didFailToReceiveAdWithError(error);
}
