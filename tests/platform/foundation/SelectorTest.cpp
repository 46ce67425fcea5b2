/*
 * Checks that a Selector calls its receiver only while it is set and the receiver is still alive,
 * without keeping that receiver alive itself, and that an ObservableProperty tells its observers
 * the old and new value only when a set changes the value.
 */
#include "platform/foundation/ObservableProperty.h"
#include "platform/foundation/Selector.h"

#include <gtest/gtest.h>

using namespace pf;

namespace {
struct Receiver {
    int total = 0;
    void add(int amount) { total += amount; }
};
} // namespace

TEST(Selector, AnswersOnlyWhenSetAndItsReceiverIsAlive)
{
    Selector<int> empty;
    EXPECT_FALSE(empty.isSet());
    EXPECT_FALSE(empty.answers());
    EXPECT_FALSE(empty(5));
    EXPECT_EQ(empty.receiver(), nullptr);

    auto receiver = std::make_shared<Receiver>();
    Selector<int> member(receiver, &Receiver::add);
    Selector<int> callable(receiver, [](Receiver& r, int amount) { r.total += 10 * amount; });
    EXPECT_TRUE(member.answers());
    EXPECT_EQ(member.receiver(), receiver.get());
    EXPECT_TRUE(member(2));
    EXPECT_TRUE(callable(3));
    // member(2) adds 2 through Receiver::add and callable(3) adds 10 * 3 = 30, so the shared
    // receiver ends at 32.
    EXPECT_EQ(receiver->total, 32);

    std::weak_ptr<Receiver> weak = receiver;
    receiver.reset();
    EXPECT_TRUE(weak.expired()) << "a selector does not keep its receiver alive";
    EXPECT_TRUE(member.isSet());
    EXPECT_FALSE(member.answers());
    EXPECT_FALSE(member(1)) << "a dead receiver is not called";
    EXPECT_FALSE(callable(1));

    member.reset();
    EXPECT_FALSE(member.isSet());
}

TEST(ObservableProperty, TellsObserversOldAndNewValuesOnChangeOnly)
{
    ObservableProperty<std::string> property("idle");
    std::vector<std::string> changes;
    ObservableProperty<std::string>::ObserverId second = 0;
    property.addObserver([&](const std::string& from, const std::string& to) {
        changes.push_back(from + ">" + to);
        property.removeObserver(second); // removed before its turn: not called
    });
    second = property.addObserver([&](const std::string&, const std::string&) { changes.push_back("second"); });
    property.set("running");
    property.set("running");
    property.set("done");
    // The second set of "running" changes nothing and notifies no one, and "second" never appears
    // because the first observer removes it before its turn.
    EXPECT_EQ(changes, (std::vector<std::string> { "idle>running", "running>done" }));
    EXPECT_EQ(property.get(), "done");
}
