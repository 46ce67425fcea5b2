#pragma once

#include "offerwall/ads/LumoWallAppModel.h"
#include "offerwall/ads/LumoWallDelegate.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <string>

class LMADWallManager;

// The offer wall the application uses: shows the wall page (apps to install for points) and the
// featured-app page, fetches the same apps as records, and asks for earned points. It holds no
// state of its own: each wall has one engine (LMADWallManager) in the process-wide registry
// (LMADGlobalWallManager) under a key given at creation, and forwards every operation to it.
// Releasing the wall stops the engine's earned-points timer, clears its delegate and wall and
// unregisters it; a request under way then still posts its notification but tells nobody.
// Main thread.
class LumoWall : public std::enable_shared_from_this<LumoWall> {
public:
    using PointsBlock = std::function<void(std::optional<pf::Error> error, const pf::Value& earnedPoints)>;
    static constexpr int kDefaultPageCount = 10;

    // A new wall with its engine registered.
    static std::shared_ptr<LumoWall> init();
    ~LumoWall();

    // Not retained.
    std::shared_ptr<LumoWallDelegate> delegate() const;
    void setDelegate(std::weak_ptr<LumoWallDelegate> delegate);

    void requestFeaturedApp(bool rewarded);
    // Fades the page in (dialog transition 3); NO without a page from an init reply, and while
    // another part of the program holds the screen (pf::FullScreenClaim).
    bool showFeaturedApp() { return showFeaturedApp(3); }
    bool showFeaturedApp(int animation);
    void requestOffers(bool rewarded);
    bool showOffers() { return showOffers(3); }
    bool showOffers(int animation);

    void requestFeaturedAppData(bool rewarded);
    void userInstallFeaturedApp(const LumoWallAppModel& app);
    void requestOffersAppData(bool rewarded) { requestOffersAppData_pageCount(rewarded, kDefaultPageCount); }
    void requestOffersAppData_pageCount(bool rewarded, int pageCount);
    void requestMoreOffersAppData();
    void userInstallOffersApp(const LumoWallAppModel& app);

    void requestEarnedPoints();
    void requestEarnedPoints(PointsBlock block);
    void requestEarnedPointsWithTimeInterval_repeatCount(double seconds, int repeatCount);
    void requestEarnedPointsWithTimeInterval_repeatCount_usingBlock(double seconds, int repeatCount, PointsBlock block);

    // The wall's number in this process, from which its registry key is made (never reused).
    int serial() const { return serial_; }

private:
    // Only init() makes a wall: one made with a live wall's number would unregister that wall's
    // engine when it goes.
    explicit LumoWall(int serial) : serial_(serial) { }
    std::shared_ptr<LMADWallManager> engine() const;
    int serial_;
};
