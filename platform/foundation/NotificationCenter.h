#pragma once

#include "platform/foundation/Notification.h"
#include "platform/foundation/Selector.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pf {

class OperationQueue;

// Delivers notifications to the observers registered for them.
//
// An observer registers for a name (empty: every name) and a posting object (null: any object).
// Objects are identified by address (`const void*`). post...() delivers synchronously, on the
// posting thread, to the matching observers in the order they registered. Observers may remove
// themselves or others while a notification is being delivered: one removed before its turn is not
// called. An observer bound to a member function is held weakly; once its object is gone it is never
// called and its registration is dropped. All operations may be called from any thread.
class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;
    // Names one registration, for removeObserver().
    struct ObserverToken {
        std::uint64_t id = 0;
    };

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // A block observer. With a queue, each delivery is added to that operation queue as a block
    // operation instead of running on the posting thread.
    ObserverToken addObserverForName_object_queue_usingBlock(const std::string& name, const void* object,
                                                             const std::shared_ptr<OperationQueue>& queue, Block block);

    // An observer object whose member function (or any callable taking the object) receives the
    // notifications. Registered under the object's address, for removeObserver(observer).
    ObserverToken addObserver_selector_name_object(Selector<const Notification&> selector, const std::string& name,
                                                   const void* object);
    template <class T>
    ObserverToken addObserver_selector_name_object(const std::weak_ptr<T>& observer, void (T::*method)(const Notification&),
                                                   const std::string& name, const void* object)
    {
        return addObserver_selector_name_object(Selector<const Notification&>(observer, method), name, object);
    }
    template <class T>
    ObserverToken addObserver_selector_name_object(const std::shared_ptr<T>& observer, void (T::*method)(const Notification&),
                                                   const std::string& name, const void* object)
    {
        return addObserver_selector_name_object(std::weak_ptr<T>(observer), method, name, object);
    }

    void removeObserver(ObserverToken token);
    // Every registration of the observer object.
    void removeObserver(const void* observer);
    // The observer's registrations for the name (empty: any) and object (null: any).
    void removeObserver_name_object(const void* observer, const std::string& name, const void* object);

    void postNotification(const Notification& notification);
    void postNotificationName_object(const std::string& name, const void* object);
    void postNotificationName_object_userInfo(const std::string& name, const void* object, const Value& userInfo);

    struct Registration;

private:
    void add(const std::shared_ptr<Registration>& registration);
    // Removes the registrations the predicate picks; they are never called again.
    void removeWhere(const std::function<bool(const Registration&)>& predicate);

    mutable std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::vector<std::shared_ptr<Registration>> registrations_; // in order of registering
};

} // namespace pf
