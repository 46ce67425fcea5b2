#include "app/AppDelegate.h"

#include "app/StatisticsChannel.h"
#include "app/ViewController.h"
#include "app/widgets/SharedUDID.h"
#include "platform/foundation/NotificationCenter.h"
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
