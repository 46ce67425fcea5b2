#pragma once

#include "platform/media/SystemSound.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <string>

namespace pf {
class Control;
class Label;
}

// The home screen, from the interface file "ViewController": the level reached, the play button
// (opens a new game screen each time), the sound switch, a one-time coin reward for a store
// review, and three extra buttons the statistics server can switch on ("adshow" = "2", read when
// the screen loads). Controls by tag: 80001 the sound button, 5006 the review button, 80002 to
// 80004 the extra buttons. Main thread only.
class ViewController : public pf::ViewController {
public:
    static constexpr int kSoundButtonTag = 80001;
    static constexpr int kReviewButtonTag = 5006;
    static constexpr int kFirstExtraTag = 80002;
    static constexpr int kLastExtraTag = 80004;
    static constexpr int kReviewReward = 50;
    static constexpr const char* kSoundOnTitle = "声音：开";
    static constexpr const char* kSoundOffTitle = "声音：关";
    // The store's review page of the game, after "itms-apps://" and the store host.
    static constexpr const char* kReviewPath =
        "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=738190254";

    // The screen of the interface file nibName in the bundle (the main bundle when null).
    static std::shared_ptr<ViewController> initWithNibName_bundle(const std::string& nibName, std::shared_ptr<pf::Bundle> bundle);
    ViewController(std::string nibName, std::shared_ptr<pf::Bundle> bundle);
    ~ViewController() override;

    void connectInterface(pf::InterfaceConnections& connections) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Actions of the interface file.
    void play(pf::Control& sender);
    void sundSwith(pf::Control& sender);
    void pingjia(pf::Control& sender);
    void apptuijian(pf::Control& sender);
    void initADWall();

    // Plays the sound file at the path unless sound is switched off ("sundstatus" = "off").
    void playAction(const std::string& path);

    const std::shared_ptr<pf::Label>& homeLevel() const { return homeLevel_; }

private:
    void playEnterSound();

    std::shared_ptr<pf::Label> homeLevel_;
    pf::SystemSoundID soundID_ = 0;
};
