/*
 * Tests LocationManager against a process-wide location source set with setSource. With no source,
 * starting fails; with an InjectedLocationSource, the test pushes fixes and failures in by hand.
 * Reports reach the delegate only when runPending runs a pass of the current run loop, never
 * inside the call that made them. A Recorder delegate turns each report into a string holding its
 * whole-degree latitude or its error code, and TearDown clears the source so no test inherits
 * another's.
 */
#include "platform/location/LocationManager.h"

#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pf::Location;
using pf::LocationManager;

class Recorder : public pf::LocationManagerDelegate {
public:
    void locationManager_didUpdateToLocation_fromLocation(LocationManager&, const Location& newLocation,
                                                          const std::optional<Location>&) override
    {
        // Latitude is cut to whole degrees, so a fix at 60.001 would also read "fix 60".
        events.push_back("fix " + std::to_string(static_cast<int>(newLocation.latitude)));
    }
    void locationManager_didFailWithError(LocationManager&, const pf::Error& error) override
    {
        events.push_back("fail " + std::to_string(error.code));
    }
    std::vector<std::string> events;
};

// One pass of the default mode with a 0 timeout runs what is queued without waiting.
void runPending() { pf::RunLoop::current().runInMode(pf::kDefaultRunLoopMode, 0, false); }

class LocationManagerTest : public ::testing::Test {
protected:
    void TearDown() override { LocationManager::setSource(nullptr); }
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(LocationManagerTest, WithoutASourceEveryStartFailsOnTheNextPass)
{
    // With no source set, services report as disabled.
    EXPECT_FALSE(LocationManager::locationServicesEnabled());
    auto manager = LocationManager::create();
    manager->setDelegate(recorder);
    manager->startUpdatingLocation();
    EXPECT_TRUE(recorder->events.empty()); // never inside the call
    runPending();
    // The start failure carries error code 0.
    EXPECT_EQ(recorder->events, std::vector<std::string>({ "fail 0" }));
}

TEST_F(LocationManagerTest, AnInjectedSourceReachesTheDelegateUntilStopped)
{
    auto source = std::make_shared<pf::InjectedLocationSource>();
    LocationManager::setSource(source);
    auto manager = LocationManager::create();
    manager->setDelegate(recorder);
    manager->setDistanceFilter(1000);
    manager->startUpdatingLocation();
    // Starting registers the manager with the source; the stop below takes it away again.
    EXPECT_EQ(source->activeCount(), 1u);

    source->fix({ 60.0, 25.0, 10, 0 });
    source->fix({ 60.001, 25.0, 10, 0 }); // about 111 m away: under the filter
    // A whole degree north is about 111 km, well past the 1000 m filter, so it is reported.
    source->fix({ 61.0, 25.0, 10, 0 });
    source->fail(pf::Error::make(LocationManager::kErrorDomain, LocationManager::kErrorDenied, "denied"));
    runPending();
    // The 111 m fix is filtered out. The denied error arrives as code 1, after the two fixes, in
    // the order pushed.
    EXPECT_EQ(recorder->events, std::vector<std::string>({ "fix 60", "fix 61", "fail 1" }));

    manager->stopUpdatingLocation();
    EXPECT_EQ(source->activeCount(), 0u);
    // Pushed after the stop, so no new event is expected.
    source->fix({ 62.0, 25.0, 10, 0 });
    runPending();
    EXPECT_EQ(recorder->events.size(), 3u);
}

TEST_F(LocationManagerTest, AReportQueuedBeforeStopIsDropped)
{
    auto source = std::make_shared<pf::InjectedLocationSource>();
    LocationManager::setSource(source);
    auto manager = LocationManager::create();
    manager->setDelegate(recorder);
    manager->startUpdatingLocation();
    source->fix({ 60.0, 25.0, 10, 0 });
    // Stopping before the pass drops the fix that is already queued.
    manager->stopUpdatingLocation();
    runPending();
    EXPECT_TRUE(recorder->events.empty());
}

} // namespace
