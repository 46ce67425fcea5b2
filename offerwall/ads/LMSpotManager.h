#pragma once

#include "offerwall/ads/LMADWallOpenDataHandler.h"
#include "offerwall/ads/LMADWallRequestHandler.h"
#include "offerwall/ads/LumoWallAppModel.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class LumoWall;
class LMSpotManager;

// The target of the spot manager's delayed refetch, so that a pending refetch can be cancelled by
// target. The refetch holds it weakly: a dropped manager (and its classmate) never fetches again.
class LMSpotManagerClassmate {
public:
    bool isRewarded = false;
    void tellClassmateToRequestSpotADs();
};

// The engine behind LumoSpot. After the kit's launch report it asks the wall server for the
// featured-app open data, prefetches the apps' spot pictures into the kit's cache on a serial
// queue of its own, refetches on a delay (120 s after a failure, else at the nearest expiry, at
// least 1200 s and at most 7200 s later; one refetch pending at most), and shows a random app
// whose picture is cached. Main thread, except the prefetch.
class LMSpotManager : public std::enable_shared_from_this<LMSpotManager> {
public:
    using Apps = std::vector<std::shared_ptr<LumoWallAppModel>>;
    static constexpr double kRetryDelay = 120.0;
    static constexpr double kMinimumDelay = 1200.0;
    static constexpr double kMaximumDelay = 7200.0;
    static constexpr const char* kRefetchAction = "tellClassmateToRequestSpotADs";

    static std::shared_ptr<LMSpotManager> sharedInstance();
    // Forgets the instance, its observer and its pending refetch, and waits for its picture
    // prefetch to stop (tests: a new process).
    static void resetSharedInstance();
    ~LMSpotManager();

    bool isRewarded() const { return isRewarded_; }
    // YES makes the manager's own wall (once) and has it request the offers, for the more-points button.
    void setIsRewarded(bool rewarded);
    void requestSpotADs();
    void _requestSpotADs();
    void _launchInitRequestSent(const pf::Notification& notification);
    void _prepareForNextRequest(double delay);
    void _fetchSpotImageFromWeb();
    void finishFetchFeaturedAppData_error(std::shared_ptr<LMAdWallAppData> reply, std::optional<pf::Error> error);

    std::shared_ptr<LumoWallAppModel> getRandomADOfType(int type);
    std::shared_ptr<LumoWallAppModel> chooseDifferentAD(const std::shared_ptr<LumoWallAppModel>& ad);
    int validADCount();
    // A random cached app in a spot view; when none comes up (none cached, or the screen is held by
    // a browser, dialog or full-screen ad: pf::FullScreenClaim) the block runs at once and the
    // answer is NO.
    bool showSpotOfType_dismiss(int type, std::function<void()> dismiss);
    void _spotTapped(const LumoWallAppModel& app);

    void _spotTappedNotification(const pf::Notification& notification);
    void _spotMoreButtonPressedNotification(const pf::Notification& notification);
    void _spotShowActionNotification(const pf::Notification& notification);

    const Apps& ads() const { return ads_; }
    const std::shared_ptr<LMADWallRequestHandler>& wallRequestHandler() const { return wallRequestHandler_; }
    const std::shared_ptr<LumoWall>& wall() const { return wall_; }
    const std::shared_ptr<LMSpotManagerClassmate>& classmate() const { return classmate_; }
    // The delay of the last scheduled refetch (0 before any).
    double scheduledDelay() const { return scheduledDelay_; }
    // How many refetches were scheduled (one per fetch outcome).
    int scheduledCount() const { return scheduledCount_; }
    // Whether the picture of the app is in the cache.
    static bool isSpotCached(const LumoWallAppModel& app);

    LMSpotManager();

private:
    void setUp();

    Apps ads_;
    std::shared_ptr<LMADWallRequestHandler> wallRequestHandler_;
    std::shared_ptr<LMADWallOpenDataHandler> openDataHandler_;
    bool isRewarded_ = false;
    std::shared_ptr<LumoWall> wall_;
    std::shared_ptr<LMSpotManagerClassmate> classmate_ = std::make_shared<LMSpotManagerClassmate>();
    std::vector<pf::NotificationCenter::ObserverToken> tokens_;
    std::optional<pf::NotificationCenter::ObserverToken> launchToken_;
    double scheduledDelay_ = 0;
    int scheduledCount_ = 0;
    // The pictures are fetched here, one after another; the prefetch stops at the next picture once
    // the flag is set.
    std::shared_ptr<pf::DispatchQueue> fetchQueue_ = pf::DispatchQueue::createSerial("spot pictures");
    std::shared_ptr<std::atomic<bool>> fetchStopped_ = std::make_shared<std::atomic<bool>>(false);
};
