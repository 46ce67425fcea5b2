// The paced run of the headless host that the real web engine's tests wait with
// (tk::test::runPacedUntil): virtual time keeps up with the real time waited, never ahead of it,
// however long a turn of the loop takes, as on a starved machine.
#include "HostTestSupport.h"

#include "platform/foundation/Clock.h"
#include "tests/support/RunUntil.h"

#include <algorithm>
#include <chrono>
#include <poll.h>

using namespace pf;

namespace {

using PacedRunTest = test::RootWindowTest;

// A screen's slide away, waited for as the real engine's tests wait, each turn of the loop taking
// 30 ms (a page's answer or the loop's work on a starved machine): the slide ends after about its
// own duration of real time, in a few turns. Moved one step a turn, virtual time went on 2 ms a
// turn, and the 0.4 s slide took 200 turns, six seconds of real time.
TEST_F(PacedRunTest, VirtualTimeKeepsUpWithRealTimeHoweverLongATurnTakes)
{
    auto screen = std::make_shared<ViewController>();
    root->presentViewController_animated_completion(screen, false);
    ASSERT_EQ(root->presentedViewController(), screen);
    screen->dismissViewControllerAnimated_completion(true);

    const auto start = std::chrono::steady_clock::now();
    const double clockAtStart = Clock::monotonic();
    double mostAhead = -1; // how far virtual time ran ahead of real time, at most
    int turns = 0;
    auto slowAdvance = [&](double seconds) {
        ++turns;
        host->advance(seconds);
        const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        mostAhead = std::max(mostAhead, Clock::monotonic() - clockAtStart - real);
        ::poll(nullptr, 0, 30); // the rest of a slow turn
    };
    constexpr double kStep = 0.002; // the banner-ad tests' step
    ASSERT_TRUE(tk::test::runPacedUntil(slowAdvance, [&] { host->runPending(); }, [&] { return !root->presentedViewController(); }, kStep, 60));
    EXPECT_LE(mostAhead, 0) << "virtual time never runs ahead of the real time waited";
    // Each turn's advance takes virtual time to within a step of the real time passed, and a turn
    // takes at least 30 ms: the slide's duration has passed a turn or two after it has passed in
    // real time, far from the 200 turns of one step each.
    EXPECT_LE(turns, int(ViewController::kModalTransitionDuration / 0.030) + 10);
}

} // namespace
