/*
 * Tests location tracking and the ordered operation queue. The tracking tests check three things:
 * a location request is answered once, the session's begin and end times and last position survive
 * a restart through LMLKeyValue under LMLGlobalTracking::kStoreKey, and damaged records read as
 * zeros. The fixture injects a location source that tests drive by hand with fix and fail.
 * runMainLoop delivers the answers queued on the main run loop, and restart() lets currentTracking
 * read what the previous run stored. The queue tests check serial execution in the order added,
 * even from several threads, and the background task taken while work is pending.
 */
#include "offerwall/SharedLibrary/LMLGlobalTracking.h"
#include "offerwall/SharedLibrary/LMLKeyValue.h"
#include "offerwall/SharedLibrary/Tool/LMLOrderedOperationQueue.h"
#include "tests/offerwall/SharedLibrary/KitFixture.h"

#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"

#include <atomic>
#include <future>
#include <chrono>
#include <thread>

namespace {

using pf::LocationManager;

class LMLGlobalTrackingTest : public tk::test::KitFixture {
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        // Installed after the base setup and removed after the base teardown, so the tracking
        // object only ever sees this test's source.
        LocationManager::setSource(source);
    }
    void TearDown() override
    {
        KitFixture::TearDown();
        LocationManager::setSource(nullptr);
    }
    // One pass of the main run loop with a zero timeout, enough to run the answers the location
    // callbacks queued.
    void runMainLoop() { pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0, false); }
    // Writes the record as the stored session and saves it, then restarts so the next
    // currentTracking reads it as the previous session.
    void storePrevious(const LMLTrackingData& data)
    {
        LMLKeyValue::setObject_forKey(data.encode(), LMLGlobalTracking::kStoreKey);
        LMLKeyValue::synchronize();
        restart();
    }

    std::shared_ptr<pf::InjectedLocationSource> source = std::make_shared<pf::InjectedLocationSource>();
};

TEST_F(LMLGlobalTrackingTest, LocationIsOffUntilTurnedOnAndThenAnsweredOnce)
{
    auto tracking = LMLGlobalTracking::currentTracking();
    EXPECT_FALSE(tracking->shouldLocated());
    std::vector<bool> outcomes;
    tracking->updateLocationWithCompletion([&](bool ok) { outcomes.push_back(ok); });
    EXPECT_EQ(outcomes, std::vector<bool>({ false })); // at once, and nothing else happens
    // With locating off, the request never starts the source.
    EXPECT_EQ(source->activeCount(), 0u);

    tracking->setShouldLocated(true);
    tracking->updateLocationWithCompletion([&](bool ok) { outcomes.push_back(ok); });
    // A request with locating on starts the source and stays open until a fix or failure arrives.
    EXPECT_TRUE(tracking->isLocating());
    tracking->updateLocationWithCompletion([&](bool) { ADD_FAILURE() << "a second request while locating is never answered"; });
    source->fix({ 60.17, 24.94, 100, 0 });
    // The fix is answered through the main run loop, so the outcome appears only after this pass.
    runMainLoop();
    EXPECT_EQ(outcomes, std::vector<bool>({ false, true }));
    EXPECT_FALSE(tracking->isLocating());
    EXPECT_TRUE(tracking->isLocationAvailable());
    EXPECT_TRUE(LMLGlobalTracking::locationAvailableInProcess());
    EXPECT_DOUBLE_EQ(tracking->currentLatitude(), 60.17);
    // After the one answer the source has no active updates left.
    EXPECT_EQ(source->activeCount(), 0u); // updating stopped
}

TEST_F(LMLGlobalTrackingTest, AFailedFixKeepsThePreviousPositionAndSavesTheSession)
{
    // Fields are begin, end, latitude and longitude, as the checks below read back: 100, 200, 31.2
    // and 121.5.
    storePrevious({ 100, 200, 31.2, 121.5 });
    // Moves the clock on so this run's begin time differs from the stored one.
    pf::Clock::advance(50);
    auto tracking = LMLGlobalTracking::currentTracking();
    EXPECT_EQ(tracking->lastBeginTime(), 100);
    EXPECT_EQ(tracking->lastEndTime(), 200);
    EXPECT_EQ(tracking->currentBeginTime(), pf::Clock::now());
    tracking->setShouldLocated(true);
    bool outcome = true;
    tracking->updateLocationWithCompletion([&](bool ok) { outcome = ok; });
    source->fail(pf::Error::make(LocationManager::kErrorDomain, LocationManager::kErrorDenied, "denied"));
    runMainLoop();
    EXPECT_FALSE(outcome);
    EXPECT_FALSE(tracking->isLocationAvailable());
    // With no fix, the current position falls back to the stored one.
    EXPECT_DOUBLE_EQ(tracking->currentLatitude(), 31.2);
    EXPECT_DOUBLE_EQ(tracking->currentLongitude(), 121.5);

    const double begin = tracking->currentBeginTime();
    // The failed fix saved the session, so the next run sees this run's begin time and position as
    // the last ones.
    restart();
    auto next = LMLGlobalTracking::currentTracking();
    EXPECT_EQ(next->lastBeginTime(), begin);
    EXPECT_DOUBLE_EQ(next->lastLatitude(), 31.2);
}

TEST_F(LMLGlobalTrackingTest, WithoutALocationSourceTheFixFailsOnTheNextPass)
{
    LocationManager::setSource(nullptr);
    auto tracking = LMLGlobalTracking::currentTracking();
    tracking->setShouldLocated(true);
    std::vector<bool> outcomes;
    tracking->updateLocationWithCompletion([&](bool ok) { outcomes.push_back(ok); });
    // Without a source the failure is not reported at once; it comes on the next main loop pass.
    runMainLoop();
    EXPECT_EQ(outcomes, std::vector<bool>({ false }));
}

TEST_F(LMLGlobalTrackingTest, TheSessionIsSavedOnResignAndTerminateWithoutAnyFix)
{
    pf::HeadlessHost host;
    host.launch(std::make_shared<pf::ApplicationDelegate>());
    auto tracking = LMLGlobalTracking::currentTracking();
    const double begin = tracking->currentBeginTime();
    pf::Clock::advance(30);
    // After 30 seconds, leaving for the background saves the session, giving end = begin + 30 in
    // the next run.
    host.pressHomeButton(); // resigns first
    restart();
    auto next = LMLGlobalTracking::currentTracking();
    EXPECT_EQ(next->lastBeginTime(), begin);
    EXPECT_EQ(next->lastEndTime(), begin + 30);
    host.terminate();
    restart();
    // The run after the first restart began at the same clock time, begin + 30, and terminate
    // saved it as the last session.
    EXPECT_EQ(LMLGlobalTracking::currentTracking()->lastBeginTime(), begin + 30);
}

TEST_F(LMLGlobalTrackingTest, DamagedSessionRecordsReadAsZeros)
{
    // One stored value is plain text; the other is a tracking record whose begin time is a string.
    const pf::Value bad[] = { pf::Value("text"), pf::ArchivedObject { "LMLTrackingData", pf::Dictionary { { "kAdStatSavedDataBeginTimeKey", "x" } } }.toValue() };
    for (const pf::Value& value : bad) {
        LMLKeyValue::setObject_forKey(value, LMLGlobalTracking::kStoreKey);
        LMLKeyValue::synchronize();
        restart();
        auto tracking = LMLGlobalTracking::currentTracking();
        EXPECT_EQ(tracking->lastBeginTime(), 0);
        EXPECT_EQ(tracking->currentLatitude(), 0);
    }
    // Each damaged value logs one error, two in all.
    EXPECT_EQ(logged("<ERROR>:"), 2u);
    LMLTrackingData data { 1, 2, 3, 4 };
    // A record survives encode and decode unchanged.
    EXPECT_EQ(LMLTrackingData::decode(data.encode()), data);
    EXPECT_NE(data.description().find("Latitude: 3.000000Longitude: 4.000000"), std::string::npos);
}

// ---- The ordered queue

class LMLOrderedOperationQueueTest : public tk::test::KitFixture { };

// Operations run one at a time in the order added, including batches and adds from two threads at
// once.
TEST_F(LMLOrderedOperationQueueTest, OperationsFinishInTheOrderAddedFromManyThreads)
{
    auto queue = LMLOrderedOperationQueue::create();
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running { 0 };
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    auto work = [&](int n) {
        return [&, n] {
            // The counter goes above 1 only if two operations overlap.
            EXPECT_EQ(++running, 1); // never two at once
            if (n == 0)
                gate.wait(); // the first takes longest: it runs until everything is added
            {
                std::lock_guard lock(mutex);
                order.push_back(n);
            }
            --running;
        };
    };
    queue->addOperationWithBlock(work(0));
    std::vector<std::shared_ptr<pf::Operation>> batch;
    for (int n = 1; n <= 3; ++n)
        batch.push_back(pf::BlockOperation::blockOperationWithBlock(work(n)));
    queue->addOperations_waitUntilFinished(batch, false);
    // An empty batch with waiting returns without adding anything.
    queue->addOperations_waitUntilFinished({}, true); // nothing
    // Two threads add at once: each operation still follows one other.
    std::thread a([&] { for (int n = 10; n < 20; ++n) queue->addOperationWithBlock(work(n)); });
    std::thread b([&] { for (int n = 20; n < 30; ++n) queue->addOperationWithBlock(work(n)); });
    a.join();
    b.join();
    release.set_value();
    queue->waitUntilAllOperationsAreFinished();
    // 1 + 3 + 10 + 10 operations ran.
    ASSERT_EQ(order.size(), 24u);
    // Only the first four have a fixed place; the two threads' adds may interleave.
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 4), std::vector<int>({ 0, 1, 2, 3 }));
}

TEST_F(LMLOrderedOperationQueueTest, KeepsRunningInTheBackgroundAndGivesTheTimeBack)
{
    pf::HeadlessHost host;
    pf::Application& app = host.launch(std::make_shared<pf::ApplicationDelegate>());
    auto queue = LMLOrderedOperationQueue::create();
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    queue->addOperationWithBlock([gate] { gate.wait(); });
    host.pressHomeButton();
    // Going to the background with work pending takes exactly one background task.
    EXPECT_EQ(app.runningBackgroundTaskCount(), 1u);
    EXPECT_NE(queue->backgroundTask(), pf::kBackgroundTaskInvalid);
    release.set_value();
    queue->waitUntilAllOperationsAreFinished();
    // Ending the task goes through the main run loop, so the loop is pumped for up to 10 seconds
    // until the count drops.
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app.runningBackgroundTaskCount() != 0 && std::chrono::steady_clock::now() < cap)
        pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0.01, true);
    EXPECT_EQ(app.runningBackgroundTaskCount(), 0u);
    EXPECT_EQ(queue->backgroundTask(), pf::kBackgroundTaskInvalid);

    host.returnToForeground();
    // With continuing turned off, the next trip to the background takes no task.
    queue->setShouldContinueWhenAppEnterBackground(false);
    host.pressHomeButton();
    EXPECT_EQ(app.runningBackgroundTaskCount(), 0u);
}

} // namespace
