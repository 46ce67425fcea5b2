#include "app/AppDelegate.h"

#include "app/CoinLedger.h"
#include "app/OfferwallCoins.h"
#include "app/StatisticsChannel.h"
#include "app/playViewController.h"
#include "app/ViewController.h"
#include "app/widgets/SharedUDID.h"
#include "analytics/Tally.h"
#include "analytics/TallyRequest.h"
#include "offerwall/ads/LumoConfig.h"
#include "offerwall/ads/LumoPointsManager.h"
#include "offerwall/ads/LumoSpot.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/FullScreenClaim.h"
#include "platform/ui/Screen.h"
#include "platform/ui/URLSchemeRegistry.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "share/PLApi.h"
#include "share/ParloApiUtil.h"
#include "store/PCPurchase.h"

AppDelegate::~AppDelegate()
{
    if (webEngineWarmUp_)
        webEngineWarmUp_->invalidate();
}

bool AppDelegate::application_didFinishLaunchingWithOptions(pf::Application& application, const pf::Value& /*options*/)
{
    window_ = std::make_shared<pf::Window>(pf::Screen::mainScreen().bounds());
    viewController_ = ViewController::initWithNibName_bundle("ViewController", nullptr);
    window_->setRootViewController(viewController_);
    window_->makeKeyAndVisible();

    // A URL given with the launch comes to the share kit before the first frame: it knows the game.
    registerWithMessagingApp(application);

    // The kits' start (device registration, analytics, offer wall, store) is not on the home
    // screen's first picture: it runs right after that frame, in this order, before the app becomes
    // active (so the kits see the launch's activation as before). The web engine warms up later.
    std::weak_ptr<AppDelegate> self = weak_from_this();
    application.performAfterFirstFrame([self] {
        if (auto delegate = self.lock()) {
            delegate->startKits();
            delegate->scheduleWebEngineWarmUp();
        }
    });
    return true;
}

void AppDelegate::startKits()
{
    auto defaults = pf::UserDefaults::standardUserDefaults();
    if (defaults->objectForKey(StatisticsChannel::kDeviceKey).isNull()) {
        std::string device = SharedUDID::value();
        defaults->setObject_forKey(pf::Value(device), StatisticsChannel::kDeviceKey);
        StatisticsChannel::sendRegistration(device, weak_from_this());
    }

    // The usage-analytics kit: sessions from here on, the online configuration once.
    auto bundle = pf::Bundle::mainBundle();
    Tally::setAppVersion(bundle->objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue());
    Tally::startWithAppkey_reportPolicy_channelId(bundle->stringSetting(TallyRequest::kAppKeyKey), 0, "");
    Tally::updateOnlineConfig();

    pf::NotificationCenter::defaultCenter().addObserver_selector_name_object(
        weak_from_this(), &AppDelegate::trackUserAction, kTrackUserActionNotification, nullptr);
    postUserAction("appstart");

    startOfferwall();

    // Purchases left unfinished by an earlier run come back to this observer.
    PCPurchase::shared()->addTransactionObserver();
}

void AppDelegate::scheduleWebEngineWarmUp()
{
    std::weak_ptr<AppDelegate> self = weak_from_this();
    webEngineWarmUp_ = pf::Timer::timerWithTimeInterval(kWebEngineWarmUpDelay, false, [self](pf::Timer&) {
        auto delegate = self.lock();
        pf::Application& application = pf::Application::sharedApplication();
        if (delegate && application.delegate() == delegate && !application.isTerminated())
            pf::WebView::engine()->warmUp();
    });
    pf::RunLoop::main().addTimer(webEngineWarmUp_, pf::kDefaultRunLoopMode);
}

void AppDelegate::registerWithMessagingApp(pf::Application& application)
{
    // The identifier the messaging app issued to the game is also the scheme of its answers.
    std::string appID = pf::Bundle::mainBundle()->stringSetting("shareAppID");
    if (appID.empty())
        appID = kDefaultShareAppID;
    PLApi::retainAppID(appID);
    // Nothing can reach the game through the scheme before it is registered, so the registrations
    // wait for the first frame: on a first launch they are durable writes (a later launch finds
    // them in place and writes nothing). They run before the kits start.
    application.performAfterFirstFrame([appID] {
        std::string self = pf::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier").stringValue();
        if (!pf::URLSchemeRegistry::registerScheme(appID, self))
            pf::log("Cannot register the scheme %@", appID);
        PLApi::registerApp(appID);
    });
}

bool AppDelegate::application_handleOpenURL(pf::Application& /*application*/, const pf::URL& url)
{
    return PLApi::handleOpenURL_delegate(url, this);
}

bool AppDelegate::application_openURL_sourceApplication_annotation(pf::Application& /*application*/, const pf::URL& url,
                                                                   const std::string& /*sourceApplication*/,
                                                                   const pf::Value& /*annotation*/)
{
    pf::log("from parlo open2:%@", ParloApiUtil::redactedForLog(url.absoluteString()));
    // The first return after a share for coins pays, whatever the share's outcome; the reward and
    // its mark are one write, so it is paid once. A reward that cannot be stored keeps the mark at
    // "1": the next return pays it.
    auto defaults = pf::UserDefaults::standardUserDefaults();
    if (defaults->objectForKey(playViewController::kShareRewardKey).stringValue() == "1"
        && !CoinLedger::change(kShareReward, pf::Dictionary { { playViewController::kShareRewardKey, "2" } }))
        pf::logMessage("the share reward cannot be stored: it is paid at the next return");
    return PLApi::handleOpenURL_delegate(url, this);
}

void AppDelegate::applicationDidBecomeActive(pf::Application& /*application*/)
{
    postUserAction("appactive");
}

void AppDelegate::trackUserAction(const pf::Notification& notification)
{
    std::string action = notification.userInfo["ac"].stringValue();
    StatisticsChannel::sendAction(action, weak_from_this());
    Tally::event_label(action, pf::UserDefaults::standardUserDefaults()->stringForKey(StatisticsChannel::kDeviceKey).stringValue());
}

void AppDelegate::requestFinished(HttpRequest& request)
{
    StatisticsChannel::storeActionReply(StatisticsChannel::replyObject(request.responseString().value_or("")));
}

void AppDelegate::postUserAction(const std::string& action)
{
    pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo(
        kTrackUserActionNotification, nullptr, pf::Value::makeDictionary({ { "ac", pf::Value(action) } }));
}

std::string AppDelegate::offerwallAppID() { return pf::Bundle::mainBundle()->stringSetting("offerwallAppID"); }
std::string AppDelegate::offerwallAppSecret() { return pf::Bundle::mainBundle()->stringSetting("offerwallAppSecret"); }

void AppDelegate::startOfferwall()
{
    LumoConfig::setIsTesting(false);
    LumoConfig::setShouldGetLocation(false);
    LumoConfig::launchWithAppID_appSecret(offerwallAppID(), offerwallAppSecret());
    viewController_->requestWallPages();
    pf::NotificationCenter::defaultCenter().addObserver_selector_name_object(weak_from_this(), &AppDelegate::pointsGotted,
                                                                             kLumoPointsManagerRecivedPointsNotification, nullptr);
    LumoPointsManager::enable();
    LumoSpot::requestSpotADs(false);
    // Points the kit kept before the last run ended unpaid.
    payOfferwallPoints();
}

void AppDelegate::pointsGotted(const pf::Notification& /*notification*/) { payOfferwallPoints(); }

void AppDelegate::payOfferwallPoints()
{
    std::int64_t paid = OfferwallCoins::payGrowth();
    if (paid <= 0)
        return;
    pf::log("当前积分: %d", std::int64_t(LumoPointsManager::pointsRemained()));
    auto alert = pf::AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        "通知", pf::format("获得%@金币", std::to_string(paid)), {}, std::string("好的"), {});
    // Not over a kit's ad, wall or sheet: once that has closed.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    pf::FullScreenClaim::performWhenScreenIsFree([weak, alert] {
        if (weak.lock())
            alert->show();
    });
}
