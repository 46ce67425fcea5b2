#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <optional>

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
    // and never goes below zero.
    //
    // `stored`, when given, runs once the change is on disk and before the notification: what
    // must be said only of a change that happened (a statistics action) goes there.
    //
    // A change that is not on disk did not happen: when a record cannot be kept, or the durable
    // write fails (a full disk, an unwritable home), the change is refused whole: the balance and
    // the records in memory go back to what they were (so a later write cannot carry them to disk
    // either), nothing is posted, `stored` does not run, and nullopt is returned. The caller then
    // must not give what the change paid for (a hint, a finished purchase) and leaves its once-only
    // record unwritten, so the change is made again later.
    [[nodiscard]] static std::optional<int> change(std::int64_t amount, const pf::Dictionary& records = {},
        const std::function<void()>& stored = {});
};
