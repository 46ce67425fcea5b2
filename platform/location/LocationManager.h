#pragma once

#include "platform/foundation/Error.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace pf {

class LocationManager;

// A position fix: degrees, the radius of uncertainty in metres, and when it was taken (pf::Clock).
struct Location {
    double latitude = 0;
    double longitude = 0;
    double horizontalAccuracy = 0;
    double timestamp = 0;
};

// Receives a manager's fixes and failures, on the run loop of the thread that started updating.
class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void locationManager_didUpdateToLocation_fromLocation(LocationManager& manager, const Location& newLocation,
                                                                  const std::optional<Location>& oldLocation) = 0;
    virtual void locationManager_didFailWithError(LocationManager& manager, const Error& error) = 0;
};

// Where fixes come from. Linux has no positioning service, so by default there is none and every
// start fails at once; tests and hosts that have one install a source.
class LocationSource {
public:
    // Either a fix or an error.
    using Report = std::function<void(std::optional<Location> fix, std::optional<Error> error)>;
    virtual ~LocationSource() = default;
    // Begins delivering reports for a manager; each report must reach `report` (from any thread:
    // the manager hands it to the right run loop). Returns an id for stop().
    virtual std::uint64_t start(Report report) = 0;
    virtual void stop(std::uint64_t id) = 0;
};

// Asks for the device's position. Main thread (or one thread with a running run loop) only.
class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    static constexpr const char* kErrorDomain = "kCLErrorDomain";
    static constexpr long kErrorLocationUnknown = 0;
    static constexpr long kErrorDenied = 1;
    static constexpr double kAccuracyKilometer = 1000;
    static constexpr double kDistanceFilterNone = -1;

    static std::shared_ptr<LocationManager> create();
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) { delegate_ = std::move(delegate); }
    double desiredAccuracy() const { return desiredAccuracy_; }
    void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }
    double distanceFilter() const { return distanceFilter_; }
    void setDistanceFilter(double metres) { distanceFilter_ = metres; }

    // Starts (or keeps) updating; without a source the delegate hears kErrorLocationUnknown on the
    // next pass of the current run loop. A fix closer than the distance filter to the last one
    // delivered since this start is not reported.
    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdating() const { return updating_; }
    std::optional<Location> location() const { return last_; }

    // Whether a source exists. Set one for the process (null: none, the Linux default).
    static bool locationServicesEnabled();
    static void setSource(std::shared_ptr<LocationSource> source);

private:
    LocationManager() = default;
    void deliver(std::optional<Location> fix, std::optional<Error> error);

    std::weak_ptr<LocationManagerDelegate> delegate_;
    double desiredAccuracy_ = 0;
    double distanceFilter_ = kDistanceFilterNone;
    bool updating_ = false;
    std::uint64_t generation_ = 0;            // reports of an earlier start are dropped
    std::shared_ptr<LocationSource> source_;  // the source of the current start
    std::uint64_t sourceId_ = 0;
    std::optional<Location> last_;
    std::optional<Location> lastThisRun_; // the filter's reference: the first fix of a run always counts
};

// A source tests drive by hand: every started manager receives what fix() and fail() report.
class InjectedLocationSource : public LocationSource {
public:
    std::uint64_t start(Report report) override;
    void stop(std::uint64_t id) override;
    void fix(const Location& location);
    void fail(const Error& error);
    size_t activeCount() const;

private:
    void send(std::optional<Location> fix, std::optional<Error> error);
    mutable std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, Report> reports_;
};

} // namespace pf
