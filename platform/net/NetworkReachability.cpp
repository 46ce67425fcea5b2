/*
 * Tracks one reachability target against a process-wide backend. Tests may replace the backend;
 * otherwise the system one is installed on first use. getFlags reads the backend at any time.
 * Scheduling registers a backend observer that posts a check onto the run loop in the given mode,
 * and the callback fires only when the flags differ from the last ones seen. Unscheduling or
 * destruction removes the observer.
 */
#include "platform/net/NetworkReachability.h"

#include "platform/net/SystemReachabilityBackend.h"

#include <cstring>
#include <netinet/in.h>

namespace pf {

namespace {

std::mutex backendMutex;
std::shared_ptr<ReachabilityBackend>& currentBackend()
{
    // Allocated and never freed, so the slot stays valid even while static destructors run.
    static auto* backend = new std::shared_ptr<ReachabilityBackend>();
    return *backend;
}

} // namespace

void NetworkReachability::setBackend(std::shared_ptr<ReachabilityBackend> backend)
{
    std::lock_guard lock(backendMutex);
    currentBackend() = std::move(backend);
}

std::shared_ptr<ReachabilityBackend> NetworkReachability::backend()
{
    std::lock_guard lock(backendMutex);
    if (!currentBackend())
        currentBackend() = SystemReachabilityBackend::shared();
    return currentBackend();
}

NetworkReachability::NetworkReachability(ReachabilityTarget target)
    : target_(std::move(target))
{
}

std::shared_ptr<NetworkReachability> NetworkReachability::reachabilityWithName(const std::string& hostName)
{
    if (hostName.empty())
        return nullptr;
    ReachabilityTarget target;
    target.hostName = hostName;
    return std::make_shared<NetworkReachability>(target);
}

std::shared_ptr<NetworkReachability> NetworkReachability::reachabilityWithAddress(const sockaddr* address)
{
    if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6))
        return nullptr;
    ReachabilityTarget target;
    // Copies only the size of the structure for that family, so the caller's buffer need not be a
    // full sockaddr_storage.
    std::memcpy(&target.address, address, address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    return std::make_shared<NetworkReachability>(target);
}

NetworkReachability::~NetworkReachability()
{
    unschedule();
}

bool NetworkReachability::getFlags(std::uint32_t& flags) const
{
    // A scheduled object keeps reading the backend it registered with, even if setBackend has
    // since replaced the global one.
    auto b = backend_ ? backend_ : backend();
    auto answer = b->flagsForTarget(target_);
    if (!answer)
        return false;
    flags = *answer;
    return true;
}

bool NetworkReachability::setCallback(Callback callback)
{
    callback_ = std::move(callback);
    return true;
}

bool NetworkReachability::scheduleWithRunLoop(RunLoop& loop, const std::string& mode)
{
    // Scheduling again first drops the earlier observer, so only one loop is watched at a time.
    unschedule();
    backend_ = backend();
    loop_ = &loop;
    // A shared handle is taken only when scheduling on the current loop; otherwise the observer
    // uses the raw pointer.
    loopHandle_ = loop.isCurrent() ? RunLoop::currentShared() : nullptr;
    mode_ = mode;
    // Sets the baseline, so the callback fires only for a change after scheduling and not for the
    // present state.
    lastFlags_ = backend_->flagsForTarget(target_);
    std::weak_ptr<NetworkReachability> weak = weak_from_this();
    std::shared_ptr<RunLoop> handle = loopHandle_;
    RunLoop* raw = &loop;
    observerId_ = backend_->addChangeObserver([weak, handle, raw, mode] {
        RunLoop* target = handle ? handle.get() : raw;
        // The observer runs on whichever thread changed the backend, and the check itself is
        // posted to the loop. The weak pointer makes the check do nothing once the object is gone.
        target->perform([weak] {
            if (auto self = weak.lock())
                self->checkForChange();
        }, { mode });
    });
    return true;
}

bool NetworkReachability::unscheduleFromRunLoop(RunLoop& loop, const std::string& mode)
{
    if (loop_ != &loop || mode_ != mode)
        return false;
    unschedule();
    return true;
}

void NetworkReachability::unschedule()
{
    if (backend_ && observerId_)
        backend_->removeChangeObserver(observerId_);
    observerId_ = 0;
    loop_ = nullptr;
    loopHandle_.reset();
}

void NetworkReachability::checkForChange()
{
    // A check that was posted before unscheduling arrives with loop_ null and does nothing.
    if (!loop_)
        return;
    auto flags = backend_->flagsForTarget(target_);
    if (flags == lastFlags_)
        return;
    lastFlags_ = flags;
    if (callback_) {
        // The object and the callback are held by copies, so the callback may drop its last
        // reference or replace itself while it runs.
        auto keepAlive = shared_from_this();
        Callback callback = callback_;
        // Unreadable flags reach the callback as 0.
        callback(*this, flags.value_or(0));
    }
}

} // namespace pf
