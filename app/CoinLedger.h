#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>

// The player's coin balance, and the one place in the game that changes it.
//
// The balance is kept in the user defaults as a decimal string. Every change (a solved level, the
// review reward, and whatever else earns or spends coins) goes through change(), which re-reads the
// stored balance, applies the amount (the result stays within 0 and the largest 32-bit balance),
// and writes the new balance together with the records that make the change happen once (the
// level reached, a reward's flag, a transaction id, a points mark...) as one change of the
// defaults, written to disk before it returns. Then it posts kBalanceDidChangeNotification so
// that every open screen shows the new balance at once.
//
// Nobody keeps a copy of the balance to write back later: a copy misses what was earned meanwhile.
// The screens show what the notification carries, or balance() when they appear.
//
// Called on the main thread by the screens. Safe on any thread: changes are applied one at a time,
// and the notification is delivered on the changing thread.
class CoinLedger {
public:
    // Posted after every change, with no object; userInfo {kBalanceKey: the new balance (number)}.
    static constexpr const char* kBalanceDidChangeNotification = "CoinLedgerBalanceDidChange";
    static constexpr const char* kBalanceKey = "balance";

    // The stored balance: 0 when none is stored or it is not a number, a number beyond the 32-bit
    // range read as the nearest limit.
    static int balance();

    // Adds the amount (negative: takes it) to the stored balance, stores the result with the
    // records (key -> value; a null value removes its key) in one durable write, posts the
    // notification and returns the new balance. The result saturates at the largest 32-bit balance
    // and never goes below zero. A record the defaults cannot keep refuses the whole change:
    // nothing is stored or posted, and the balance is returned unchanged.
    static int change(std::int64_t amount, const pf::Dictionary& records = {});
};
