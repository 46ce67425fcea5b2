#pragma once

#include "app/playViewController.h"
#include "app/widgets/AlertPanel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/HeadlessHost.h"
#include "platform/media/NullAudioDevice.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/store/PaymentQueue.h"
#include "platform/ui/Window.h"
#include "store/PCPurchase.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace play {

// The game screen on the headless host in virtual time, over a plain home screen, with fresh app
// and device home folders under `folder` (removed at the end). Used by the tests, the snapshot
// tool and the benchmark.
class PlayHarness {
public:
    // Long enough for a key's grow and shrink: the row is checked 0.2 s after a tap, and the key
    // takes taps again when its animation is over.
    static constexpr double kTapSettle = 0.45;

    explicit PlayHarness(std::filesystem::path folder) : folder_(std::move(folder))
    {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "app");
        std::filesystem::create_directories(folder_ / "device");
        pf::setAppHomeDirectoryOverride((folder_ / "app").string());
        pf::setDeviceHomeDirectoryOverride((folder_ / "device").string());
        pf::UserDefaults::resetStandardUserDefaults();
        host = std::make_unique<pf::HeadlessHost>();
        window = std::make_shared<pf::Window>();
        home = std::make_shared<pf::ViewController>();
        window->setRootViewController(home);
        window->makeKeyAndVisible();
        observer = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
            "trackUserAction", nullptr, nullptr, [this](const pf::Notification& n) { actions.push_back(n.userInfo["ac"].stringValue()); });
    }

    ~PlayHarness()
    {
        pf::NotificationCenter::defaultCenter().removeObserver(observer);
        closeGame();
        window.reset();
        home.reset();
        host.reset();
        pf::UserDefaults::resetStandardUserDefaults();
        pf::setAppHomeDirectoryOverride("");
        pf::setDeviceHomeDirectoryOverride("");
        std::filesystem::remove_all(folder_);
    }

    static std::shared_ptr<pf::UserDefaults> defaults() { return pf::UserDefaults::standardUserDefaults(); }

    // Points the game's "storeHost" setting at a store ("127.0.0.1:<port>", "" for none).
    static void setStoreHost(const std::string& host)
    {
        std::ofstream(pf::appHomeDirectory() + "/settings.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            << "<key>storeHost</key><string>" << host << "</string></dict></plist>\n";
    }
    // The game against a store, as a launch makes it: the setting, the payment queue read anew from
    // this home, the purchase manager's observer installed.
    static void launchWithStore(const std::string& host)
    {
        setStoreHost(host);
        pf::PaymentQueue::resetDefaultQueue();
        PCPurchase::resetShared();
        PCPurchase::shared()->addTransactionObserver();
    }

    // A quick player's tap lands this long after what it aims at has come to rest.
    static constexpr double kQuickTap = 0.02;

    // Opens a new game screen as the player does, with a tap on the home screen's 开始游戏 (whose
    // action presents it), and returns once its slide has ended, when a quick player taps it.
    std::shared_ptr<playViewController> openGame()
    {
        tapPlay();
        host->advance(pf::ViewController::kModalTransitionDuration + kQuickTap);
        return game;
    }
    // The tap on 开始游戏 alone: the game screen starts its slide.
    void tapPlay()
    {
        if (!playButton) {
            playButton = pf::Button::buttonWithType(pf::ButtonType::Custom);
            playButton->setFrame({ 100, 300, 120, 44 });
            playButton->setTitle_forState("开始游戏", pf::ControlStateNormal);
            playButton->addAction([this](pf::Control&) {
                game = playViewController::create();
                home->presentViewController_animated_completion(game, true);
            }, pf::ControlEventTouchUpInside);
            home->view()->addSubview(playButton);
        }
        game.reset();
        tapView(*playButton);
    }

    void closeGame()
    {
        if (home && home->presentedViewController()) {
            home->dismissViewControllerAnimated_completion(false);
            host->runPending();
        }
        game.reset();
    }

    // A tap on the pad key of a letter ("" for the clear key), then time for the check.
    void tapKey(const std::string& letter)
    {
        tapKeyNoWait(letter);
        host->advance(kTapSettle);
    }
    void tapKeyNoWait(const std::string& letter)
    {
        host->tapViewWithTag(playViewController::kFirstKeyTag + (letter.empty() ? 0 : letter[0] - 'a' + 1));
    }
    void type(const std::vector<std::string>& letters)
    {
        for (const auto& letter : letters)
            tapKey(letter);
    }
    // Types the answer of the level being played.
    void solveLevel() { type(game->fontList()[size_t(game->nowLevel())].letters()); }

    std::shared_ptr<pf::Button> slot(int i) const
    {
        return std::dynamic_pointer_cast<pf::Button>(game->view()->viewWithTag(playViewController::kFirstSlotTag + i));
    }
    std::vector<std::string> slotTitles() const
    {
        std::vector<std::string> titles;
        for (int i = 0; slot(i); ++i)
            titles.push_back(slot(i)->currentTitle());
        return titles;
    }
    std::string labelText(int tag) const
    {
        auto label = std::dynamic_pointer_cast<pf::Label>(game->view()->viewWithTag(tag));
        return label ? label->text() : "<none>";
    }
    bool doneCardShown() const { return game->doneview() && game->doneview()->superview() == game->view(); }
    // The game's dialog on screen, if any.
    std::shared_ptr<AlertPanel> shownAlert() const
    {
        auto alert = AlertPanel::currentAlertView();
        return alert && alert->isVisible() ? alert : nullptr;
    }
    void tapView(const pf::View& view)
    {
        pf::Rect b = view.bounds();
        host->tapAtPoint(pf::HeadlessHost::screenPoint(view, { b.midX(), b.midY() }));
    }
    std::vector<std::string> played() const { return host->audio().played(); }

    std::unique_ptr<pf::HeadlessHost> host;
    std::shared_ptr<pf::Window> window;
    std::shared_ptr<pf::ViewController> home;
    std::shared_ptr<playViewController> game;
    std::shared_ptr<pf::Button> playButton; // the home screen's 开始游戏
    std::vector<std::string> actions;
    pf::NotificationCenter::ObserverToken observer {};

private:
    std::filesystem::path folder_;
};

} // namespace play
