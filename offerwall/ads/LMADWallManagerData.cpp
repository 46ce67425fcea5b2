// The wall engine's apps as records (featured app, offers pages) and its earned-points queries.
#include "offerwall/ads/LMADWallManager.h"

#include "offerwall/ads/LMRequestError.h"
#include "offerwall/ads/LMWallPointsManager.h"
#include "offerwall/ads/LumoWall.h"

namespace {

// Each app is archived with encode, in list order; an empty list gives an empty array, so the key
// is still present.
pf::Value appsValue(const LMADWallManager::Apps& apps)
{
    pf::Array array;
    for (const auto& app : apps)
        array.push_back(app->encode());
    return pf::Value(std::move(array));
}

} // namespace

// ---- Featured app

void LMADWallManager::requestFeaturedAppData(bool rewarded)
{
    // Records come in two steps: the init reply's content URL becomes the open-data handler's
    // base, then fetchFeaturedAppData fetches the apps from it.
    featuredAppData_->isRewarded = rewarded;
    auto self = shared_from_this();
    featuredAppData_->sendInitRequestWithCompletion([self](std::shared_ptr<LMAdWallRequestData> reply, std::optional<pf::Error> error) {
        if (reply && reply->code() == 0) {
            // A reply without contentURL sets an empty base URL, and the fetch still runs.
            self->featuredAppOpenData_->setBaseURL(reply->contentURL.value_or(""));
            self->fetchFeaturedAppData();
            return;
        }
        pf::Error failure = requestFailure(reply, error);
        self->reportError(kFeaturedAppDataErrorNotification, failure,
                          [&failure](LumoWallDelegate& d, LumoWall& w) { d.didFailToReceiveFeaturedAppData_error(w, failure); });
    });
}

void LMADWallManager::fetchFeaturedAppData()
{
    auto self = shared_from_this();
    featuredAppOpenData_->fetchOpenAppDataWithCompletion([self](std::shared_ptr<LMAdWallAppData> reply, std::optional<pf::Error> error) {
        // Only the first app is reported; any others in the reply are dropped.
        if (reply && reply->code() == 0 && reply->appsArray && !reply->appsArray->empty()) {
            std::shared_ptr<LumoWallAppModel> app = reply->appsArray->front();
            self->report(kFeaturedAppDataNotification, pf::Value::makeDictionary({ { kFeaturedAppKey, app->encode() } }),
                         [&app](LumoWallDelegate& d, LumoWall& w) { d.didReceiveFeaturedAppData_appModel(w, app); });
            return;
        }
        // A reply without apps fails with its code, 0.
        pf::Error failure = requestFailure(reply, error);
        self->reportError(kFeaturedAppDataErrorNotification, failure,
                          [&failure](LumoWallDelegate& d, LumoWall& w) { d.didFailToReceiveFeaturedAppData_error(w, failure); });
    });
}

// ---- Offers pages

void LMADWallManager::requestOffersAppData_pageCount(bool rewarded, int pageCount)
{
    offersData_->isRewarded = rewarded;
    // pageCount is stored on the shared open-data handler, so later requestMoreOffersAppData calls
    // keep using it.
    offersOpenData_->pageCount = pageCount;
    auto self = shared_from_this();
    offersData_->sendInitRequestWithCompletion([self](std::shared_ptr<LMAdWallRequestData> reply, std::optional<pf::Error> error) {
        if (reply && reply->code() == 0) {
            self->offersOpenData_->setBaseURL(reply->contentURL.value_or(""));
            self->fetchOffersAppData();
            return;
        }
        // An init failure goes to the delegate only, the same as a failed first page.
        self->fetchOffersFailed(requestFailure(reply, error));
    });
}

// No new init is sent: the next page uses the base URL and page index left by earlier fetches.
void LMADWallManager::requestMoreOffersAppData() { fetchOffersAppData(); }

void LMADWallManager::fetchOffersAppData()
{
    auto self = shared_from_this();
    offersOpenData_->fetchOpenAppDataWithCompletion([self](std::shared_ptr<LMAdWallAppData> reply, std::optional<pf::Error> error) {
        if (!reply || reply->code() != 0) {
            pf::Error failure = requestFailure(reply, error);
            // pageIndex values below 2 count as the first page, and 2 and up as more pages. A
            // failure does not advance the index, so a retry asks for the same page.
            if (self->offersOpenData_->pageIndex < 2)
                self->fetchOffersFailed(failure);
            else
                self->reportError(kOffersAppDataMoreErrorNotification, failure,
                                  [&failure](LumoWallDelegate& d, LumoWall& w) { d.didFailToReceiveMoreOffersAppData_error(w, failure); });
            return;
        }
        // A page without apps is handed on as an empty list.
        Apps apps = reply->appsArray.value_or(Apps());
        pf::Value info = pf::Value::makeDictionary({ { kOffersAppKey, appsValue(apps) } });
        if (self->offersOpenData_->pageIndex < 2)
            self->report(kOffersAppDataNotification, info,
                         [&apps](LumoWallDelegate& d, LumoWall& w) { d.didReceiveOffersAppData_offersApp(w, apps); });
        else
            self->report(kOffersAppDataMoreNotification, info,
                         [&apps](LumoWallDelegate& d, LumoWall& w) { d.didReceiveMoreOffersAppData_offersApp(w, apps); });
        // The index advances only on success, after both reports have gone out.
        self->offersOpenData_->pageIndex += 1;
    });
}

// The set-up or the first page failed: the delegate only (no notification of its own).
void LMADWallManager::fetchOffersFailed(const pf::Error& error)
{
    // Unlike report, nothing is posted here; both the wall and the delegate must still exist.
    auto wall = wall_.lock();
    auto delegate = delegate_.lock();
    if (wall && delegate)
        delegate->didFailToReceiveOffersAppData_error(*wall, error);
}

// ---- Earned points

void LMADWallManager::requestEarnedPointsWithTimeInterval_repeatCount_usingBlock(double seconds, int repeatCount, PointsBlock block)
{
    // The points balance queries by itself when it is on.
    if (LMWallPointsManager::sharedInstance()->isEnabled())
        return;
    // A new request replaces the earlier block and restarts the count. The earlier timer is
    // stopped first, so only one query timer is kept.
    pointsBlock_ = std::move(block);
    stopQueryUserAccountTimer();
    repeatMaxCount_ = repeatCount;
    repeatCount_ = 0;
    // The timer holds the engine weakly: a released wall's timer does nothing and is stopped.
    std::weak_ptr<LMADWallManager> weak = shared_from_this();
    // The timer repeats unless repeatCount is 1. E.g. 30 s with a count of 3 queries now (fire),
    // at 30 s and at 60 s, when the count reaches 3 and the timer stops. With a count of 0 the
    // count never matches, so it repeats until stopped.
    queryTimer_ = pf::Timer::scheduledTimerWithTimeInterval(seconds, repeatCount != 1, [weak](pf::Timer& timer) {
        if (auto self = weak.lock())
            self->_queryUserAccount();
        else
            timer.invalidate();
    });
    // A local copy is kept because the fired query can stop the timer and empty queryTimer_ while
    // fire is still running.
    auto timer = queryTimer_;
    timer->fire();
}

void LMADWallManager::stopQueryUserAccountTimer()
{
    if (!queryTimer_)
        return;
    // queryTimer_ is already empty when invalidate runs, so any re-entry finds no timer to stop
    // again.
    auto timer = std::move(queryTimer_);
    queryTimer_.reset();
    timer->invalidate();
}

void LMADWallManager::_queryUserAccount()
{
    auto self = shared_from_this();
    userAccount_->sendQueryRequestWithCompletion([self](std::shared_ptr<LMAdWallPointsData> reply, std::optional<pf::Error> error) {
        // The block is read when the reply arrives, so if a newer request has replaced it, the
        // newer block gets this reply.
        PointsBlock block = self->pointsBlock_;
        if (reply && reply->code() == 0) {
            pf::Array records;
            // A reply with no detail yields an empty list and is still reported as a success.
            if (reply->detail)
                for (const auto& record : *reply->detail)
                    records.push_back(record.toOpenDictionary());
            pf::Value earned(std::move(records));
            self->report(kEarnedPointsNotification, pf::Value::makeDictionary({ { kEarnedPointsKey, earned } }),
                         [&earned](LumoWallDelegate& d, LumoWall& w) { d.didReceiveEarnedPoints_info(w, earned); });
            if (block)
                block(std::nullopt, earned);
            return;
        }
        pf::Error failure = requestFailure(reply, error);
        self->reportError(kEarnedPointsErrorNotification, failure,
                          [&failure](LumoWallDelegate& d, LumoWall& w) { d.didFailToReceiveEarnedPoints_error(w, failure); });
        // On failure the block gets the error and a null value.
        if (block)
            block(failure, pf::Value());
    });
    // Queries are counted when sent, not when answered, so the timer may stop before any reply
    // arrives.
    repeatCount_ += 1;
    if (repeatCount_ == repeatMaxCount_)
        stopQueryUserAccountTimer();
}
