#pragma once

// The purchase classes against a local store: a fresh installation (StoreTestHome), virtual time,
// the store alerts recorded, and the process-wide purchase objects forgotten between tests.

#include "store/FSStoreManager.h"
#include "store/PCPurchase.h"
#include "store/StoreAlert.h"
#include "tests/support/StoreTestHome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tk::test {

struct RecordedAlert {
    std::string title;
    std::string message;
    std::string button;
};

class StoreKitFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        pf::Clock::useVirtualTime();
        PCPurchase::resetShared();
        FSStoreManager::resetSharedManager();
        StoreAlert::setPresenter([this](const std::string& t, const std::string& m, const std::string& b) { alerts_.push_back({ t, m, b }); });
    }
    void TearDown() override
    {
        StoreAlert::setPresenter({});
        PCPurchase::resetShared();
        FSStoreManager::resetSharedManager();
        drainMainLoop();
        pf::Clock::useRealTime();
    }

    // As a new launch of the app: the queue reads its file again, the shared objects are new.
    void restart()
    {
        PCPurchase::resetShared();
        FSStoreManager::resetSharedManager();
        home_.restart();
    }

    bool runUntil(const std::function<bool()>& condition) { return runMainLoopWithWatchdog(condition); }

    StoreTestHome home_;
    std::vector<RecordedAlert> alerts_;
};

} // namespace tk::test
