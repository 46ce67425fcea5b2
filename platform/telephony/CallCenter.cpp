/*
 * Passes reported call changes to every call centre that is alive. Each centre's State is owned by
 * the centre and listed by a weak pointer in a process-wide registry guarded by a mutex.
 * reportCallEvent copies the registry and posts one block to the main run loop, which delivers the
 * call to each centre still alive. deliver first updates the centre's list of current calls and
 * then calls its handler.
 */
#include "platform/telephony/CallCenter.h"

#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <mutex>

namespace pf {

// What the centre's events reach. Touched on the main thread only (the registry on any thread).
struct CallCenter::State {
    EventHandler handler;
    std::vector<Call> calls;

    void deliver(const Call& call)
    {
        // Calls are matched by callID. Disconnected removes the call, a known call is updated in
        // place, and a new call is appended, so the list stays oldest first.
        auto known = std::find_if(calls.begin(), calls.end(), [&](const Call& c) { return c.callID() == call.callID(); });
        if (call.callState() == CallState::Disconnected) {
            if (known != calls.end())
                calls.erase(known);
        } else if (known != calls.end()) {
            *known = call;
        } else {
            calls.push_back(call);
        }
        if (handler) {
            // The copy keeps the running function object alive if the handler replaces itself
            // through setCallEventHandler.
            EventHandler keep = handler; // the handler may replace itself
            keep(call);
        }
    }
};

namespace {

std::mutex registryMutex;
std::vector<std::weak_ptr<CallCenter::State>>& registry()
{
    // The registry is allocated on the heap and never freed, so centres destroyed during static
    // destruction can still reach it.
    static auto* centres = new std::vector<std::weak_ptr<CallCenter::State>>;
    return *centres;
}

} // namespace

CallCenter::CallCenter() : state_(std::make_shared<State>())
{
    std::lock_guard lock(registryMutex);
    registry().push_back(state_);
}

CallCenter::~CallCenter()
{
    std::lock_guard lock(registryMutex);
    auto& centres = registry();
    // Expired entries are pruned here along with this centre's own entry.
    centres.erase(std::remove_if(centres.begin(), centres.end(),
                                 [this](const std::weak_ptr<State>& s) { return s.expired() || s.lock() == state_; }),
                  centres.end());
}

const CallCenter::EventHandler& CallCenter::callEventHandler() const { return state_->handler; }

void CallCenter::setCallEventHandler(EventHandler handler) { state_->handler = std::move(handler); }

std::vector<Call> CallCenter::currentCalls() const { return state_->calls; }

void CallCenter::reportCallEvent(const std::string& callID, CallState state)
{
    std::vector<std::weak_ptr<State>> centres;
    {
        std::lock_guard lock(registryMutex);
        // The registry is copied so that the lock is not held while posting. A centre made after
        // this copy does not hear the event.
        centres = registry();
    }
    Call call(callID, state);
    // One block for all centres keeps the order of events across centres and calls.
    RunLoop::main().perform([centres = std::move(centres), call] {
        for (const auto& weak : centres)
            if (auto centre = weak.lock())
                centre->deliver(call);
    });
}

} // namespace pf
