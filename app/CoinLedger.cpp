#include "app/CoinLedger.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace {

// The only mention of the stored key in the game: every reader and writer comes through here.
constexpr const char* kStoredBalanceKey = "coinTotal";

constexpr std::int64_t kMaxBalance = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMinStored = std::numeric_limits<std::int32_t>::min();

std::mutex changeMutex;

std::int64_t storedBalance(const pf::UserDefaults& defaults)
{
    return std::clamp(defaults.objectForKey(kStoredBalanceKey).int64Value(), kMinStored, kMaxBalance);
}

} // namespace

int CoinLedger::balance()
{
    return int(storedBalance(*pf::UserDefaults::standardUserDefaults()));
}

std::optional<int> CoinLedger::change(std::int64_t amount, const pf::Dictionary& records, const std::function<void()>& stored)
{
    auto defaults = pf::UserDefaults::standardUserDefaults();
    int now;
    {
        std::lock_guard lock(changeMutex);
        const std::int64_t before = storedBalance(*defaults);
        // Both terms fit 32 bits after clamping, so the sum cannot overflow 64.
        const std::int64_t step = std::clamp(amount, -2 * kMaxBalance, 2 * kMaxBalance);
        now = int(std::clamp<std::int64_t>(before + step, 0, kMaxBalance));
        pf::Dictionary entries = records;
        entries.set(kStoredBalanceKey, pf::format("%d", now));
        // What the keys held, to put back when the write fails (a key with nothing set: null,
        // which removes it again).
        pf::Dictionary previous;
        for (const auto& [key, value] : entries)
            previous.set(key, defaults->objectForKey(key));
        if (!defaults->setObjectsForKeys(entries))
            return std::nullopt;
        if (!defaults->synchronize()) {
            defaults->setObjectsForKeys(previous);
            pf::log("CoinLedger: the balance cannot be written to disk; the change of %lld coins is refused", (long long)amount);
            return std::nullopt;
        }
    }
    if (stored)
        stored();
    pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo(
        kBalanceDidChangeNotification, nullptr, pf::Value::makeDictionary({ { kBalanceKey, now } }));
    return now;
}
