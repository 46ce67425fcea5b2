#include "tests/app/home/GameFixture.h"

#include "platform/store/PaymentQueue.h"
#include "store/PCPurchase.h"

namespace tk::test {
namespace {

using LaunchPurchaseTest = GameFixture;

// The launch installs the purchase manager's observer on this installation's payment queue, once
// for each launch, after the statistics start.
TEST_F(LaunchPurchaseTest, EachLaunchInstallsThePurchaseObserver)
{
    launch();
    ASSERT_TRUE(PCPurchase::shared()->storeObserver());
    EXPECT_EQ(pf::PaymentQueue::defaultQueue().observerCount(), 1u);
    launch();
    EXPECT_EQ(pf::PaymentQueue::defaultQueue().observerCount(), 1u);
}

} // namespace
} // namespace tk::test
