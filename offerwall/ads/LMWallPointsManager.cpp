/*
 * Keeps the host app's points balance across launches and adds the points the wall server reports
 * as earned. enable sets things up once: a per-install random string for the hash, the stored
 * balance and counted order ids, the query handler, and an observer that starts a query series
 * each time the app becomes active. The classmate's repeating timer drives each query. Each reply
 * goes through receive, which drops records by order id once counted and commits the balance and
 * counted ids together through store. mutex_ guards the balance and the counted ids, and a failed
 * disk write rolls the store back.
 */
#include "offerwall/ads/LMWallPointsManager.h"

#include "offerwall/SharedLibrary/LMLAppInfo.h"
#include "offerwall/SharedLibrary/LMLKeyValue.h"
#include "offerwall/SharedLibrary/Tool/LMLDataToolkit.h"
#include "offerwall/ads/LMEncipheredURL.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"

#include <iterator>
#include <limits>

namespace {
std::mutex instanceMutex;
// A function-local static, so the slot exists on first use; instanceMutex guards every read and
// swap of it.
std::shared_ptr<LMWallPointsManager>& instanceSlot()
{
    static std::shared_ptr<LMWallPointsManager> instance;
    return instance;
}
} // namespace

std::shared_ptr<LMWallPointsManager> LMWallPointsManager::sharedInstance()
{
    std::lock_guard lock(instanceMutex);
    auto& slot = instanceSlot();
    // Uses new rather than make_shared because the constructor is private.
    if (!slot)
        slot.reset(new LMWallPointsManager());
    return slot;
}

void LMWallPointsManager::resetSharedInstance()
{
    std::shared_ptr<LMWallPointsManager> old;
    {
        std::lock_guard lock(instanceMutex);
        // The old instance is released after the lock is dropped, so its destructor runs outside
        // instanceMutex. That destructor removes the observer and stops the timer.
        old.swap(instanceSlot());
    }
}

LMWallPointsManager::~LMWallPointsManager()
{
    // A zero id means enable never registered the observer.
    if (activeToken_.id != 0)
        pf::NotificationCenter::defaultCenter().removeObserver(activeToken_);
    if (classmate_ && classmate_->timer)
        classmate_->timer->invalidate();
}

std::string LMWallPointsManager::hashOfPoints(std::uint32_t points)
{
    std::string identifier = LMLAppInfo::identifier();
    // The identifier's last character, read as a signed char, scales the balance. An identifier
    // ending in 'p' (112) with 10 points gives 1120, which is then hashed with the identifier and
    // the stored random string. An empty identifier uses the balance itself.
    std::int64_t number = identifier.empty() ? std::int64_t(points) : std::int64_t(static_cast<signed char>(identifier.back())) * points;
    std::string rand = pf::UserDefaults::standardUserDefaults()->stringForKey(kRandStringKey).stringValue();
    return LMLDataToolkit::md5HexDigest(std::to_string(number) + identifier + rand);
}

void LMWallPointsManager::enable()
{
    // enabled_ is set on every call, but the setup below runs only on the first.
    enabled_ = true;
    if (setUp_)
        return;
    setUp_ = true;
    auto defaults = pf::UserDefaults::standardUserDefaults();
    // The random string is created once per install and then kept. A different string would make
    // every stored hash mismatch, and load would discard the balance.
    if (!defaults->stringForKey(kRandStringKey).isString()) {
        defaults->setObject_forKey(pf::Value(lml_random_string(5)), kRandStringKey);
        defaults->synchronize();
    }
    load();
    // The handler is created before classmate_, and query refuses to run without classmate_, so no
    // query reaches a missing handler.
    queryPointsHandler_ = std::make_shared<LMADWallUserAccountHandler>();
    std::weak_ptr<LMWallPointsManager> weak = weak_from_this();
    activeToken_ = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
        pf::kApplicationDidBecomeActiveNotification, nullptr, nullptr, [weak](const pf::Notification&) {
            if (auto manager = weak.lock())
                manager->query(2);
        });
    classmate_ = std::make_shared<LMWallPointsManagerClassmate>();
    classmate_->manager = weak;
}

void LMWallPointsManager::load()
{
    std::lock_guard lock(mutex_);
    // Reset first so a reload starts from nothing; a missing or mismatched balance leaves 0.
    points_ = 0;
    countedOrders_.clear();
    countedSet_.clear();
    // The orders counted stay counted whatever becomes of the balance: a balance discarded for a bad
    // hash must not make the server's records count again.
    // Held here: a range over the array of a temporary would outlive the value.
    const pf::Value counted = LMLKeyValue::objectForKey(kCountedOrdersKey);
    // Duplicate and non-string entries in the stored list are skipped, keeping the deque and the
    // set in step.
    for (const pf::Value& order : counted.array())
        if (order.isString() && countedSet_.insert(order.string()).second)
            countedOrders_.push_back(order.string());
    pf::Value stored = LMLKeyValue::objectForKey(kPointsRemainedKey);
    pf::Value hash = LMLKeyValue::objectForKey(kPointsRemainedHashKey);
    // Either key absent means no usable balance: 0 is kept and nothing is removed.
    if (stored.isNull() || hash.isNull())
        return;
    std::uint32_t points = std::uint32_t(stored.uint64Value());
    if (!stored.isNumber() || !hash.isString() || hash.string() != hashOfPoints(points)) {
        // A mismatched hash removes both keys, so the next start finds no balance rather than the
        // rejected one.
        LMLKeyValue::removeObjectForKey(kPointsRemainedKey);
        LMLKeyValue::removeObjectForKey(kPointsRemainedHashKey);
        LMLKeyValue::synchronize();
        return;
    }
    points_ = points;
}

std::uint32_t LMWallPointsManager::points() const
{
    std::lock_guard lock(mutex_);
    return points_;
}

void LMWallPointsManager::setPoints(std::uint32_t points)
{
    std::lock_guard lock(mutex_);
    store(points);
}

bool LMWallPointsManager::store(std::uint32_t points)
{
    const char* keys[] = { kPointsRemainedKey, kPointsRemainedHashKey, kCountedOrdersKey };
    // Snapshots all three keys so that a failed synchronize can put each one back, or remove it if
    // it was absent.
    pf::Value before[std::size(keys)];
    for (size_t i = 0; i < std::size(keys); ++i)
        before[i] = LMLKeyValue::objectForKey(keys[i]);
    pf::Array orders(countedOrders_.begin(), countedOrders_.end());
    LMLKeyValue::setObject_forKey(pf::Value(points), kPointsRemainedKey);
    LMLKeyValue::setObject_forKey(pf::Value(hashOfPoints(points)), kPointsRemainedHashKey);
    // An empty counted list is removed rather than stored as an empty array.
    if (orders.empty())
        LMLKeyValue::removeObjectForKey(kCountedOrdersKey);
    else
        LMLKeyValue::setObject_forKey(pf::Value(std::move(orders)), kCountedOrdersKey);
    if (LMLKeyValue::synchronize()) {
        // The in-memory balance changes only once the write has reached disk.
        points_ = points;
        return true;
    }
    // Not on disk, so not done: the store holds what it held, and a later write of the store
    // cannot carry the change to disk either.
    for (size_t i = 0; i < std::size(keys); ++i) {
        if (before[i].isNull())
            LMLKeyValue::removeObjectForKey(keys[i]);
        else
            LMLKeyValue::setObject_forKey(before[i], keys[i]);
    }
    pf::log("LMWallPointsManager: the balance of %u points cannot be written; it stays at %u", points, points_);
    return false;
}

bool LMWallPointsManager::spendPoints(std::uint32_t amount)
{
    if (!enabled_)
        return false;
    std::lock_guard lock(mutex_);
    // A spend larger than the balance is refused without touching the store.
    if (points_ < amount)
        return false;
    return store(points_ - amount);
}

bool LMWallPointsManager::rewardPoints(std::uint32_t amount)
{
    if (!enabled_)
        return false;
    std::lock_guard lock(mutex_);
    std::uint64_t sum = std::uint64_t(points_) + amount;
    // The cap excludes the top value itself: 4,294,967,290 plus 5 is refused, while plus 4 is
    // stored.
    if (sum >= 4294967295ull)
        return false;
    return store(std::uint32_t(sum));
}

std::uint32_t LMWallPointsManager::pointsRemained() const { return enabled_ ? points() : 0; }

void LMWallPointsManager::query(std::uint32_t count)
{
    if (!enabled_ || count == 0 || !classmate_)
        return;
    // A new call restarts the series: the old timer stops, and count is replaced rather than added
    // to.
    classmate_->count = count;
    if (classmate_->timer)
        classmate_->timer->invalidate();
    std::weak_ptr<LMWallPointsManagerClassmate> weak = classmate_;
    classmate_->timer = pf::Timer::timerWithTimeInterval(kQueryInterval, true, [weak](pf::Timer&) {
        if (auto classmate = weak.lock())
            classmate->tellClassmateToQueryPoints();
    });
    pf::RunLoop::main().addTimer(classmate_->timer);
    // fire runs the first query now. With count 2, the repeat 45 s later brings count to 0 and
    // stops the timer.
    classmate_->timer->fire();
}

void LMWallPointsManagerClassmate::tellClassmateToQueryPoints()
{
    auto owner = manager.lock();
    // The manager is gone, so the series ends here instead of repeating.
    if (!owner) {
        if (timer)
            timer->invalidate();
        timer.reset();
        return;
    }
    owner->_queryPointsFromWeb();
    if (count > 0)
        --count;
    if (count == 0 && timer) {
        timer->invalidate();
        timer.reset();
    }
}

void LMWallPointsManager::_queryPointsFromWeb()
{
    std::weak_ptr<LMWallPointsManager> weak = weak_from_this();
    queryPointsHandler_->sendQueryRequestWithCompletion([weak](std::shared_ptr<LMAdWallPointsData> reply, std::optional<pf::Error> error) {
        auto manager = weak.lock();
        // Failed, empty or non-zero-coded replies are dropped without a log; the next query asks
        // again.
        if (!manager || error || !reply || reply->code() != 0 || !reply->detail)
            return;
        manager->receive(*reply->detail);
    });
}

void LMWallPointsManager::receive(const std::vector<OneAccountRecord>& records)
{
    std::int64_t sum = 0;
    std::vector<std::string> fresh;
    {
        std::lock_guard lock(mutex_);
        for (const OneAccountRecord& record : records) {
            // A record without an order id cannot be recognised again, so its points are added on
            // every reply that carries it.
            if (record.orderID.empty()) {
                pf::log("LMWallPointsManager: a points record without an order id (%lld points) is counted each time it is sent",
                    static_cast<long long>(record.points));
            } else {
                // A record is skipped when it was already counted under its current or former id,
                // or when it repeats within this same reply.
                if (countedSet_.count(record.orderID) || (!record.formerOrderID.empty() && countedSet_.count(record.formerOrderID))
                    || std::find(fresh.begin(), fresh.end(), record.orderID) != fresh.end())
                    continue;
                fresh.push_back(record.orderID);
            }
            // Points are whole 64-bit numbers: the sum saturates, and a sum beyond the balance's
            // range is refused below rather than cut to fit.
            if (__builtin_add_overflow(sum, record.points, &sum))
                sum = record.points < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        }
        // With nothing positive to add, there is no store and no notification.
        if (sum < 1)
            return;
        std::uint64_t total = std::uint64_t(points_) + std::uint64_t(sum);
        // A disabled manager, or a total at or beyond the cap, skips the store; control still
        // reaches the notification below.
        if (enabled_ && total < 4294967295ull) {
            const std::deque<std::string> countedBefore = countedOrders_;
            for (const std::string& order : fresh) {
                countedOrders_.push_back(order);
                countedSet_.insert(order);
            }
            // Trims ids beyond the newest 1,000 from both the deque and the set, so an id that old
            // would count again if resent.
            while (countedOrders_.size() > kCountedOrdersKept) {
                countedSet_.erase(countedOrders_.front());
                countedOrders_.pop_front();
            }
            if (!store(std::uint32_t(total))) {
                // Neither counted nor announced: the server sends the records again, and they are
                // taken then.
                countedOrders_ = countedBefore;
                // The set is rebuilt from the restored deque so that both hold the same ids.
                countedSet_ = std::set<std::string>(countedBefore.begin(), countedBefore.end());
                pf::log("LMWallPointsManager: %lld earned points are taken at a later query", static_cast<long long>(sum));
                return;
            }
        }
    }
    // Posted outside the lock, carrying the sum of fresh points, not the new balance.
    pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo(
        kReceivedPointsNotification, nullptr, pf::Value::makeDictionary({ { kFreshPointsKey, std::uint64_t(sum) } }));
}
