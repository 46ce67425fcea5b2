/*
 * Runs the home screen: it shows the stored level and sound setting, wires the interface file's
 * outlets and actions, and plays a click sound on each tap. State is shared with the game screen
 * through user defaults keys such as the level and the sound switch, and this screen writes the
 * review flag. The screen owns the offer wall and is its delegate. The wall is made in
 * viewDidLoad, so requestWallPages does nothing before that. Failed page requests are retried by
 * the delegate callbacks until a per-page counter reaches kWallAttempts.
 */
#include "app/ViewController.h"

#include "app/AppDelegate.h"
#include "app/CoinLedger.h"
#include "app/playViewController.h"
#include "offerwall/ads/LumoWall.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceConnections.h"
#include "platform/ui/Label.h"


namespace {

// The game screen reads the level and sound keys too, so the stored values must stay as written
// here: "on"/"off" for sound and a decimal string for the level.
constexpr const char* kLevelKey = "nowLevel";
constexpr const char* kSoundKey = "sundstatus";
constexpr const char* kReviewKey = "pingjia";
constexpr const char* kAdShowKey = "adshow";

std::shared_ptr<pf::UserDefaults> defaults()
{
    return pf::UserDefaults::standardUserDefaults();
}

} // namespace

std::shared_ptr<ViewController> ViewController::initWithNibName_bundle(const std::string& nibName,
                                                                       std::shared_ptr<pf::Bundle> bundle)
{
    return std::make_shared<ViewController>(nibName, std::move(bundle));
}

ViewController::ViewController(std::string nibName, std::shared_ptr<pf::Bundle> bundle)
    : pf::ViewController(std::move(nibName), std::move(bundle))
{
}

// The only sound left to release is the last one kept: playAction disposes each earlier one as it
// replaces it.
ViewController::~ViewController()
{
    if (soundID_)
        pf::SystemSound::disposeSystemSoundID(soundID_);
}

// The outlet and action names must match the interface file. homeLevel_ is used without a null
// check in viewDidLoad and viewWillAppear, so the outlet must be connected.
void ViewController::connectInterface(pf::InterfaceConnections& connections)
{
    connections.addOutlet("homeLevel", homeLevel_);
    connections.addAction("play:", this, &ViewController::play);
    connections.addAction("sundSwith:", this, &ViewController::sundSwith);
    connections.addAction("pingjia:", this, &ViewController::pingjia);
    connections.addAction("apptuijian:", this, &ViewController::apptuijian);
    connections.addAction("initADWall", this, &ViewController::initADWall);
}

void ViewController::viewDidLoad()
{
    auto store = defaults();
    pf::Value level = store->stringForKey(kLevelKey);
    // The number counts the levels solved: none on a fresh install.
    homeLevel_->setText(level.isNull() ? "0" : level.string());

    // Without this default, the first tap of the sound switch would compare null with "on", find
    // no match and store "on", so the first tap would change nothing.
    if (store->stringForKey(kSoundKey).isNull())
        store->setObject_forKey(pf::Value("on"), kSoundKey);
    auto soundButton = std::dynamic_pointer_cast<pf::Button>(view()->viewWithTag(kSoundButtonTag));
    // Only an exact "off" shows the off title; any other stored value shows on.
    bool soundOff = store->stringForKey(kSoundKey) == pf::Value("off");
    if (soundButton)
        soundButton->setTitle_forState(soundOff ? kSoundOffTitle : kSoundOnTitle, pf::ControlStateNormal);

    if (store->stringForKey(kReviewKey) == pf::Value("1")) {
        if (auto review = view()->viewWithTag(kReviewButtonTag))
            review->setHidden(true);
    }

    wall_ = LumoWall::init();
    // shared_from_this needs the screen to be owned by a shared_ptr, as initWithNibName_bundle
    // makes it.
    wall_->setDelegate(std::static_pointer_cast<ViewController>(shared_from_this()));

    // Any value other than "2" keeps the interface file's layout, with the extra buttons left as
    // the file has them.
    if (store->stringForKey(kAdShowKey) == pf::Value("2")) {
        for (int tag = kFirstExtraTag; tag <= kLastExtraTag; ++tag) {
            if (auto extra = view()->viewWithTag(tag))
                extra->setHidden(false);
        }
        if (soundButton) {
            soundButton->setFrame({ 211, 415, 86, 40 });
            soundButton->setBackgroundImage_forState(pf::Image::imageNamed("mbtn3.png"), pf::ControlStateNormal);
        }
    }
}

void ViewController::viewWillAppear(bool /*animated*/)
{
    // Read again each time the screen shows, so a level written while the game screen was
    // presented appears. An absent key keeps the label's current text.
    pf::Value level = defaults()->stringForKey(kLevelKey);
    if (!level.isNull())
        homeLevel_->setText(level.string());
}

void ViewController::play(pf::Control& /*sender*/)
{
    playEnterSound();
    presentModalViewController_animated(playViewController::create(), true);
    AppDelegate::postUserAction("play");
}

void ViewController::sundSwith(pf::Control& sender)
{
    playEnterSound();
    auto store = defaults();
    // Only a stored "on" turns sound off; "off" or any other value turns it on.
    bool turnOff = store->stringForKey(kSoundKey) == pf::Value("on");
    store->setObject_forKey(pf::Value(turnOff ? "off" : "on"), kSoundKey);
    // A sender that is not a Button still switches the setting but gets no new title.
    if (auto button = dynamic_cast<pf::Button*>(&sender))
        button->setTitle_forState(turnOff ? kSoundOffTitle : kSoundOnTitle, pf::ControlStateNormal);
}

void ViewController::pingjia(pf::Control& /*sender*/)
{
    playEnterSound();
    // Paid once: the flag goes to disk with the coins, before the store opens and the app may
    // leave the foreground.
    // A reward that cannot be stored leaves the flag unset: it is paid at a later tap.
    if (defaults()->stringForKey(kReviewKey).isNull())
        (void)CoinLedger::change(kReviewReward, pf::Dictionary { { kReviewKey, "1" } });
    // When no URL can be made, the store does not open, but the action is still posted.
    std::string storeHost = pf::Bundle::mainBundle()->stringSetting("storeHost");
    if (auto url = pf::URL::URLWithString("itms-apps://" + storeHost + kReviewPath))
        pf::Application::sharedApplication().openURL(*url);
    AppDelegate::postUserAction("comment");
}

void ViewController::apptuijian(pf::Control& /*sender*/)
{
    playEnterSound();
    if (wall_)
        wall_->showFeaturedApp();
    AppDelegate::postUserAction("clickfeature");
}

void ViewController::initADWall()
{
    playEnterSound();
    pf::log("show wall");
    if (wall_)
        wall_->showOffers();
    AppDelegate::postUserAction("clickwall");
}

void ViewController::requestWallPages()
{
    // Before viewDidLoad, or after setWall with null, there is nothing to ask.
    if (!wall_)
        return;
    wall_->requestOffers(true);
    wall_->requestFeaturedApp(true);
}

void ViewController::didReceiveFeaturedApp(LumoWall& /*wall*/) { pf::log("请求应用推荐完成"); }

void ViewController::didReceiveOffers(LumoWall& /*wall*/) { pf::log("请求应用列表完成"); }

void ViewController::didFailToReceiveFeaturedApp_error(LumoWall& wall, const pf::Error& error)
{
    // The counter includes this failure. Failures 1 and 2 retry; failure 3 reaches 3 and stops.
    // The counter is never reset.
    if (++featuredAppFailures_ >= kWallAttempts) {
        pf::log("请求应用推荐失败");
        return;
    }
    pf::log("请求应用推荐失败，正在重试");
    pf::log("请求应用推荐失败: %@", error.localizedDescription());
    wall.requestFeaturedApp(true);
}

void ViewController::didFailToReceiveOffers_error(LumoWall& wall, const pf::Error& error)
{
    // Counted apart from the featured-app page, so one page's failures do not use up the other's
    // retries.
    if (++offersFailures_ >= kWallAttempts) {
        pf::log("请求应用列表失败");
        return;
    }
    pf::log("请求应用列表失败，正在重试");
    pf::log("请求应用列表失败: %@", error.localizedDescription());
    wall.requestOffers(true);
}

void ViewController::playAction(const std::string& path)
{
    // Checked first, so a muted tap neither creates nor disposes a sound.
    if (defaults()->stringForKey(kSoundKey) == pf::Value("off"))
        return;
    // An empty path, such as a missing resource, replays the sound kept from an earlier call.
    if (!path.empty()) {
        pf::SystemSoundID created = 0;
        if (pf::SystemSound::createSystemSoundID(pf::URL::fileURLWithPath(path), &created) == pf::SystemSound::kSystemSoundNoError) {
            // Each play makes a new sound; the one it replaces is no longer needed.
            if (soundID_)
                pf::SystemSound::disposeSystemSoundID(soundID_);
            soundID_ = created;
        } else {
            pf::log("Failed to create sound ");
        }
    }
    // After a failed creation, the previously kept sound plays again.
    pf::SystemSound::playSystemSound(soundID_);
}

void ViewController::playEnterSound()
{
    // A missing resource becomes an empty path, which playAction treats as "replay the last
    // sound".
    playAction(pf::Bundle::mainBundle()->pathForResource_ofType("enter", "wav").value_or(""));
}
