/*
 * Tests that call events reported from any thread reach the call centres only when the main run
 * loop runs, in the order they were reported, and that each centre's list of current calls follows
 * them. The static reportCallEvent queues each event, and runMainLoop delivers it, so every check
 * of handlers or currentCalls comes after a spin of the loop. The test expects an event to reach
 * only centres that exist both when it is reported and when it is delivered. The helpers turn
 * calls into "id state" strings so that lists compare as plain vectors.
 */
#include "platform/foundation/RunLoop.h"
#include "platform/telephony/CallCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace pf;

namespace {

// Gives each state a word for expected strings and failure messages; "?" comes back only for a
// value outside the four enumerators.
const char* nameOf(CallState state)
{
    switch (state) {
    case CallState::Dialing: return "dialing";
    case CallState::Incoming: return "incoming";
    case CallState::Connected: return "connected";
    case CallState::Disconnected: return "disconnected";
    }
    return "?";
}

// Spins the main run loop once in the default mode; the tests call it wherever queued call events
// must be delivered before a check.
void runMainLoop() { RunLoop::main().runInMode(kDefaultRunLoopMode, 0, false); }

// Keeps the order currentCalls returns; for example, call a in Connected becomes "a connected".
std::vector<std::string> ids(const std::vector<Call>& calls)
{
    std::vector<std::string> out;
    for (const Call& call : calls)
        out.push_back(call.callID() + " " + nameOf(call.callState()));
    return out;
}

TEST(CallCenter, EventsReachEveryCentreOnTheMainThreadInOrder)
{
    std::vector<std::string> heard;
    // Stays true only if every call to first's handler ran on the main thread.
    bool allOnMain = true;
    CallCenter first;
    first.setCallEventHandler([&](const Call& call) {
        allOnMain = allOnMain && RunLoop::isMainThread();
        heard.push_back(std::string("first ") + call.callID() + " " + nameOf(call.callState()));
    });
    auto second = std::make_unique<CallCenter>();
    second->setCallEventHandler([&](const Call& call) { heard.push_back(std::string("second ") + call.callID() + " " + nameOf(call.callState())); });

    // The join makes sure all three events are queued before the checks, so an empty log shows
    // that delivery waits for the main loop.
    std::thread phone([] {
        CallCenter::reportCallEvent("a", CallState::Dialing);
        CallCenter::reportCallEvent("b", CallState::Incoming);
        CallCenter::reportCallEvent("a", CallState::Connected);
    });
    phone.join();
    EXPECT_TRUE(heard.empty()) << "nothing before the main run loop runs";
    EXPECT_TRUE(first.currentCalls().empty());
    runMainLoop();
    EXPECT_TRUE(allOnMain);
    // Each event reaches first and then second before the next event is handed out, and the events
    // keep their reported order.
    EXPECT_EQ(heard, (std::vector<std::string> { "first a dialing", "second a dialing", "first b incoming", "second b incoming",
                                                 "first a connected", "second a connected" }));
    // Call a is reported twice but stays one entry, updated to its latest state, and it is listed
    // before b.
    EXPECT_EQ(ids(first.currentCalls()), (std::vector<std::string> { "a connected", "b incoming" }));

    heard.clear();
    CallCenter::reportCallEvent("a", CallState::Disconnected);
    second.reset(); // gone before its event arrives: it hears nothing
    CallCenter late; // made after the event: it hears nothing of it
    bool lateHeard = false;
    late.setCallEventHandler([&](const Call&) { lateHeard = true; });
    runMainLoop();
    EXPECT_EQ(heard, (std::vector<std::string> { "first a disconnected" }));
    EXPECT_FALSE(lateHeard);
    EXPECT_EQ(ids(first.currentCalls()), (std::vector<std::string> { "b incoming" })) << "a disconnected call is no longer current";
    // Ends b and delivers it, so no current call is left for the next test.
    CallCenter::reportCallEvent("b", CallState::Disconnected);
    runMainLoop();
}

// The way a kit watches a call it started: a flag set while dialling, cleared when the call ends.
TEST(CallCenter, AHandlerCanFollowACallItStarted)
{
    CallCenter centre;
    bool dialling = false;
    int ended = 0;
    centre.setCallEventHandler([&](const Call& call) {
        // The flag is set only by a Dialing while it is clear and cleared only by a Disconnected
        // after that, so the leading stray Disconnected in steps does nothing.
        if (!dialling && call.callState() == CallState::Dialing)
            dialling = true;
        else if (dialling && call.callState() == CallState::Disconnected) {
            dialling = false;
            ++ended;
        }
    });
    // Each step pairs a reported state with the flag expected after delivery: a stray end, then
    // dial, connect and end.
    const std::pair<CallState, bool> steps[] = {
        { CallState::Disconnected, false }, { CallState::Dialing, true }, { CallState::Connected, true }, { CallState::Disconnected, false },
    };
    for (const auto& [state, expectDialling] : steps) {
        CallCenter::reportCallEvent("call", state);
        runMainLoop();
        EXPECT_EQ(dialling, expectDialling) << nameOf(state);
    }
    // Only the second Disconnected counts, because the first one came before any Dialing.
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(centre.currentCalls().empty());
}

} // namespace
