/*
 * Keeps one lazily made, process-wide tracker that loads the previous session from LMLKeyValue,
 * starts timing the current one, and saves it when the app resigns or terminates and after each
 * location attempt. A fix goes through the platform location manager; both delegate callbacks end
 * in finish, which records the coordinates, stops updates, saves, and hands the outcome to the
 * stored completion. Sessions are archived as records with fixed keys and decoded strictly.
 */
#include "offerwall/SharedLibrary/LMLGlobalTracking.h"

#include "offerwall/SharedLibrary/LMLKeyValue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"

#include <atomic>
#include <mutex>

namespace {

// Guards the creation and reset of the single instance.
std::mutex instanceMutex;
std::shared_ptr<LMLGlobalTracking>& instanceSlot()
{
    static std::shared_ptr<LMLGlobalTracking> instance;
    return instance;
}
// Atomic because locationAvailableInProcess may be read from any thread.
std::atomic<bool> anyFixSucceeded { false };

} // namespace

pf::Value LMLTrackingData::encode() const
{
    // Wrapping the fields in a record named kClassName lets decode reject archives of other
    // classes.
    return pf::ArchivedObject { kClassName,
                                pf::Dictionary { { kBeginTimeKey, beginTime }, { kEndTimeKey, endTime },
                                                 { kLatitudeKey, latitude }, { kLongitudeKey, longitude } } }
        .toValue();
}

std::optional<LMLTrackingData> LMLTrackingData::decode(const pf::Value& value)
{
    // A null value, such as an absent key, returns nothing without a log line, unlike the
    // malformed cases below.
    if (value.isNull())
        return std::nullopt;
    std::optional<pf::ArchivedObject> object = pf::ArchivedObject::fromValue(value);
    if (!object || object->className != kClassName) {
        pf::log("<ERROR>: %@", "stored session is not a tracking record");
        return std::nullopt;
    }
    LMLTrackingData data;
    // The two arrays pair each field with its key; a missing or non-numeric field aborts the whole
    // decode, so a partial record is never returned.
    double* fields[] = { &data.beginTime, &data.endTime, &data.latitude, &data.longitude };
    const char* keys[] = { kBeginTimeKey, kEndTimeKey, kLatitudeKey, kLongitudeKey };
    for (int i = 0; i < 4; ++i) {
        const pf::Value* field = object->fields.find(keys[i]);
        if (!field || !field->isNumber()) {
            pf::log("<ERROR>: %@", pf::format("tracking record without a number under %@", keys[i]));
            return std::nullopt;
        }
        *fields[i] = field->doubleValue();
    }
    return data;
}

std::string LMLTrackingData::description() const
{
    // The parts are joined with no separator between them.
    return pf::format("BeginTime: %@", pf::Date(beginTime).description()) + pf::format("EndTime: %@", pf::Date(endTime).description())
        + pf::format("Latitude: %f", latitude) + pf::format("Longitude: %f", longitude);
}

std::shared_ptr<LMLGlobalTracking> LMLGlobalTracking::currentTracking()
{
    std::lock_guard lock(instanceMutex);
    if (!instanceSlot()) {
        // Plain new because the constructor is private; the shared_ptr must own the object before
        // start, whose weak_from_this needs it.
        std::shared_ptr<LMLGlobalTracking> tracking(new LMLGlobalTracking());
        // start runs inside the lock before the instance is published, so no caller sees a tracker
        // without its previous session or observers.
        tracking->start();
        instanceSlot() = tracking;
    }
    return instanceSlot();
}

void LMLGlobalTracking::resetSharedInstance()
{
    std::lock_guard lock(instanceMutex);
    instanceSlot().reset();
    // The flag is cleared as well, so a reset looks like a fresh process.
    anyFixSucceeded = false;
}

bool LMLGlobalTracking::locationAvailableInProcess() { return anyFixSucceeded; }

LMLGlobalTracking::LMLGlobalTracking() = default;

LMLGlobalTracking::~LMLGlobalTracking()
{
    auto& center = pf::NotificationCenter::defaultCenter();
    center.removeObserver(resignToken_);
    center.removeObserver(terminateToken_);
    if (manager_)
        manager_->stopUpdatingLocation();
}

void LMLGlobalTracking::start()
{
    // The previous coordinates seed the current ones, so a run whose fix fails or never happens
    // still saves the last known position.
    if (std::optional<LMLTrackingData> previous = LMLTrackingData::decode(LMLKeyValue::objectForKey(kStoreKey))) {
        last_ = *previous;
        current_.latitude = previous->latitude;
        current_.longitude = previous->longitude;
    }
    current_.beginTime = pf::Clock::now();
    shouldLocated_ = pf::Bundle::mainBundle()->settingForKey(kLocationSetting).boolValue();

    // The blocks hold only a weak pointer, so the notification center never keeps the tracker
    // alive.
    std::weak_ptr<LMLGlobalTracking> weakSelf = weak_from_this();
    auto save = [weakSelf](const pf::Notification&) {
        if (auto self = weakSelf.lock())
            self->saveSession();
    };
    auto& center = pf::NotificationCenter::defaultCenter();
    resignToken_ = center.addObserverForName_object_queue_usingBlock(pf::kApplicationWillResignActiveNotification, nullptr, nullptr, save);
    terminateToken_ = center.addObserverForName_object_queue_usingBlock(pf::kApplicationWillTerminateNotification, nullptr, nullptr, save);
}

void LMLGlobalTracking::updateLocationWithCompletion(std::function<void(bool)> completion)
{
    // A second request while one runs returns without calling its completion; the first request's
    // completion stays the one that will be called.
    if (locating_)
        return;
    // The manager is made once; after that, requests go ahead even if shouldLocated has since been
    // turned off.
    if (shouldLocated_ && !manager_) {
        manager_ = pf::LocationManager::create();
        manager_->setDelegate(weak_from_this());
        manager_->setDesiredAccuracy(pf::LocationManager::kAccuracyKilometer);
        // Kilometre accuracy with a 1000 m filter asks only for a coarse position.
        manager_->setDistanceFilter(1000.0);
        manager_->startUpdatingLocation();
    }
    if (!manager_) {
        if (completion)
            completion(false);
        return;
    }
    locating_ = true;
    // Updates are started on every request because finish stops them after each attempt.
    manager_->startUpdatingLocation();
    completion_ = std::move(completion);
}

void LMLGlobalTracking::finish(bool success, std::optional<pf::Location> location)
{
    locating_ = false;
    if (success) {
        locationAvailable_ = true;
        anyFixSucceeded = true;
        current_.latitude = location ? location->latitude : 0;
        current_.longitude = location ? location->longitude : 0;
    } else {
        // On failure the coordinates go back to the previous session's, not to an earlier fix in
        // this run: a success at (10, 20) followed by a failure saves the values in last_.
        current_.latitude = last_.latitude;
        current_.longitude = last_.longitude;
    }
    if (manager_)
        manager_->stopUpdatingLocation();
    saveSession();
    // The completion is moved out and cleared before it is called, so a block that starts a new
    // request keeps that request's new completion.
    std::function<void(bool)> completion = std::move(completion_);
    completion_ = nullptr;
    if (completion)
        completion(success);
}

void LMLGlobalTracking::locationManager_didUpdateToLocation_fromLocation(pf::LocationManager&, const pf::Location& newLocation,
                                                                         const std::optional<pf::Location>&)
{
    // The first update ends the request; oldLocation is not used.
    finish(true, newLocation);
}

void LMLGlobalTracking::locationManager_didFailWithError(pf::LocationManager&, const pf::Error&) { finish(false, std::nullopt); }

void LMLGlobalTracking::saveSession()
{
    // endTime is stamped at every save, so the stored session ends at the last resign, termination
    // or fix.
    current_.endTime = pf::Clock::now();
    LMLKeyValue::setObject_forKey(current_.encode(), kStoreKey);
    LMLKeyValue::synchronize();
}
