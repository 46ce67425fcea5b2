#pragma once

#include "bannerads/BRXBannerView.h"

// A banner of search ads: its engine runs the search script.
class BRXSearchBannerView : public BRXBannerView {
public:
    static std::shared_ptr<BRXSearchBannerView> initWithFrame(const pf::Rect& frame) { return made<BRXSearchBannerView>(frame); }
    void commonInitializer() override;
};
