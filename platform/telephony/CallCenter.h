#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pf {

// The states a phone call goes through (the platform's).
enum class CallState { Dialing, Incoming, Connected, Disconnected };

// One phone call as a call centre reports it: an identifier of its own and its state.
class Call {
public:
    Call(std::string callID, CallState state) : callID_(std::move(callID)), callState_(state) { }
    const std::string& callID() const { return callID_; }
    CallState callState() const { return callState_; }

private:
    std::string callID_;
    CallState callState_;
};

// Hears the device's phone calls: each change of a call's state goes to the event handler, on the
// main run loop, in the order the calls changed. Linux has no telephony, so no call happens by
// itself; tests (or a host that has a source of calls) report them with reportCallEvent, and every
// call centre alive at that moment hears it. Made and used on the main thread; a centre that is
// gone hears nothing more, events already on their way included.
class CallCenter {
public:
    using EventHandler = std::function<void(const Call&)>;

    CallCenter();
    ~CallCenter();
    CallCenter(const CallCenter&) = delete;
    CallCenter& operator=(const CallCenter&) = delete;

    const EventHandler& callEventHandler() const;
    void setCallEventHandler(EventHandler handler);
    // The calls this centre has heard of that are not disconnected, oldest first.
    std::vector<Call> currentCalls() const;

    // For tests and hosts, from any thread: a call changed to the state.
    static void reportCallEvent(const std::string& callID, CallState state);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace pf
