#pragma once

#include "bannerads/BRXInterstitial.h"

#include <memory>

// An interstitial of the ad server's kind: with app events.
class PUBInterstitial : public BRXInterstitial {
public:
    static std::shared_ptr<PUBInterstitial> init();
    std::shared_ptr<PUBAppEventDelegate> appEventDelegate() const;
    void setAppEventDelegate(std::weak_ptr<PUBAppEventDelegate> delegate);
};
