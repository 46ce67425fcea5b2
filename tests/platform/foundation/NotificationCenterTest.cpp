/*
 * Checks NotificationCenter. Observers register by name and sender, where an empty name matches
 * every name and a null object matches every sender. A post calls the matching observers in
 * registration order on the posting thread, or on an OperationQueue when one is given. Further
 * tests cover user info, removal and addition during a delivery, member-function observers that
 * the center must not keep alive, and the single default center.
 */
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"

#include <gtest/gtest.h>

#include <thread>

using namespace pf;

namespace {
// Both hold zero, but as distinct objects they have distinct addresses, and the tests use only
// those addresses.
const int senderA = 0, senderB = 0; // their addresses identify two posting objects
} // namespace

TEST(NotificationCenter, DeliversToMatchingObserversInRegistrationOrder)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    // record returns an observer that appends "who:name"; who is copied into the block, while
    // calls is captured by reference.
    auto record = [&](std::string who) { return [&calls, who](const Notification& n) { calls.push_back(who + ":" + n.name); }; };
    center.addObserverForName_object_queue_usingBlock("ping", nullptr, nullptr, record("ping-any"));
    // An empty name registers for every notification, as the "other" case shows.
    center.addObserverForName_object_queue_usingBlock("", nullptr, nullptr, record("all"));
    center.addObserverForName_object_queue_usingBlock("ping", &senderA, nullptr, record("ping-A"));
    center.addObserverForName_object_queue_usingBlock("pong", nullptr, nullptr, record("pong-any"));

    struct Case {
        std::string name;
        const void* object;
        std::vector<std::string> expected;
    };
    // Expected calls follow registration order. "ping" from senderA reaches the named, catch-all
    // and A-only observers. From senderB, or with no sender, it misses ping-A, because that
    // observer hears only senderA.
    const Case cases[] = {
        { "ping", &senderA, { "ping-any:ping", "all:ping", "ping-A:ping" } },
        { "ping", &senderB, { "ping-any:ping", "all:ping" } },
        { "ping", nullptr, { "ping-any:ping", "all:ping" } },
        { "pong", &senderA, { "all:pong", "pong-any:pong" } },
        { "other", nullptr, { "all:other" } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        center.postNotificationName_object(c.name, c.object);
        EXPECT_EQ(calls, c.expected);
    }
}

TEST(NotificationCenter, CarriesTheObjectAndUserInfo)
{
    NotificationCenter center;
    Notification received;
    center.addObserverForName_object_queue_usingBlock("trackUserAction", nullptr, nullptr,
                                                      [&](const Notification& n) { received = n; });
    // The observer copies the whole Notification, so the sender pointer and the "ac" entry can be
    // checked after the call.
    center.postNotificationName_object_userInfo("trackUserAction", &senderA, Value::makeDictionary({ { "ac", "appstart" } }));
    EXPECT_EQ(received.name, "trackUserAction");
    EXPECT_EQ(received.object, &senderA);
    EXPECT_EQ(received.userInfo["ac"], Value("appstart"));
}

TEST(NotificationCenter, ObserversRemovedDuringDeliveryAreNotCalled)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    // The tokens are declared before the blocks so the first block can capture them by reference;
    // third is set before any post.
    NotificationCenter::ObserverToken first, third;
    first = center.addObserverForName_object_queue_usingBlock("n", nullptr, nullptr, [&](const Notification&) {
        calls.push_back("first");
        center.removeObserver(first); // itself
        center.removeObserver(third); // one still to come
    });
    center.addObserverForName_object_queue_usingBlock("n", nullptr, nullptr, [&](const Notification&) {
        calls.push_back("second");
        center.addObserverForName_object_queue_usingBlock("n", nullptr, nullptr, [&](const Notification&) { calls.push_back("late"); });
    });
    third = center.addObserverForName_object_queue_usingBlock("n", nullptr, nullptr, [&](const Notification&) { calls.push_back("third"); });

    // First post: first removes itself and third, so third is skipped although it was registered
    // before the post; second adds a late observer that this post does not call.
    center.postNotificationName_object("n", nullptr);
    EXPECT_EQ(calls, (std::vector<std::string> { "first", "second" })) << "one added during delivery waits for the next post";
    calls.clear();
    // Second post: first and third are gone, so only second and the late observer from the first
    // post run; the observer second adds now waits for a later post.
    center.postNotificationName_object("n", nullptr);
    EXPECT_EQ(calls, (std::vector<std::string> { "second", "late" }));
}

namespace {
struct Listener {
    std::vector<std::string> heard;
    void onNotification(const Notification& n) { heard.push_back(n.name); }
};
} // namespace

TEST(NotificationCenter, MemberObserversAreHeldWeaklyAndRemovedAsAWhole)
{
    NotificationCenter center;
    auto listener = std::make_shared<Listener>();
    center.addObserver_selector_name_object(listener, &Listener::onNotification, "a", nullptr);
    center.addObserver_selector_name_object(listener, &Listener::onNotification, "b", &senderA);
    center.postNotificationName_object("a", nullptr);
    center.postNotificationName_object("b", &senderA);
    // senderB does not match the "b" registration, which named senderA.
    center.postNotificationName_object("b", &senderB);
    EXPECT_EQ(listener->heard, (std::vector<std::string> { "a", "b" }));

    // Removing by name and object drops only the "a" registration; "b" for senderA still delivers.
    center.removeObserver_name_object(listener.get(), "a", nullptr);
    center.postNotificationName_object("a", nullptr);
    center.postNotificationName_object("b", &senderA);
    EXPECT_EQ(listener->heard, (std::vector<std::string> { "a", "b", "b" }));
    // Removing by the listener alone drops every registration it still has.
    center.removeObserver(listener.get());
    center.postNotificationName_object("b", &senderA);
    EXPECT_EQ(listener->heard.size(), 3u);

    // An observer that is gone is simply not called.
    std::weak_ptr<Listener> weak = listener;
    center.addObserver_selector_name_object(weak, &Listener::onNotification, "a", nullptr);
    // Resetting the only shared_ptr must destroy the listener, as the expired check confirms;
    // posting afterwards must then skip it without failing.
    listener.reset();
    EXPECT_NO_FATAL_FAILURE(center.postNotificationName_object("a", nullptr));
    EXPECT_TRUE(weak.expired());
}

TEST(NotificationCenter, DeliversOnAnOperationQueueWhenGivenOne)
{
    NotificationCenter center;
    auto queue = std::make_shared<OperationQueue>();
    std::thread::id deliveredOn;
    center.addObserverForName_object_queue_usingBlock("n", nullptr, queue,
                                                      [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    center.postNotificationName_object("n", nullptr);
    // Waiting for the queue makes sure the block has run before deliveredOn is read; it must have
    // run on a thread other than the test's.
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_NE(deliveredOn, std::thread::id());
    EXPECT_NE(deliveredOn, std::this_thread::get_id());
}

TEST(NotificationCenter, DefaultCenterIsOneForTheProcess)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int calls = 0;
    auto token = NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
        "DefaultCenterTest", nullptr, nullptr, [&](const Notification&) { ++calls; });
    // The observer runs on the posting thread, so calls is already 1 when join returns.
    std::thread([] { NotificationCenter::defaultCenter().postNotificationName_object("DefaultCenterTest", nullptr); }).join();
    // Removal is needed because the default center outlives this test while the block captures the
    // local calls.
    NotificationCenter::defaultCenter().removeObserver(token);
    NotificationCenter::defaultCenter().postNotificationName_object("DefaultCenterTest", nullptr);
    EXPECT_EQ(calls, 1) << "delivered on the posting thread, then removed";
}
