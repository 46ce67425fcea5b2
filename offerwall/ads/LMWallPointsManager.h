#pragma once

#include "offerwall/ads/LMADWallUserAccountHandler.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"

#include <cstdint>
#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class LMWallPointsManager;

// The target of the earned-points query timer: holds the manager weakly, so a forgotten manager
// stops its series.
class LMWallPointsManagerClassmate {
public:
    void tellClassmateToQueryPoints();
    std::weak_ptr<LMWallPointsManager> manager;
    std::shared_ptr<pf::Timer> timer;
    std::uint32_t count = 0;
};

// The host app's points balance, kept in the kit's key-value store with an integrity hash.
//
// Once enabled, each activation of the app starts a series of two earned-points queries (now and
// 45 s later). The points of each newly earned record are added to the balance and announced with
// kLumoPointsManagerRecivedPointsNotification ({"Fresh Points": the sum}). The server sends a
// record again until a query echoes the access key of the reply that carried it, which a lost reply
// or a restart never does; so the kit counts each record ("oid") once: the counted ids (the last
// 1,000) are written in the same key-value write as the balance and its hash, before the
// notification. An id counted in an earlier version's text for it (OneAccountRecord::formerOrderID)
// counts as counted. A change that cannot be written is not made: the balance stays, a spend or reward
// answers false, and earned records are neither counted nor announced (the next query takes them).
// Main thread; the balance may be read from anywhere.
class LMWallPointsManager : public std::enable_shared_from_this<LMWallPointsManager> {
public:
    static constexpr const char* kPointsRemainedKey = "kPointsRemainedKey";
    static constexpr const char* kPointsRemainedHashKey = "kPointsRemainedHashKey";
    static constexpr const char* kCountedOrdersKey = "kPointsCountedOrdersKey";
    static constexpr const char* kRandStringKey = "kLumoPointsRandStringKey";
    static constexpr const char* kReceivedPointsNotification = "kLumoPointsManagerRecivedPointsNotification";
    static constexpr const char* kFreshPointsKey = "Fresh Points";
    static constexpr size_t kCountedOrdersKept = 1000;
    static constexpr double kQueryInterval = 45.0;

    static std::shared_ptr<LMWallPointsManager> sharedInstance();
    // Forgets the instance and its timer (tests: a new process).
    static void resetSharedInstance();

    bool isEnabled() const { return enabled_; }
    void enable();
    bool spendPoints(std::uint32_t amount);
    bool rewardPoints(std::uint32_t amount);
    std::uint32_t pointsRemained() const;
    std::uint32_t points() const;
    void setPoints(std::uint32_t points);
    void query(std::uint32_t count);
    void _queryPointsFromWeb();

    // The integrity hash of a balance.
    static std::string hashOfPoints(std::uint32_t points);
    const std::shared_ptr<LMWallPointsManagerClassmate>& classmate() const { return classmate_; }
    const std::shared_ptr<LMADWallUserAccountHandler>& queryPointsHandler() const { return queryPointsHandler_; }

    ~LMWallPointsManager();

private:
    LMWallPointsManager() = default;
    void load();
    // Stores the balance, its hash and the counted ids in one write; under the lock. When the
    // write fails the balance and the store stay as they were (logged) and false is returned.
    bool store(std::uint32_t points);
    // Adds the sum of the records not counted before; false when the sum was refused.
    void receive(const std::vector<OneAccountRecord>& records);

    mutable std::recursive_mutex mutex_;
    std::uint32_t points_ = 0;
    bool enabled_ = false;
    bool setUp_ = false;
    std::deque<std::string> countedOrders_;
    std::set<std::string> countedSet_;
    std::shared_ptr<LMADWallUserAccountHandler> queryPointsHandler_;
    std::shared_ptr<LMWallPointsManagerClassmate> classmate_;
    pf::NotificationCenter::ObserverToken activeToken_;
};
