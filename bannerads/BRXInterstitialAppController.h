#pragma once

#include "bannerads/BRXDelegateManager.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <vector>

namespace pf {
class Image;
class ImageView;
class View;
class Window;
}

// The application-open splash: takes the window over (its subviews and root view controller are put
// aside, the status bar hidden, the launch image shown), waits for the interstitial up to its
// time-out, shows it, and gives the window back as it was once the ad fails, times out or is
// dismissed. It keeps itself alive until then. Portrait only.
class BRXInterstitialAppController : public pf::ViewController, public BRXInterstitialDelegate {
public:
    static std::shared_ptr<BRXInterstitialAppController> initWithWindow_image_timeout_interstitial(
        const std::shared_ptr<pf::Window>& window, const std::shared_ptr<pf::Image>& image, int timeoutSeconds,
        const std::shared_ptr<BRXInterstitial>& interstitial);
    ~BRXInterstitialAppController() override;

    void interstitialDidReceiveAd(BRXInterstitial& interstitial) override;
    void interstitial_didFailToReceiveAdWithError(BRXInterstitial& interstitial, const pf::Error& error) override;
    void interstitialWillDismissScreen(BRXInterstitial& interstitial) override;
    void timeout();
    void removeSelfAsDelegate();
    void restoreWindowAndRelease();

    bool shouldAutorotateToInterfaceOrientation(pf::InterfaceOrientation orientation) override
    {
        return orientation == pf::InterfaceOrientation::Portrait;
    }
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return pf::kInterfaceOrientationMaskPortrait; }
    bool hasTimeoutTimer() const { return timeout_ != nullptr; }
    const std::shared_ptr<pf::ImageView>& imageView() const { return imageView_; }

private:
    void stopTimer();

    std::shared_ptr<BRXInterstitial> interstitial_;
    std::shared_ptr<BRXInterstitialAppController> self_; // alive until the window is given back
    std::weak_ptr<pf::Window> window_;
    std::vector<std::shared_ptr<pf::View>> storedUserViews_;
    std::shared_ptr<pf::ImageView> imageView_;
    std::shared_ptr<pf::Timer> timeout_;
    bool hideStatusBar_ = false;
    std::shared_ptr<pf::ViewController> originalRootViewController_;
};
