#pragma once

#include <functional>

// Full-screen spot ads: one advertised app's picture in a dimmed dialog, which the player can page,
// tap to install, or close. Class operations only; the engine behind them is LMSpotManager.
// Main thread.
class LumoSpot {
public:
    // Sets the rewarded flag and starts fetching spot ads (after the kit's launch report), then
    // refetches by itself.
    static void requestSpotADs(bool rewarded);
    // Shows a randomly chosen spot ad whose picture is cached; the block runs once when the player
    // closes it. When no spot comes up (none cached, no view, the dialog did not appear, or a
    // browser, dialog or full-screen ad of any kit holds the screen: a spot never comes over one)
    // the block runs at once and the answer is false.
    static bool showSpotDismiss(std::function<void()> dismiss);
};
