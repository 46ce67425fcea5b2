#include "app/AppDelegate.h"

#include "app/OfferwallCoins.h"
#include "app/StatisticsChannel.h"
#include "app/ViewController.h"
#include "app/widgets/SharedUDID.h"
#include "offerwall/ads/LumoConfig.h"
#include "offerwall/ads/LumoPointsManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/AlertView.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "store/PCPurchase.h"

bool AppDelegate::application_didFinishLaunchingWithOptions(pf::Application& /*application*/, const pf::Value& /*options*/)
{
    window_ = std::make_shared<pf::Window>(pf::Screen::mainScreen().bounds());
    viewController_ = ViewController::initWithNibName_bundle("ViewController", nullptr);
    window_->setRootViewController(viewController_);
    window_->makeKeyAndVisible();

    auto defaults = pf::UserDefaults::standardUserDefaults();
    if (defaults->objectForKey(StatisticsChannel::kDeviceKey).isNull()) {
        std::string device = SharedUDID::value();
        defaults->setObject_forKey(pf::Value(device), StatisticsChannel::kDeviceKey);
        StatisticsChannel::sendRegistration(device, weak_from_this());
    }

    pf::NotificationCenter::defaultCenter().addObserver_selector_name_object(
        weak_from_this(), &AppDelegate::trackUserAction, kTrackUserActionNotification, nullptr);
    postUserAction("appstart");

    startOfferwall();

    // Purchases left unfinished by an earlier run come back to this observer.
    PCPurchase::shared()->addTransactionObserver();
    return true;
}

void AppDelegate::applicationDidBecomeActive(pf::Application& /*application*/)
{
    postUserAction("appactive");
}

void AppDelegate::trackUserAction(const pf::Notification& notification)
{
    StatisticsChannel::sendAction(notification.userInfo["ac"].stringValue(), weak_from_this());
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
    pf::NotificationCenter::defaultCenter().addObserver_selector_name_object(weak_from_this(), &AppDelegate::pointsGotted,
                                                                             kLumoPointsManagerRecivedPointsNotification, nullptr);
    LumoPointsManager::enable();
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
    alert->show();
}
