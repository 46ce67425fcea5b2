/*
 * Shares one process-wide location source among managers. A start takes the installed source and
 * registers a report callback, which posts each fix or error to the starting thread's run loop.
 * There, deliver applies the distance filter and tells the delegate. A generation counter, bumped
 * by every start and stop, discards reports queued for an earlier run. InjectedLocationSource
 * keeps its callbacks by id and passes each fix or failure to all of them.
 */
#include "platform/location/LocationManager.h"

#include "platform/foundation/RunLoop.h"

#include <cmath>

namespace pf {

namespace {

// Guards the installed source, which setSource may replace from any thread.
std::mutex sourceMutex;
std::shared_ptr<LocationSource>& installedSource()
{
    static std::shared_ptr<LocationSource> source;
    return source;
}

// Great-circle distance in metres.
double distanceBetween(const Location& a, const Location& b)
{
    constexpr double kEarthRadius = 6371000.0;
    constexpr double kRadians = M_PI / 180.0;
    const double dLat = (b.latitude - a.latitude) * kRadians;
    const double dLon = (b.longitude - a.longitude) * kRadians;
    // The haversine of the central angle between the two points.
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2)
        + std::cos(a.latitude * kRadians) * std::cos(b.latitude * kRadians) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // The clamp keeps rounding from pushing asin's argument above 1. Two points one degree of
    // latitude apart give about 111,195 m.
    return 2 * kEarthRadius * std::asin(std::sqrt(std::min(1.0, h)));
}

} // namespace

std::shared_ptr<LocationManager> LocationManager::create()
{
    // The constructor is private, so plain new is used. The manager is owned by a shared_ptr from
    // the start, which weak_from_this and shared_from_this need.
    return std::shared_ptr<LocationManager>(new LocationManager());
}

LocationManager::~LocationManager()
{
    if (source_)
        source_->stop(sourceId_);
}

bool LocationManager::locationServicesEnabled()
{
    std::lock_guard lock(sourceMutex);
    return installedSource() != nullptr;
}

void LocationManager::setSource(std::shared_ptr<LocationSource> source)
{
    std::lock_guard lock(sourceMutex);
    installedSource() = std::move(source);
}

void LocationManager::startUpdatingLocation()
{
    // A second start keeps the current run, its filter reference and its generation.
    if (updating_)
        return;
    updating_ = true;
    lastThisRun_.reset();
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<LocationManager> weakSelf = weak_from_this();
    std::weak_ptr<RunLoop> weakLoop = RunLoop::currentShared();
    // The report may run on any thread. It touches only the captured weak pointers and values and
    // leaves the rest to the loop. When that loop is gone, the report is dropped.
    auto report = [weakSelf, generation, weakLoop](std::optional<Location> fix, std::optional<Error> error) {
        if (auto target = weakLoop.lock())
            target->perform([weakSelf, generation, fix, error] {
                auto self = weakSelf.lock();
                // The check runs on the loop's thread. With start (generation 1), stop (2) and
                // start (3), a fix queued during the first run sees 3 ≠ 1 and is dropped.
                if (self && self->updating_ && self->generation_ == generation)
                    self->deliver(fix, error);
            });
    };
    {
        std::lock_guard lock(sourceMutex);
        // The source is taken under the lock, so a later setSource does not change this run.
        source_ = installedSource();
    }
    if (source_)
        sourceId_ = source_->start(report);
    else
        report(std::nullopt, Error::make(kErrorDomain, kErrorLocationUnknown, "No location source on this device"));
}

void LocationManager::stopUpdatingLocation()
{
    if (!updating_)
        return;
    updating_ = false;
    // Reports already queued are discarded, even if a new start follows before they run.
    ++generation_;
    if (source_)
        source_->stop(sourceId_);
    source_.reset();
}

void LocationManager::deliver(std::optional<Location> fix, std::optional<Error> error)
{
    auto delegate = delegate_.lock();
    // This keeps the manager alive until deliver returns.
    auto self = shared_from_this(); // the delegate may drop its manager while told
    if (fix) {
        // Only a positive filter applies, so kDistanceFilterNone and 0 deliver every fix. With a
        // 100 m filter, a fix 50 m from the reference is dropped, and the reference does not move.
        if (lastThisRun_ && distanceFilter_ > 0 && distanceBetween(*lastThisRun_, *fix) < distanceFilter_)
            return;
        // last_ survives stops, so the first fix of a new run reports the previous run's last fix
        // as its old location.
        const std::optional<Location> old = last_;
        last_ = fix;
        lastThisRun_ = fix;
        if (delegate)
            delegate->locationManager_didUpdateToLocation_fromLocation(*this, *fix, old);
    } else if (delegate) {
        // A report with neither a fix nor an error arrives as kErrorLocationUnknown with an empty
        // message.
        delegate->locationManager_didFailWithError(*this, error.value_or(Error::make(kErrorDomain, kErrorLocationUnknown, "")));
    }
}

std::uint64_t InjectedLocationSource::start(Report report)
{
    std::lock_guard lock(mutex_);
    // Ids start at 1 and only grow, so a stopped id is never handed out again.
    reports_[nextId_] = std::move(report);
    return nextId_++;
}

void InjectedLocationSource::stop(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    reports_.erase(id);
}

void InjectedLocationSource::fix(const Location& location) { send(location, std::nullopt); }

void InjectedLocationSource::fail(const Error& error) { send(std::nullopt, error); }

size_t InjectedLocationSource::activeCount() const
{
    std::lock_guard lock(mutex_);
    return reports_.size();
}

void InjectedLocationSource::send(std::optional<Location> fix, std::optional<Error> error)
{
    // The callbacks are copied under the lock and called outside it, so a report that starts or
    // stops a manager cannot block on mutex_.
    std::vector<Report> reports;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, report] : reports_)
            reports.push_back(report);
    }
    for (auto& report : reports)
        report(fix, error);
}

} // namespace pf
