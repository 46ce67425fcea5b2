#pragma once

#include "offerwall/SharedLibrary/LMLWebView.h"
#include "offerwall/ads/LMADWallOpenDataHandler.h"
#include "offerwall/ads/LMADWallRequestHandler.h"
#include "offerwall/ads/LMADWallUserAccountHandler.h"
#include "offerwall/ads/LMWallURLConstructor.h"
#include "offerwall/ads/LumoWallDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class LMADWallWebView;
class LumoWall;

// The engine behind one LumoWall: runs the wall server's requests, shows the wall page, carries
// out its installs, pages through the apps as records and runs the earned-points timer.
//
// Every outcome is told twice: first as a notification on the default centre (object null;
// failures carry {"ERROR": errorValue(error)}, apps their archived form, LumoWallAppModel::encode),
// then, while the wall exists, to its delegate. A request with no reply fails with the code 10, a
// reply with a non-zero "c" with that code. Requests under way keep the engine alive; the timer
// holds it weakly and stops when the wall goes. Main thread.
class LMADWallManager : public LMLWebViewDelegate, public std::enable_shared_from_this<LMADWallManager> {
public:
    using PointsBlock = std::function<void(std::optional<pf::Error> error, const pf::Value& earnedPoints)>;
    using Apps = std::vector<std::shared_ptr<LumoWallAppModel>>;

    static constexpr const char* kFeaturedAppNotification = "LUMO_FEATURED_APP_RESPONSE_NOTIFICATION";
    static constexpr const char* kFeaturedAppErrorNotification = "LUMO_FEATURED_APP_RESPONSE_NOTIFICATION_ERROR";
    static constexpr const char* kOffersNotification = "LUMO_OFFERS_RESPONSE_NOTIFICATION";
    static constexpr const char* kOffersErrorNotification = "LUMO_OFFERS_RESPONSE_NOTIFICATION_ERROR";
    static constexpr const char* kFeaturedAppDataNotification = "LUMO_FEATURED_APP_DATA_RESPONSE_NOTIFICATION";
    static constexpr const char* kFeaturedAppDataErrorNotification = "LUMO_FEATURED_APP_DATA_RESPONSE_NOTIFICATION_ERROR";
    static constexpr const char* kOffersAppDataNotification = "LUMO_OFFERS_APP_DATA_RESPONSE_NOTIFICATION";
    static constexpr const char* kOffersAppDataMoreNotification = "LUMO_OFFERS_APP_DATA_MORE_RESPONSE_NOTIFICATION";
    static constexpr const char* kOffersAppDataMoreErrorNotification = "LUMO_OFFERS_APP_DATA_MORE_RESPONSE_NOTIFICATION_ERROR";
    static constexpr const char* kEarnedPointsNotification = "LUMO_EARNED_POINTS_RESPONSE_NOTIFICATION";
    static constexpr const char* kEarnedPointsErrorNotification = "LUMO_EARNED_POINTS_RESPONSE_NOTIFICATION_ERROR";
    static constexpr const char* kWallViewOpenedNotification = "LUMO_WALL_VIEW_OPENED_NOTIFICATION";
    static constexpr const char* kWallViewClosedNotification = "LUMO_WALL_VIEW_CLOSED_NOTIFICATION";
    static constexpr const char* kErrorKey = "ERROR";
    static constexpr const char* kFeaturedAppKey = "Featured App";
    static constexpr const char* kOffersAppKey = "Offers App";
    static constexpr const char* kEarnedPointsKey = "Earned Points";

    // Handler tags.
    static constexpr int kFeaturedAppPageTag = 9;
    static constexpr int kFeaturedAppDataTag = 99;
    static constexpr int kOffersPageTag = 999;
    static constexpr int kOffersDataTag = 9999;
    static constexpr int kUserAccountTag = 99999;
    static constexpr double kPageTimeout = 60.0;
    // How long an install waits for the page's install callback to have run before the store
    // sheet or link follows: a page that holds its process gets no longer.
    static constexpr double kInstallCallbackWait = 0.25;

    static std::shared_ptr<LMADWallManager> wallManager();
    LMADWallManager();
    ~LMADWallManager() override;

    // An error as notifications carry it: {"domain", "code", "userInfo"}.
    static pf::Value errorValue(const pf::Error& error);
    // The error of a failed request: the reply's code when one came, the kit's own error (a reply
    // that does not parse), else the code 10 (no reply).
    static pf::Error requestFailure(const std::shared_ptr<LMAdWallData>& reply, const std::optional<pf::Error>& error);

    // Not retained.
    std::shared_ptr<LumoWallDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LumoWallDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<LumoWall> wall() const { return wall_.lock(); }
    // Also takes the wall's registry key (kept after the wall is cleared).
    void setWall(const std::shared_ptr<LumoWall>& wall);
    const std::string& wallKey() const { return wallKey_; }

    // ---- Pages
    void requestFeaturedApp(bool rewarded);
    bool showFeaturedApp(int animation);
    void requestOffers(bool rewarded);
    bool showOffers(int animation);

    // ---- Records
    void requestFeaturedAppData(bool rewarded);
    void fetchFeaturedAppData();
    void userInstallFeaturedAppWithData(const LumoWallAppModel& app);
    void requestOffersAppData_pageCount(bool rewarded, int pageCount);
    void fetchOffersAppData();
    void requestMoreOffersAppData();
    void userInstallOffersAppWithData(const LumoWallAppModel& app);

    // ---- Install: the handler of the tag reports it, then the app is opened, shown or linked.
    void userInstallApp_tag(const LumoWallAppModel& app, int tag);
    void _installApp_tag(const LumoWallAppModel& app, int tag);

    // ---- Earned points (nothing while the points balance is enabled)
    void requestEarnedPoints() { requestEarnedPoints(nullptr); }
    void requestEarnedPoints(PointsBlock block) { requestEarnedPointsWithTimeInterval_repeatCount_usingBlock(0, 1, std::move(block)); }
    void requestEarnedPointsWithTimeInterval_repeatCount(double seconds, int repeatCount)
    {
        requestEarnedPointsWithTimeInterval_repeatCount_usingBlock(seconds, repeatCount, nullptr);
    }
    void requestEarnedPointsWithTimeInterval_repeatCount_usingBlock(double seconds, int repeatCount, PointsBlock block);
    void stopQueryUserAccountTimer();
    void _queryUserAccount();

    // ---- The wall page's reports
    void lmWebViewDidFinishLoad(LMLWebView& webView) override;
    void adDialogViewDidAppear(LMLDialogView& dialog) override;
    void adDialogViewDidDisappear(LMLDialogView& dialog) override;

    // ---- State (tests)
    const std::shared_ptr<LMADWallRequestHandler>& featuredAppPageHandler() const { return featuredAppPage_; }
    const std::shared_ptr<LMADWallRequestHandler>& featuredAppDataHandler() const { return featuredAppData_; }
    const std::shared_ptr<LMADWallRequestHandler>& offersPageHandler() const { return offersPage_; }
    const std::shared_ptr<LMADWallRequestHandler>& offersDataHandler() const { return offersData_; }
    const std::shared_ptr<LMADWallOpenDataHandler>& featuredAppOpenDataHandler() const { return featuredAppOpenData_; }
    const std::shared_ptr<LMADWallOpenDataHandler>& offersOpenDataHandler() const { return offersOpenData_; }
    const std::shared_ptr<LMADWallUserAccountHandler>& userAccountHandler() const { return userAccount_; }
    const std::shared_ptr<pf::Timer>& queryTimer() const { return queryTimer_; }
    int repeatCount() const { return repeatCount_; }
    int repeatMaxCount() const { return repeatMaxCount_; }
    const std::shared_ptr<LMADWallWebView>& wallView() const { return wallView_; }
    const std::string& installCallback() const { return installCallback_; }
    // Install reports sent whose app has not yet been opened, shown or linked.
    int installsUnderWay() const { return installsUnderWay_; }

private:
    void setUp();
    void requestPage(const std::shared_ptr<LMADWallRequestHandler>& handler, bool rewarded, bool featured);
    bool showPage(const std::shared_ptr<LMADWallRequestHandler>& handler, int animation);
    const std::shared_ptr<LMADWallRequestHandler>& installHandlerForTag(int tag) const;
    void fetchOffersFailed(const pf::Error& error);
    // Posts, then tells the delegate (while the wall exists).
    void report(const char* name, const pf::Value& userInfo, const std::function<void(LumoWallDelegate&, LumoWall&)>& tell);
    void reportError(const char* name, const pf::Error& error, const std::function<void(LumoWallDelegate&, LumoWall&)>& tell);

    std::shared_ptr<LMWallURLConstructor> URLConstructor_;
    std::shared_ptr<LMADWallRequestHandler> featuredAppPage_, featuredAppData_, offersPage_, offersData_;
    std::shared_ptr<LMADWallOpenDataHandler> featuredAppOpenData_, offersOpenData_;
    std::shared_ptr<LMADWallUserAccountHandler> userAccount_;
    int repeatMaxCount_ = 0;
    int repeatCount_ = 0;
    std::shared_ptr<pf::Timer> queryTimer_;
    PointsBlock pointsBlock_;
    std::shared_ptr<LMADWallWebView> wallView_;
    std::string installCallback_;
    int installsUnderWay_ = 0;
    std::weak_ptr<LumoWallDelegate> delegate_;
    std::weak_ptr<LumoWall> wall_;
    std::string wallKey_;
    pf::NotificationCenter::ObserverToken stopToken_;
};
