#pragma once

#include "bannerads/PUBBannerView.h"

#include <memory>

// A banner the user swipes open: an activation overlay lies over the ad.
class PUBSwipeableBannerView : public PUBBannerView {
public:
    static std::shared_ptr<PUBSwipeableBannerView> initWithFrame(const pf::Rect& frame) { return made<PUBSwipeableBannerView>(frame); }
    std::shared_ptr<PUBSwipeableBannerViewDelegate> swipeDelegate() const;
    void setSwipeDelegate(std::weak_ptr<PUBSwipeableBannerViewDelegate> delegate);
    void commonInitializer() override;
};
