#pragma once

#include <cstdint>

// The public face of the points balance (LMWallPointsManager). The notification
// kLumoPointsManagerRecivedPointsNotification announces newly earned points.
class LumoPointsManager {
public:
    static void enable();
    static bool spendPoints(std::uint32_t amount);
    static bool rewardPoints(std::uint32_t amount);
    static std::uint32_t pointsRemained();
};

inline constexpr const char* kLumoPointsManagerRecivedPointsNotification = "kLumoPointsManagerRecivedPointsNotification";
