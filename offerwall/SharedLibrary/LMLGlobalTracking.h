#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/location/LocationManager.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// One usage session: its begin and end (seconds since 1970) and the position last known in it.
// Archived as the record "LMLTrackingData" with one double field per value.
struct LMLTrackingData {
    static constexpr const char* kClassName = "LMLTrackingData";
    static constexpr const char* kBeginTimeKey = "kAdStatSavedDataBeginTimeKey";
    static constexpr const char* kEndTimeKey = "kAdStatSavedDataEndTimeKey";
    static constexpr const char* kLatitudeKey = "kAdStatSavedDataLatitudeKey";
    static constexpr const char* kLongitudeKey = "kAdStatSavedDataLongitudeKey";

    double beginTime = 0;
    double endTime = 0;
    double latitude = 0;
    double longitude = 0;

    pf::Value encode() const;
    // Nothing (with a log line) for anything but a record of this class with four numbers.
    static std::optional<LMLTrackingData> decode(const pf::Value& value);
    std::string description() const;
    bool operator==(const LMLTrackingData&) const = default;
};

// Remembers the previous usage session and measures this one, with an optional one-shot location
// fix. The session is saved under "kGlobalTrackingDataKey" of LMLKeyValue after every fix and
// whenever the app resigns or ends, so a run without a fix is remembered too. Location stays off
// until the setting "offerwallLocationEnabled" (or setShouldLocated) turns it on. Main thread.
class LMLGlobalTracking : public pf::LocationManagerDelegate, public std::enable_shared_from_this<LMLGlobalTracking> {
public:
    static constexpr const char* kStoreKey = "kGlobalTrackingDataKey";
    static constexpr const char* kLocationSetting = "offerwallLocationEnabled";

    static std::shared_ptr<LMLGlobalTracking> currentTracking();
    // Forgets the instance (tests: a new process).
    static void resetSharedInstance();
    // Whether a fix has succeeded in this process; any thread.
    static bool locationAvailableInProcess();

    ~LMLGlobalTracking() override;

    // Asks for one fix; the block hears the outcome. Ignored (the block never called) while a fix
    // runs; without location the block hears NO at once.
    void updateLocationWithCompletion(std::function<void(bool success)> completion);

    double lastBeginTime() const { return last_.beginTime; }
    double lastEndTime() const { return last_.endTime; }
    double lastLatitude() const { return last_.latitude; }
    double lastLongitude() const { return last_.longitude; }
    double currentBeginTime() const { return current_.beginTime; }
    double currentEndTime() const { return current_.endTime; }
    double currentLatitude() const { return current_.latitude; }
    double currentLongitude() const { return current_.longitude; }
    bool shouldLocated() const { return shouldLocated_; }
    void setShouldLocated(bool value) { shouldLocated_ = value; }
    bool isLocating() const { return locating_; }
    bool isLocationAvailable() const { return locationAvailable_; }

    // Stores this session (its end: now) as the next launch's previous session.
    void saveSession();

    void locationManager_didUpdateToLocation_fromLocation(pf::LocationManager& manager, const pf::Location& newLocation,
                                                          const std::optional<pf::Location>& oldLocation) override;
    void locationManager_didFailWithError(pf::LocationManager& manager, const pf::Error& error) override;

private:
    LMLGlobalTracking();
    void start();
    void finish(bool success, std::optional<pf::Location> location);

    LMLTrackingData last_;
    LMLTrackingData current_;
    std::shared_ptr<pf::LocationManager> manager_;
    bool shouldLocated_ = false;
    bool locating_ = false;
    bool locationAvailable_ = false;
    std::function<void(bool)> completion_;
    pf::NotificationCenter::ObserverToken resignToken_, terminateToken_;
};
