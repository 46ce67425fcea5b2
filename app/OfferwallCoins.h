#pragma once

#include <cstdint>

// Offer-wall points become coins, one for one, exactly once.
//
// The kit keeps the points balance (LumoPointsManager::pointsRemained). The game keeps, in the user
// defaults under kPaidMarkKey, the balance it has already paid for, and pays the growth over that
// mark through the coin ledger, with the new mark in the same write. So points are paid once
// however often the kit's notification comes, whichever screen is open, and points the kit stored
// before a crash are paid at the next start. A balance that fell below the mark (a balance the
// kit discarded) lowers the mark without taking coins. Main thread.
class OfferwallCoins {
public:
    static constexpr const char* kPaidMarkKey = "offerwallPointsPaid";

    // Pays what is owed; the coins paid (0 when nothing was owed).
    static std::int64_t payGrowth();
};
