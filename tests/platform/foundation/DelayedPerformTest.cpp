#include "RunLoopTestSupport.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/DelayedPerform.h"

#include <gtest/gtest.h>

#include <thread>

using namespace pf;
using pf::test::runMainLoopOnce;

TEST(DelayedPerform, RunsAfterTheDelayUnlessCancelledByTarget)
{
    Clock::useVirtualTime();
    int screen = 0, banner = 0; // the targets
    std::vector<std::string> ran;
    auto perform = [&](const void* target, std::string action, double delay) {
        DelayedPerform::performAfterDelay(target, action, delay, [&ran, action] { ran.push_back(action); });
    };
    perform(&screen, "showSpot", 180);
    perform(&screen, "refresh", 20);
    perform(&screen, "refresh", 40);
    perform(&banner, "rotate", 20);
    EXPECT_EQ(DelayedPerform::pendingRequestCount(&screen), 3u);

    DelayedPerform::cancelPreviousPerformRequestsWithTarget_action(&screen, "refresh");
    EXPECT_EQ(DelayedPerform::pendingRequestCount(&screen), 1u);
    Clock::advance(60);
    runMainLoopOnce();
    EXPECT_EQ(ran, std::vector<std::string> { "rotate" });
    EXPECT_EQ(DelayedPerform::pendingRequestCount(&banner), 0u) << "a request that ran is no longer pending";

    DelayedPerform::cancelPreviousPerformRequestsWithTarget(&screen);
    Clock::advance(200);
    EXPECT_EQ(runMainLoopOnce(), RunLoop::RunResult::Finished);
    EXPECT_EQ(ran, std::vector<std::string> { "rotate" });

    // Only in the modes asked for: the default mode unless told otherwise.
    perform(&screen, "tap", 1);
    Clock::advance(1);
    runMainLoopOnce(kTrackingRunLoopMode);
    EXPECT_EQ(ran.size(), 1u);
    runMainLoopOnce(kDefaultRunLoopMode);
    EXPECT_EQ(ran.back(), "tap");
    Clock::useRealTime();
}

namespace {

int ownerTeardowns = 0;
std::size_t pendingAfterTeardown = 99;

// Cancels and asks again as it is destroyed, as a shared instance that lives to its thread's end does.
struct LongLivedOwner {
    ~LongLivedOwner()
    {
        DelayedPerform::cancelPreviousPerformRequestsWithTarget(this);
        DelayedPerform::performAfterDelay(this, "again", 1, [] {});
        pendingAfterTeardown = DelayedPerform::pendingRequestCount(this);
        ++ownerTeardowns;
    }
};

} // namespace

TEST(DelayedPerform, AnOwnerOutlivingItsThreadsRequestTableFindsNothingPending)
{
    // Made before the thread's first request, the owner is destroyed after the request table.
    std::thread thread([] {
        thread_local LongLivedOwner owner;
        DelayedPerform::performAfterDelay(&owner, "refresh", 20, [] {});
        EXPECT_EQ(DelayedPerform::pendingRequestCount(&owner), 1u);
    });
    thread.join();
    EXPECT_EQ(ownerTeardowns, 1);
    EXPECT_EQ(pendingAfterTeardown, 0u);
}
