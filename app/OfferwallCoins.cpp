#include "app/OfferwallCoins.h"

#include "app/CoinLedger.h"
#include "offerwall/ads/LumoPointsManager.h"
#include "platform/foundation/UserDefaults.h"

std::int64_t OfferwallCoins::payGrowth()
{
    std::int64_t points = LumoPointsManager::pointsRemained();
    pf::Value stored = pf::UserDefaults::standardUserDefaults()->objectForKey(kPaidMarkKey);
    std::int64_t mark = stored.isNumber() ? stored.int64Value() : 0;
    if (points == mark)
        return 0;
    std::int64_t paid = points > mark ? points - mark : 0;
    // When the coins cannot be stored the mark stays where it was: the growth is paid later.
    if (!CoinLedger::change(paid, pf::Dictionary { { kPaidMarkKey, pf::Value(points) } }))
        return 0;
    return paid;
}
