/*
 * Keeps observer registrations in a list guarded by the mutex, in registering order, and delivers
 * posted notifications to those that match. Posting copies the matches under the lock and calls
 * them outside it. The active flag, cleared on removal, keeps a removed registration from being
 * called later.
 */
#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/OperationQueue.h"

#include <atomic>

namespace pf {

struct NotificationCenter::Registration {
    std::uint64_t id = 0;
    const void* observer = nullptr; // null for block observers
    std::string name;
    const void* object = nullptr;
    std::shared_ptr<OperationQueue> queue;
    Block block;
    Selector<const Notification&> selector;
    // Read without the mutex by posting threads and queued operations, and cleared under it by
    // removeWhere; being atomic lets those reads see the clearing.
    std::atomic<bool> active { true };

    bool matches(const Notification& notification) const
    {
        // Empty name and null object are wildcards: a registration for "" and null matches every
        // notification, while one for "x" and p matches only "x" posted by p.
        return (name.empty() || name == notification.name) && (!object || object == notification.object);
    }
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    static auto* center = new NotificationCenter; // posted to until the process ends
    return *center;
}

NotificationCenter::NotificationCenter() = default;

NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::add(const std::shared_ptr<Registration>& registration)
{
    std::lock_guard lock(mutex_);
    // Ids start at 1 and only grow under the lock, so a default ObserverToken with id 0 names no
    // registration and removing it does nothing.
    registration->id = nextId_++;
    registrations_.push_back(registration);
}

NotificationCenter::ObserverToken NotificationCenter::addObserverForName_object_queue_usingBlock(
    const std::string& name, const void* object, const std::shared_ptr<OperationQueue>& queue, Block block)
{
    auto registration = std::make_shared<Registration>();
    registration->name = name;
    registration->object = object;
    registration->queue = queue;
    registration->block = std::move(block);
    add(registration);
    return { registration->id };
}

NotificationCenter::ObserverToken NotificationCenter::addObserver_selector_name_object(Selector<const Notification&> selector,
                                                                                       const std::string& name, const void* object)
{
    auto registration = std::make_shared<Registration>();
    // removeObserver(observer) compares against this receiver; block observers keep null here, so
    // only their token removes them.
    registration->observer = selector.receiver();
    registration->name = name;
    registration->object = object;
    registration->selector = std::move(selector);
    add(registration);
    return { registration->id };
}

void NotificationCenter::removeWhere(const std::function<bool(const Registration&)>& predicate)
{
    // Declared before the lock_guard, so it is destroyed after the lock is released; dropping a
    // last reference destroys its block or selector, which may call back into the center.
    std::vector<std::shared_ptr<Registration>> removed; // released outside the lock
    std::lock_guard lock(mutex_);
    std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& registration) {
        if (!predicate(*registration))
            return false;
        // Cleared before erasing, so a post that already copied this registration skips it.
        registration->active = false;
        removed.push_back(registration);
        return true;
    });
}

void NotificationCenter::removeObserver(ObserverToken token)
{
    removeWhere([&](const Registration& r) { return r.id == token.id; });
}

void NotificationCenter::removeObserver(const void* observer)
{
    // A null observer would match every block registration, whose observer is null, so it removes
    // nothing.
    if (observer)
        removeWhere([&](const Registration& r) { return r.observer == observer; });
}

void NotificationCenter::removeObserver_name_object(const void* observer, const std::string& name, const void* object)
{
    if (!observer)
        return;
    removeWhere([&](const Registration& r) {
        return r.observer == observer && (name.empty() || r.name == name) && (!object || r.object == object);
    });
}

void NotificationCenter::postNotification(const Notification& notification)
{
    // The shared_ptr copies keep each registration alive even if it is removed during delivery,
    // which lets observers add, remove or post from inside their call.
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(mutex_);
        for (auto& registration : registrations_)
            if (registration->matches(notification))
                matching.push_back(registration);
    }
    bool someObserverGone = false;
    for (auto& registration : matching) {
        // Checked at each registration's turn, so one removed by an earlier observer during this
        // post is not called.
        if (!registration->active)
            continue;
        if (registration->selector.isSet()) {
            // False means the weakly held object is gone; the sweep waits until after the loop.
            if (!registration->selector(notification))
                someObserverGone = true;
        } else if (registration->queue) {
            // The operation holds the registration and a copy of the notification because it runs
            // later; checking active again then cancels a delivery removed in between.
            registration->queue->addOperationWithBlock([registration, notification] {
                if (registration->active)
                    registration->block(notification);
            });
        } else {
            registration->block(notification);
        }
    }
    if (someObserverGone)
        removeWhere([](const Registration& r) { return r.selector.isSet() && !r.selector.answers(); });
}

void NotificationCenter::postNotificationName_object(const std::string& name, const void* object)
{
    postNotification({ name, object, Value() });
}

void NotificationCenter::postNotificationName_object_userInfo(const std::string& name, const void* object, const Value& userInfo)
{
    postNotification({ name, object, userInfo });
}

} // namespace pf
