#pragma once

#include "offerwall/SharedLibrary/LMLUIView.h"
#include "offerwall/ads/LumoWallDelegate.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {
class Timer;
}
class LMADWallBanner;
class LumoWall;

// What the wall banner shows, 320 x 50: it asks its wall for the offers page and for the first page
// of the offers list (10 apps), and once the list came shows its apps one by one, changing every
// 15 seconds (the first at once) with a 0.3 s cross-fade. An app whose icon cannot be fetched is
// skipped for that tick. A failed or empty list leaves it blank. The timer and the icon jobs hold
// the component weakly: released (or told willDestroy), it stops. Main thread.
class LMADWallComponent : public LMLUIView, public LumoWallDelegate {
public:
    static constexpr double kTickInterval = 15.0;
    static constexpr double kTransitionDuration = 0.3;
    static constexpr int kBannerTag = 50;
    static constexpr int kPageCount = 10;
    static constexpr const char* kDefaultUnit = "奖励";

    // Null without a wall.
    static std::shared_ptr<LMADWallComponent> initWithWall_isRewarded_unit(std::shared_ptr<LumoWall> wall, bool rewarded,
                                                                          const std::optional<std::string>& unit);
    LMADWallComponent();
    ~LMADWallComponent() override;

    // Stops the cycle (the timer is invalidated).
    void willDestroy();

    void didReceiveOffersAppData_offersApp(LumoWall& wall, const std::vector<std::shared_ptr<LumoWallAppModel>>& apps) override;
    void didFailToReceiveOffersAppData_error(LumoWall& wall, const pf::Error& error) override;

    // Shows the next app: a new banner filled off the main thread, slid in when its icon came.
    void _tick();
    // Fades the banner in over the one shown; then it is the component's one subview.
    void _slideTo(const std::shared_ptr<LMADWallBanner>& banner);

    const std::shared_ptr<LumoWall>& wall() const { return wall_; }
    bool isRewarded() const { return rewarded_; }
    const std::string& unit() const { return unit_; }
    const std::shared_ptr<pf::Timer>& timer() const { return timer_; }
    int currentIndex() const { return currentIndex_; }
    const std::vector<std::shared_ptr<LumoWallAppModel>>& apps() const { return apps_; }
    // The banner on show (tag 50), if any.
    std::shared_ptr<LMADWallBanner> shownBanner() const;

private:
    std::shared_ptr<LMADWallComponent> self();
    void setTimer(std::shared_ptr<pf::Timer> timer);

    std::shared_ptr<LumoWall> wall_;
    bool rewarded_ = false;
    std::string unit_;
    std::shared_ptr<pf::Timer> timer_;
    int currentIndex_ = 0;
    std::vector<std::shared_ptr<LumoWallAppModel>> apps_;
    // Banners whose icons are being fetched: kept here, so that they go with the component.
    std::vector<std::shared_ptr<LMADWallBanner>> filling_;
};
