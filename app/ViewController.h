#pragma once

#include "offerwall/ads/LumoWallDelegate.h"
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
//
// It also holds the offer-wall kit's wall (its delegate), made when the screen loads: both pages,
// the offers and the featured apps, are asked for once the kit is launched (requestWallPages); a
// page that fails is asked again at most twice in the screen's life (which is the process's); the
// two buttons show them.
class ViewController : public pf::ViewController, public LumoWallDelegate {
public:
    static constexpr int kSoundButtonTag = 80001;
    static constexpr int kReviewButtonTag = 5006;
    static constexpr int kFirstExtraTag = 80002;
    static constexpr int kLastExtraTag = 80004;
    static constexpr int kReviewReward = 50;
    static constexpr const char* kSoundOnTitle = "声音：开";
    static constexpr const char* kSoundOffTitle = "声音：关";
    // A page's failures after which it is no longer asked for (the first request and two retries).
    static constexpr int kWallAttempts = 3;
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
    const std::shared_ptr<LumoWall>& wall() const { return wall_; }
    // Asks for the offers page, then the featured-app page (the application delegate, right after
    // the kit's launch, which gives the requests the game's id).
    void requestWallPages();
    void setWall(std::shared_ptr<LumoWall> wall) { wall_ = std::move(wall); }

    // ---- The wall's answers
    void didReceiveFeaturedApp(LumoWall& wall) override;
    void didFailToReceiveFeaturedApp_error(LumoWall& wall, const pf::Error& error) override;
    void didReceiveOffers(LumoWall& wall) override;
    void didFailToReceiveOffers_error(LumoWall& wall, const pf::Error& error) override;

private:
    void playEnterSound();

    std::shared_ptr<pf::Label> homeLevel_;
    pf::SystemSoundID soundID_ = 0;
    std::shared_ptr<LumoWall> wall_;
    // Failures of each page so far.
    int featuredAppFailures_ = 0;
    int offersFailures_ = 0;
};
