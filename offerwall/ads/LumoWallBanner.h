#pragma once

#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <string>

class LMADWallComponent;

// A 320 x 50 strip for the host application's own screens that advertises the offer wall's apps:
// it loads the first page of the offers list through a wall of its own and shows one app at a time,
// the next every 15 seconds; a tap offers to install the app or to open the whole offer wall. White
// until the list came; a failed list leaves it white. Releasing it stops everything it runs: its
// timer and icon jobs do not keep it. Main thread.
class LumoWallBanner : public pf::View {
public:
    static constexpr int kComponentTag = 100;

    // Rewarded: each app shows the points it earns, in the unit ("奖励" when none is given).
    static std::shared_ptr<LumoWallBanner> initRewarded_unit(bool rewarded, const std::optional<std::string>& unit);
    LumoWallBanner();
    ~LumoWallBanner() override;

    std::shared_ptr<LMADWallComponent> component() const;
};
